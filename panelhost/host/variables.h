// The simulator's token variables, and the key events that gauges send it.
#pragma once

#include <map>
#include <vector>

#include "gauge_format.h"

namespace panelhost {

// Token variables by number. Unset variables read 0.
class variables {
 public:
  double get(UINT32 id) const {
    if (id < direct_ids) return id < direct_.size() ? direct_[id] : 0.0;
    return get_far(id);
  }
  void set(UINT32 id, double value);
  const std::map<UINT32, double>& all() const { return values_; }

 private:
  double get_far(UINT32 id) const;
  std::map<UINT32, double> values_;
  // The values of the numbers below direct_ids (where the simulator's variables lie) also by
  // index, 0 where unset: every element reads its variables at every tick.
  static constexpr UINT32 direct_ids = 1 << 12;
  std::vector<double> direct_;
};

struct key_event {
  UINT32 event;
  UINT32 value;
};

// Applies a key event to the variables as the aircraft model says (model/model.h); false if the
// model does not know the event.
bool apply_key_event(variables& vars, const key_event& event);

}  // namespace panelhost
