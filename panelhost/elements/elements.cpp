// The element kinds the host handles, by element type: adding a kind is its file (its row, an
// element_kind, at its end), a line here and its describe in elements/describe.cpp.
#include "elements/element.h"
#include "util/text.h"

namespace panelhost {

extern const element_kind static_image_kind;
extern const element_kind needle_kind;
extern const element_kind slider_kind;
extern const element_kind string_kind;
extern const element_kind icon_kind;

const element_kind* find_element_kind(UINT32 type) {
  static const element_kind* const kinds[] = {&static_image_kind, &needle_kind, &slider_kind,
                                              &string_kind, &icon_kind};
  for (const element_kind* k : kinds)
    if (k->type == type) return k;
  return nullptr;
}

void header_bitmap(const ELEMENT_HEADER* e, std::vector<named_bitmap>& out) { out.push_back({e->resource_id}); }

std::vector<named_bitmap> element_bitmaps(const ELEMENT_HEADER* e) {
  std::vector<named_bitmap> out;
  if (const element_kind* k = find_element_kind(e->element_type); k && k->bitmaps) k->bitmaps(e, out);
  return out;
}

const char* element_type_name(UINT32 type) {
  const element_kind* k = find_element_kind(type);
  return k ? k->name : "unknown";
}

}  // namespace panelhost
