// The sample aircraft: what its simulator does with the key events of its panel, and the texts
// its tooltips show. Data apart from the generic host; the modules hold only the numbers.
#pragma once

#include <string>
#include <vector>

#include "host/variables.h"

namespace panelhost {

// Which token variable a key event drives, and how.
struct event_effect {
  UINT32 event;
  UINT32 variable;
  enum { set_bounded, toggle } action;
  double low, high;  // the variable's range for set_bounded
};
const std::vector<event_effect>& aircraft_events();
// Applies a key event to the variables; false if the model does not know the event.
bool apply_key_event(variables& vars, const key_event& event);

// The tooltip texts, by help id.
struct help_entry {
  UINT32 id;
  const char* text;
};
const std::vector<help_entry>& help_texts();
const char* help_text(UINT32 help_id);  // nullptr for an id without a text

}  // namespace panelhost
