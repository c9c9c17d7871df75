// The mouse rectangle list: installed into a tree of boxes in gauge coordinates, searched for the
// innermost rectangle at a point, and dispatched to while registered.
#include "host.h"

namespace panelhost {
namespace {

constexpr size_t max_rectangles = 4096;
constexpr size_t max_nesting = 32;

bool contains(const PIXBOX& b, PIXPOINT p) {
  return p.x >= b.x && p.y >= b.y && p.x - b.x < b.width && p.y - b.y < b.height;
}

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

void gauge::parse_mouse_list(MOUSERECT* list, PIXPOINT size) {
  std::vector<mouse_node> nodes;
  std::vector<int> open;  // parents not yet closed
  for (size_t i = 0;; ++i) {
    MOUSERECT* r = list + i;
    std::string what = "mouse rectangle " + std::to_string(i + 1);
    image_.require(r, sizeof *r, what);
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
      image_.require(reinterpret_cast<const void*>(r->mouse_function), 1, what + " mouse function");
    int parent = open.empty() ? -1 : open.back();
    PIXBOX box = r->box;
    if (box.width == 0 && box.height == 0 && box.x == 0 && box.y == 0) {
      // (0, 0, 0, 0) stands for all of the enclosing area
      box = parent < 0 ? PIXBOX{0, 0, size.x, size.y} : nodes[parent].box;
    } else if (parent >= 0) {
      box.x += nodes[parent].box.x, box.y += nodes[parent].box.y;
    }
    nodes.push_back({r, box, parent});
    if (r->rect_type == MOUSE_RECT_PARENT) {
      if (open.size() == max_nesting) throw host_error(what + " nests parents too deep");
      open.push_back(int(nodes.size() - 1));
    }
  }
  mouse_list_ = list;
  mouse_nodes_ = std::move(nodes);
}

void gauge::on_mouse_list(UINT32 position, MOUSERECT* list, PIXPOINT* size) {
  if (position == 0x80) {
    if (elements_.empty()) throw host_error("the element list is not installed");
    image_.require(list, sizeof *list, "mouse rectangle list");
    PIXPOINT s = *size;  // the host's own image record, or the module's: read it once
    parse_mouse_list(list, s);
    return;
  }
  if (list != mouse_list_) throw host_error("was handed a rectangle list that is not installed");
  mouse_registered_ = position == 0x84;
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

const MOUSERECT* gauge::mouse(mouse_action action, PIXPOINT point) {
  if (!mouse_registered_) return nullptr;
  auto act = [&](int node, FLAGS32 flags) {
    const mouse_node& n = mouse_nodes_[node];
    if (n.record->event_id) {
      send_key_event(n.record->event_id, 0);
    } else if (n.record->mouse_function) {
      PIXPOINT relative = {point.x - n.box.x, point.y - n.box.y};
      MOUSE_FUNCTION f = n.record->mouse_function;
      call("mouse function", [&] { f(&relative, flags); });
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

}  // namespace panelhost
