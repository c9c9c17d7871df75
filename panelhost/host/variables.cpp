#include "host/variables.h"

namespace panelhost {

double variables::get(UINT32 id) const {
  auto it = values_.find(id);
  return it == values_.end() ? 0.0 : it->second;
}

void variables::set(UINT32 id, double value) { values_[id] = value; }

}  // namespace panelhost
