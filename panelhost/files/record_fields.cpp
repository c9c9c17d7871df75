/*
 * Turns record values into JSON for display: pointers become module offsets, and panel_words keeps
 * the nonzero words alone.
 */
#include "files/record_fields.h"

#include <cstdio>

namespace panelhost {

json address(const module_image& m, const void* p) {
  if (!p) return nullptr;
  // Such a pointer has no offset in the module, so its absolute address is shown as text.
  if (!m.contains(p, 1)) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(uintptr_t(p)));
    return std::string("outside the module (") + text + ")";
  }
  return uintptr_t(p) - uintptr_t(m.base);
}

json point(PIXPOINT p) { return json::array({p.x, p.y}); }
json box(PIXBOX b) { return json::array({b.x, b.y, b.width, b.height}); }

// GetRValue takes the low byte: 0x000000FF gives "#FF0000".
std::string colour(COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

// Offsets count from the record's start, not from `words`; if all are zero, `j` gets no key.
void panel_words(json& j, const ELEMENT_HEADER* record, const UINT32* words, size_t count) {
  json nonzero = json::array();
  for (size_t i = 0; i < count; ++i)
    if (words[i])
      nonzero.push_back(
          {{"at", reinterpret_cast<const BYTE*>(words + i) - reinterpret_cast<const BYTE*>(record)},
           {"value", words[i]}});
  if (!nonzero.empty()) j["nonzero_panel_fields"] = nonzero;
}

}  // namespace panelhost
