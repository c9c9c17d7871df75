// How inspect shows a record's fields in its document: pointers as offsets in the module, points
// and boxes as arrays, flag words and numbered values with their names. The element kinds use
// these for their own fields.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "gauge_format.h"
#include "files/module_image.h"
#include "util/text.h"

namespace panelhost {

using json = nlohmann::ordered_json;

// A record pointer as its offset in the module (RVA), null for NULL.
json address(const module_image& m, const void* p);
template <class F> json address(const module_image& m, F* f) { return address(m, reinterpret_cast<const void*>(f)); }

json point(PIXPOINT p);
json box(PIXBOX b);
std::string colour(COLORREF c);  // "#RRGGBB"

struct flag_name {
  UINT32 bit;
  const char* name;
};

// The names of a flag word's bits; bits without a name as one hexadecimal rest.
template <size_t N> json flag_names(UINT32 value, const flag_name (&names)[N]) {
  json out = json::array();
  for (const flag_name& f : names)
    if (value & f.bit) out.push_back(f.name), value &= ~f.bit;
  if (value) out.push_back(hex(value));
  return out;
}

// The name of a numbered value, or null for a number without one.
template <size_t N> json value_name(UINT32 value, const flag_name (&names)[N]) {
  for (const flag_name& f : names)
    if (value == f.bit) return f.name;
  return nullptr;
}

// The panel system's words of a record that the module did not leave zero, by record offset.
void panel_words(json& j, const ELEMENT_HEADER* record, const UINT32* words, size_t count);

}  // namespace panelhost
