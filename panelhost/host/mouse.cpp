// The mouse rectangle list: installed into a tree of boxes in gauge coordinates, searched for the
// innermost rectangle at a point, and dispatched to while registered.
#include <cstdint>

#include "host/gauge.h"
#include "util/text.h"

namespace panelhost {
namespace {

constexpr size_t max_rectangles = 4096;
constexpr size_t max_nesting = 32;

// In 64 bits, so that no point and no box can overflow the comparison.
bool contains(const PIXBOX& b, PIXPOINT p) {
  int64_t dx = int64_t(p.x) - b.x, dy = int64_t(p.y) - b.y;
  return dx >= 0 && dy >= 0 && dx < b.width && dy < b.height;
}

bool fits_32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The deepest rectangle whose box and every enclosing parent's box hold the point, among those
// answering one of `actions` (any rectangle for 0); the first in list order on a tie.
int innermost(const std::vector<mouse_node>& nodes, PIXPOINT point, FLAGS32 actions) {
  int best = -1, best_depth = -1;
  for (int i = 0; i < int(nodes.size()); ++i) {
    if (actions && !(nodes[i].record->mouse_flags & actions)) continue;
    int depth = 0;
    bool inside = true;
    for (int n = i; n >= 0 && inside; n = nodes[n].parent, ++depth) inside = contains(nodes[n].box, point);
    if (inside && depth > best_depth) best = i, best_depth = depth;
  }
  return best;
}

}  // namespace

std::vector<mouse_node> read_mouse_list(const module_image& image, const MOUSERECT* list, PIXPOINT size) {
  std::vector<mouse_node> nodes;
  std::vector<int> open;  // parents not yet closed
  for (size_t i = 0;; ++i) {
    const MOUSERECT* r = list + i;
    std::string what = "mouse rectangle " + std::to_string(i + 1);
    image.require(r, sizeof *r, what);
    if (i == max_rectangles) throw host_error("mouse rectangle list has no end");
    if (r->rect_type == MOUSE_RECT_EOL) {
      if (!open.empty()) throw host_error("mouse rectangle list ends inside an open parent");
      break;
    }
    if (i == 0 && r->rect_type != MOUSE_RECT_PARENT)
      throw host_error("mouse rectangle list does not open with a parent");
    if (r->rect_type == MOUSE_RECT_END_PARENT) {
      if (open.empty()) throw host_error(what + " closes a parent that is not open");
      open.pop_back();
      continue;
    }
    if (r->rect_type != MOUSE_RECT_PARENT && r->rect_type != MOUSE_RECT_CHILD)
      throw host_error(what + " has unknown type " + std::to_string(r->rect_type));
    if (open.empty() && !nodes.empty())
      throw host_error(what + " lies after the outermost parent was closed");
    if (r->mouse_function)
      image.require(reinterpret_cast<const void*>(r->mouse_function), 1, what + " mouse function");
    if (r->mouse_function && r->event_id)
      throw host_error(what + " names both event " + hex(r->event_id) + " and a mouse function");
    int parent = open.empty() ? -1 : open.back();
    PIXBOX box = r->box;
    if (box.width == 0 && box.height == 0 && box.x == 0 && box.y == 0) {
      // (0, 0, 0, 0) stands for all of the enclosing area
      box = parent < 0 ? PIXBOX{0, 0, size.x, size.y} : nodes[parent].box;
    } else if (parent >= 0) {
      int64_t x = int64_t(box.x) + nodes[parent].box.x, y = int64_t(box.y) + nodes[parent].box.y;
      if (!fits_32(x) || !fits_32(y)) throw host_error(what + " lies beyond the 32-bit pixel range");
      box.x = SINT32(x), box.y = SINT32(y);
    }
    nodes.push_back({r, box, parent});
    if (r->rect_type == MOUSE_RECT_PARENT) {
      if (open.size() == max_nesting) throw host_error(what + " nests parents too deep");
      open.push_back(int(nodes.size() - 1));
    }
  }
  return nodes;
}

void gauge::parse_mouse_list(MOUSERECT* list, PIXPOINT size) {
  mouse_nodes_ = read_mouse_list(image_, list, size);
  mouse_list_ = list;
  captured_ = -1;
}

void gauge::on_mouse_list(service operation, MOUSERECT* list, PIXPOINT* size) {
  if (operation == service::mouse_list_install) {
    if (elements_.empty()) throw host_error("the element list is not installed");
    image_.require(list, sizeof *list, "mouse rectangle list");
    // The size point of the background's image record (the host's), or one of the module's own.
    const IMAGE* own = background()->image;
    if (!(own && size == &own->dim) && !image_.contains(size, sizeof *size))
      throw host_error("mouse rectangle list size at " + hex(UINT32(uintptr_t(size))) +
                       " is neither the background's image size nor inside the module");
    PIXPOINT s = *size;  // read it once
    parse_mouse_list(list, s);
    return;
  }
  if (list != mouse_list_) throw host_error("was handed a rectangle list that is not installed");
  mouse_registered_ = operation == service::mouse_list_register;
  if (!mouse_registered_) captured_ = -1;
}

mouse_hit gauge::mouse_at(PIXPOINT point) const {
  mouse_hit hit;
  if (!mouse_registered_) return hit;
  int best = innermost(mouse_nodes_, point, 0);
  if (best < 0) return hit;
  hit.rect = mouse_nodes_[best].record;
  hit.box = mouse_nodes_[best].box;
  for (int n = best; n >= 0; n = mouse_nodes_[n].parent) {
    const MOUSERECT* r = mouse_nodes_[n].record;
    if (hit.cursor == CURSOR_NONE) hit.cursor = r->cursor;
    if (hit.help_id == 0) hit.help_id = r->help_id;
  }
  return hit;
}

BOOL gauge::call_mouse_function(MOUSE_FUNCTION f, PIXPOINT position, FLAGS32 flags) {
  image_.require(reinterpret_cast<const void*>(f), 1, "mouse function");
  BOOL result = FALSE;
  call("mouse function", [&] { result = f(&position, flags); });
  return result;
}

const MOUSERECT* gauge::mouse(mouse_action action, PIXPOINT point) {
  if (!mouse_registered_) return nullptr;
  auto act = [&](int node, FLAGS32 flags) {
    const mouse_node& n = mouse_nodes_[node];
    if (n.record->event_id) {
      send_key_event(n.record->event_id, 0);
    } else if (n.record->mouse_function) {
      // A drag may leave its rectangle by any distance; relative to it, the point must still be
      // a 32-bit position.
      int64_t x = int64_t(point.x) - n.box.x, y = int64_t(point.y) - n.box.y;
      if (!fits_32(x) || !fits_32(y))
        throw host_error("pointer at " + std::to_string(point.x) + "," + std::to_string(point.y) +
                         " lies beyond the 32-bit range of its rectangle's positions");
      call_mouse_function(n.record->mouse_function, {SINT32(x), SINT32(y)}, flags);
    }
    return n.record;
  };
  if (action == mouse_action::left_release) {
    captured_ = -1;
    return nullptr;
  }
  if (action == mouse_action::left_move)
    return captured_ >= 0 ? act(captured_, MOUSE_LEFTDRAG) : nullptr;

  // A press goes to the innermost rectangle at the point that answers a left click or drag.
  int best = innermost(mouse_nodes_, point, MOUSE_LEFTSINGLE | MOUSE_LEFTDRAG);
  if (best < 0) return nullptr;
  FLAGS32 flags = mouse_nodes_[best].record->mouse_flags;
  if (flags & MOUSE_LEFTDRAG) captured_ = best;
  return act(best, flags & MOUSE_LEFTSINGLE ? MOUSE_LEFTSINGLE : MOUSE_LEFTDRAG);
}

std::string cursor_name(SINT32 cursor) {
  if (cursor == CURSOR_NONE) return "none";
  if (cursor == CURSOR_HAND) return "hand";
  return "cursor " + std::to_string(cursor);
}

}  // namespace panelhost
