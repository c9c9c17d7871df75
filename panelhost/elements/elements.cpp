// The element kinds the host draws, by element type.
#include "host/gauge.h"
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
    if (k->type == type) return k->install ? k : nullptr;  // no install: not supported yet
  return nullptr;
}

const char* element_type_name(UINT32 type) {
  switch (type) {
    case ELEMENT_TYPE_STATIC_IMAGE: return "static image";
    case ELEMENT_TYPE_NEEDLE: return "needle";
    case ELEMENT_TYPE_STRING: return "string";
    case ELEMENT_TYPE_SLIDER: return "slider";
    case ELEMENT_TYPE_ICON: return "icon";
  }
  return "unknown";
}

}  // namespace panelhost
