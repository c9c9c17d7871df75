// Pieces of hardware that more than one bitmap shows.
#pragma once

#include "raster.h"

namespace art {

// A domed screw head of radius r centred on c, with a slot at `slot_angle` (degrees) or, for a
// cross head, two slots at right angles; lit like everything else.
void screw(picture& pic, vec2 c, double r, double slot_angle, bool cross_head);

}  // namespace art
