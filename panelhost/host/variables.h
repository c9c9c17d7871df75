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

}  // namespace panelhost
