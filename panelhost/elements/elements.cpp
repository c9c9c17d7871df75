// The element kinds the host handles, by element type: adding a kind is its file, a row here and
// its describe in elements/describe.cpp.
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

const char* element_type_name(UINT32 type) {
  const element_kind* k = find_element_kind(type);
  return k ? k->name : "unknown";
}

}  // namespace panelhost
