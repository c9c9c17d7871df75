// The simulator's token variables, and the key events that gauges send it.
#pragma once

#include <map>

#include "gauge_format.h"

namespace panelhost {

// Token variables by number. Unset variables read 0.
class variables {
 public:
  double get(UINT32 id) const;
  void set(UINT32 id, double value);
  const std::map<UINT32, double>& all() const { return values_; }

 private:
  std::map<UINT32, double> values_;
};

struct key_event {
  UINT32 event;
  UINT32 value;
};

// Applies a key event to the variables as the aircraft model says (model/model.h); false if the
// model does not know the event.
bool apply_key_event(variables& vars, const key_event& event);

}  // namespace panelhost
