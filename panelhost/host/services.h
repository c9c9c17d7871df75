// The panel service table that the host hands to every module, and the gauge it serves.
#pragma once

#include "gauge_format.h"

namespace panelhost {

class gauge;

// The operations at their positions, a trap in every other slot.
PANELS* service_table();
// Whether the table holds the host's entries still, as the host made it; if not (a module made its
// page writable and wrote into it), they are put back.
bool service_table_intact();
// The gauge whose routine, callback or mouse function is running now.
gauge* current_gauge();

}  // namespace panelhost
