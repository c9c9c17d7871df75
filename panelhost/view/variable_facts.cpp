// From the aircraft model's table of token variables (model/model.h): name, unit and range, the
// range in the simulator's numbers; a switch takes 0 and 1.
#include "view/variable_facts.h"

#include "model/model.h"

namespace panelhost {

variable_facts facts_of(UINT32 id) {
  variable_facts f;
  const model_variable* v = model().variable(id);
  if (!v) return f;
  f.name = v->name;
  f.unit = v->is_switch() ? "off/on" : v->unit;
  if (v->is_switch()) f.ranged = f.whole = true, f.low = 0, f.high = 1;
  else if (v->has_range) f.ranged = true, f.low = v->low_number(), f.high = v->high_number();
  return f;
}

}  // namespace panelhost
