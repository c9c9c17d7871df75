// Each element kind's own fields in inspect's document, after the element header's: the kinds'
// describe (elements/element.h). Inspect's, not the drawing's: here, at -O1 and with the JSON
// library, rather than in each kind's own file beside its drawing code, which is compiled for
// speed and so reads no JSON library.
#include <cmath>
#include <cstring>
#include <iterator>

#include "elements/element.h"
#include "files/record_fields.h"
#include "util/text.h"

namespace panelhost {

// --- static image ---------------------------------------------------------------------------

void describe_static_image(json& j, const module_image& m, ELEMENT_HEADER* e) {
  auto& r = *reinterpret_cast<ELEMENT_STATIC_IMAGE*>(e);
  j["image_rva"] = address(m, r.image);
  panel_words(j, e, r.panel_fields, std::size(r.panel_fields));
}

// --- needle ---------------------------------------------------------------------------------

namespace {

constexpr SINT32 max_shown_entries = 4096;

json calibration(const module_image& m, const ELEMENT_NEEDLE& n) {
  if (n.nonlinearity_count < 0 || n.nonlinearity_count > max_shown_entries)
    return "unreadable: " + std::to_string(n.nonlinearity_count) + " entries";
  try {
    m.require(n.nonlinearity, n.nonlinearity_count * sizeof(NONLINEARITY), "calibration table");
  } catch (const host_error& e) {
    return std::string("unreadable: ") + e.what();
  }
  json table = json::array();
  double previous = 0;
  for (SINT32 i = 0; i < n.nonlinearity_count; ++i) {
    const NONLINEARITY& p = n.nonlinearity[i];
    previous = needle_entry_angle(&n.header, p, i > 0 ? &previous : nullptr);
    table.push_back({{"point", point(p.point)}, {"value", p.value}, {"degrees", p.degrees},
                     {"host_degrees", std::round(previous * 100) / 100}});
  }
  return table;
}

}  // namespace

void describe_needle(json& j, const module_image& m, ELEMENT_HEADER* e) {
  auto& r = *reinterpret_cast<ELEMENT_NEEDLE*>(e);
  j["source_variable"] = r.source_var.id;
  j["update_callback_rva"] = address(m, r.update_cb);
  j["calibration_count"] = r.nonlinearity_count;
  j["calibration"] = calibration(m, r);
  j["max_degrees_per_update"] = r.max_degrees_per_update;
  panel_words(j, e, r.panel_fields_after_callback, std::size(r.panel_fields_after_callback));
  panel_words(j, e, r.panel_fields, std::size(r.panel_fields));
}

// --- slider ---------------------------------------------------------------------------------

void describe_slider(json& j, const module_image& m, ELEMENT_HEADER* e) {
  auto& r = *reinterpret_cast<ELEMENT_SLIDER*>(e);
  j["source_variable_x"] = r.source_var_x.id;
  j["update_x_callback_rva"] = address(m, r.update_x_cb);
  j["scale_x"] = r.scale_x;
  j["source_variable_y"] = r.source_var_y.id;
  j["update_y_callback_rva"] = address(m, r.update_y_cb);
  j["scale_y"] = r.scale_y;
  panel_words(j, e, r.panel_fields, std::size(r.panel_fields));
}

// --- string ---------------------------------------------------------------------------------

namespace {

const flag_name draw_text_flag_names[] = {
    {DT_CENTER, "DT_CENTER"}, {DT_RIGHT, "DT_RIGHT"}, {DT_VCENTER, "DT_VCENTER"},
    {DT_BOTTOM, "DT_BOTTOM"}, {DT_WORDBREAK, "DT_WORDBREAK"}, {DT_SINGLELINE, "DT_SINGLELINE"},
    {DT_EXPANDTABS, "DT_EXPANDTABS"}, {DT_TABSTOP, "DT_TABSTOP"}, {DT_NOCLIP, "DT_NOCLIP"},
    {DT_EXTERNALLEADING, "DT_EXTERNALLEADING"}, {DT_CALCRECT, "DT_CALCRECT"},
    {DT_NOPREFIX, "DT_NOPREFIX"}, {DT_INTERNAL, "DT_INTERNAL"}, {DT_EDITCONTROL, "DT_EDITCONTROL"},
    {DT_PATH_ELLIPSIS, "DT_PATH_ELLIPSIS"}, {DT_END_ELLIPSIS, "DT_END_ELLIPSIS"},
    {DT_MODIFYSTRING, "DT_MODIFYSTRING"}, {DT_RTLREADING, "DT_RTLREADING"},
    {DT_WORD_ELLIPSIS, "DT_WORD_ELLIPSIS"},
};
const flag_name font_weight_names[] = {
    {FW_DONTCARE, "FW_DONTCARE"}, {FW_THIN, "FW_THIN"}, {FW_EXTRALIGHT, "FW_EXTRALIGHT"},
    {FW_LIGHT, "FW_LIGHT"}, {FW_NORMAL, "FW_NORMAL"}, {FW_MEDIUM, "FW_MEDIUM"},
    {FW_SEMIBOLD, "FW_SEMIBOLD"}, {FW_BOLD, "FW_BOLD"}, {FW_EXTRABOLD, "FW_EXTRABOLD"},
    {FW_HEAVY, "FW_HEAVY"},
};
const flag_name charset_names[] = {
    {ANSI_CHARSET, "ANSI_CHARSET"}, {DEFAULT_CHARSET, "DEFAULT_CHARSET"},
    {SYMBOL_CHARSET, "SYMBOL_CHARSET"}, {MAC_CHARSET, "MAC_CHARSET"},
    {SHIFTJIS_CHARSET, "SHIFTJIS_CHARSET"}, {HANGEUL_CHARSET, "HANGEUL_CHARSET"},
    {JOHAB_CHARSET, "JOHAB_CHARSET"}, {GB2312_CHARSET, "GB2312_CHARSET"},
    {CHINESEBIG5_CHARSET, "CHINESEBIG5_CHARSET"}, {GREEK_CHARSET, "GREEK_CHARSET"},
    {TURKISH_CHARSET, "TURKISH_CHARSET"}, {VIETNAMESE_CHARSET, "VIETNAMESE_CHARSET"},
    {HEBREW_CHARSET, "HEBREW_CHARSET"}, {ARABIC_CHARSET, "ARABIC_CHARSET"},
    {BALTIC_CHARSET, "BALTIC_CHARSET"}, {RUSSIAN_CHARSET, "RUSSIAN_CHARSET"},
    {THAI_CHARSET, "THAI_CHARSET"}, {EASTEUROPE_CHARSET, "EASTEUROPE_CHARSET"},
    {OEM_CHARSET, "OEM_CHARSET"},
};

}  // namespace

void describe_string(json& j, const module_image& m, ELEMENT_HEADER* e) {
  auto& r = *reinterpret_cast<ELEMENT_STRING*>(e);
  j["source_variables"] = {r.source_var[0].id, r.source_var[1].id, r.source_var[2].id};
  j["update_callback_rva"] = address(m, r.update_cb);
  j["text_buffer_rva"] = address(m, r.string);
  j["box_size"] = point(r.box_size);
  j["foreground_colour"] = colour(r.fg_color);
  j["background_colour"] = colour(r.bg_color);
  j["highlight_colour"] = colour(r.highlight_color);
  const void* end = std::memchr(r.font_name, 0, sizeof r.font_name);
  j["font_name"] = end ? std::string(r.font_name, static_cast<const char*>(end) - r.font_name)
                       : "unreadable: no terminating NUL within its 32 bytes";
  j["font_weight"] = r.font_weight;
  j["font_weight_name"] = value_name(r.font_weight, font_weight_names);
  j["character_set"] = r.font_charset;
  j["character_set_name"] = value_name(r.font_charset, charset_names);
  j["draw_text_flags"] = r.draw_text_flags;
  j["draw_text_flags_names"] = flag_names(r.draw_text_flags, draw_text_flag_names);
  j["max_chars"] = r.max_chars;
  panel_words(j, e, r.panel_fields, std::size(r.panel_fields));
}

// --- icon -----------------------------------------------------------------------------------

void describe_icon(json& j, const module_image& m, ELEMENT_HEADER* e) {
  auto& r = *reinterpret_cast<ELEMENT_ICON*>(e);
  j["source_variable"] = r.source_var.id;
  j["update_callback_rva"] = address(m, r.update_cb);
  j["image_count"] = r.image_count;
  panel_words(j, e, r.panel_fields_before, std::size(r.panel_fields_before));
  panel_words(j, e, r.panel_fields_after, std::size(r.panel_fields_after));
}

}  // namespace panelhost
