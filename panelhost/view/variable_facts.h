// What the host knows of a token variable, for showing and editing it: one lookup, so that it
// can be pointed at a table of the variables' names, units and ranges where one exists.
#pragma once

#include <string>

#include "gauge_format.h"

namespace panelhost {

struct variable_facts {
  std::string name, unit;  // "" where unknown
  bool ranged = false;     // low and high known
  double low = 0, high = 0;
  bool whole = false;      // takes whole numbers only
};

variable_facts facts_of(UINT32 id);

}  // namespace panelhost
