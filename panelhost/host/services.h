// The panel service table that the host hands to every module, and the gauge it serves.
#pragma once

#include "gauge_format.h"

namespace panelhost {

class gauge;

// The operations at their positions, a trap in every other slot.
PANELS* service_table();
// The gauge whose routine, callback or mouse function is running now.
gauge* current_gauge();

}  // namespace panelhost
