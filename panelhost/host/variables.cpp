/*
 * Stores variables in a map, mirrors low numbers in a vector, and applies key events through the
 * model.
 */
#include "host/variables.h"

#include "model/model.h"

namespace panelhost {

double variables::get_far(UINT32 id) const {
  auto it = values_.find(id);
  return it == values_.end() ? 0.0 : it->second;
}

void variables::set(UINT32 id, double value) {
  values_[id] = value;
  // get reads these numbers only from the vector, so it must follow the map.
  if (id < direct_ids) {
    if (id >= direct_.size()) direct_.resize(id + 1, 0.0);
    direct_[id] = value;
  }
}

bool apply_key_event(variables& vars, const key_event& event) {
  const model_event* e = model().event(event.event);
  if (!e) return false;
  // A known event may yield no result; the variable then keeps its value and true is still
  // returned.
  if (auto v = model().event_result(*e, vars.get(e->variable), SINT32(event.value))) vars.set(e->variable, *v);
  return true;
}

}  // namespace panelhost
