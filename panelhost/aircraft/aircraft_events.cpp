// What the simulator does with the key events of this aircraft's panel: which token variable
// each drives. Data, so that drag -> key event -> variable -> picture works end to end.
#include "aircraft/aircraft.h"

#include <cmath>

namespace panelhost {

const std::vector<event_effect>& aircraft_events() {
  using e = event_effect;
  static const std::vector<event_effect> table = {
      // event    variable  action         range
      {0x1011C, 128, e::set_bounded, 0, 16384},  // left throttle
      {0x1011D, 163, e::set_bounded, 0, 16384},  // right throttle
      {0x10183, 129, e::set_bounded, 0, 16384},  // left propeller
      {0x10184, 164, e::set_bounded, 0, 16384},  // right propeller
      {0x1017F, 130, e::set_bounded, 0, 16384},  // left mixture
      {0x10180, 165, e::set_bounded, 0, 16384},  // right mixture
      {0x100BF, 104, e::toggle, 0, 1},           // lamp push-button
      {0x100D6, 10, e::toggle, 0, 1},            // panel lights
  };
  return table;
}

bool apply_key_event(variables& vars, const key_event& event) {
  for (const event_effect& e : aircraft_events()) {
    if (e.event != event.event) continue;
    if (e.action == event_effect::toggle) {
      vars.set(e.variable, vars.get(e.variable) != 0 ? 0 : 1);
    } else {
      double v = double(SINT32(event.value));  // key event values are signed 32-bit
      vars.set(e.variable, std::fmin(std::fmax(v, e.low), e.high));
    }
    return true;
  }
  return false;
}

}  // namespace panelhost
