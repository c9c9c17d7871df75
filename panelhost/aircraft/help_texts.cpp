// The texts the panel system shows as tooltips for the help ids of this aircraft's gauges.
// Data, like the key events' effects: the modules hold only the ids.
#include "aircraft/aircraft.h"

namespace panelhost {

const std::vector<help_entry>& help_texts() {
  static const std::vector<help_entry> table = {
      {0xA86E, "Manifold pressure (inches of mercury)"},
      {0xA019, "Throttle levers"},
      {0xA024, "Propeller levers"},
      {0xA025, "Mixture levers"},
      {0xAB77, "Heading (degrees)"},
      {0xAB58, "Engine speed (RPM)"},
      {0xAD80, "Indicator lamp: push to switch"},
      {0xAB40, "Panel lights switch"},
  };
  return table;
}

const char* help_text(UINT32 help_id) {
  for (const help_entry& h : help_texts())
    if (h.id == help_id) return h.text;
  return nullptr;
}

}  // namespace panelhost
