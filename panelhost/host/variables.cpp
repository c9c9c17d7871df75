#include <cmath>

#include "host/host.h"

namespace panelhost {

double variables::get(UINT32 id) const {
  auto it = values_.find(id);
  return it == values_.end() ? 0.0 : it->second;
}

void variables::set(UINT32 id, double value) { values_[id] = value; }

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
