// The mouse rectangle list as the host reads it: a tree of boxes in gauge coordinates.
#pragma once

#include <string>
#include <vector>

#include "gauge_format.h"
#include "files/module_image.h"

namespace panelhost {

// One node of the installed mouse rectangle list, box in gauge coordinates.
struct mouse_node {
  const MOUSERECT* record;
  PIXBOX box;
  int parent;  // index in the node list, -1 for the outermost
};

// Reads a mouse rectangle list into its nodes, boxes in gauge coordinates, checking every record
// inside the module and the list's frame (parents opened and closed, one end); `size` is the
// area of the outermost parent.
std::vector<mouse_node> read_mouse_list(const module_image& image, const MOUSERECT* list, PIXPOINT size);

struct mouse_hit {
  const MOUSERECT* rect = nullptr;  // innermost rectangle at the point, or none
  PIXBOX box{};                     // its box in gauge coordinates
  SINT32 cursor = CURSOR_NONE;      // from the innermost rectangle that declares one
  UINT32 help_id = 0;               // from the innermost rectangle that declares one
};

// Mouse actions the host delivers. Single click and drag are the gauge format's own flags; the
// press, move and release of the left button are the host's, on top of them.
enum class mouse_action { left_press, left_move, left_release };

std::string cursor_name(SINT32 cursor);  // "none", "hand", else "cursor N"

}  // namespace panelhost
