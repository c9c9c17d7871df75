// A gauge drawn alone (render, or view of one module) lacks what lies under it in a panel: the
// panel's background. A gauge that leaves most of itself transparent (a quadrant's slots printed
// on the panel, say, and only the knobs its own) looks wrong without it, and a note says so.
#pragma once

#include <string>

#include "host/gauge.h"

namespace panelhost {

// For a gauge whose last drawing leaves more than half of its pixels transparent, "levrack
// leaves 83% of its 277 x 150 pixels transparent: ..."; "" for any other.
std::string drawn_alone_note(const gauge& g);

}  // namespace panelhost
