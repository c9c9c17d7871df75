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

// The panel system's words after a record's last field the host reads are not read: a module
// may leave them out, and what follows the record is not its own.
void describe_static_image(json& j, const module_image& m, const RECORD_LAYOUT&, ELEMENT_HEADER* e) {
  // The layout parameter goes unused: the image pointer is read at its place in the struct,
  // whatever the layout.
  auto& r = *reinterpret_cast<ELEMENT_STATIC_IMAGE*>(e);
  j["image_rva"] = address(m, r.image);
}

// --- needle ---------------------------------------------------------------------------------

namespace {

// Bounds the size of the document. It is wider than the 256 entries a needle's install accepts, so
// a table of 300, which install refuses, can still be inspected.
constexpr SINT32 max_shown_entries = 4096;

// Gives an array of entries, or a string beginning "unreadable:" when the count or the address is
// bad, so one broken table does not stop the rest of the element from being described.
json calibration(const module_image& m, const ELEMENT_HEADER* needle, const NONLINEARITY* entries, SINT32 count) {
  if (count < 0 || count > max_shown_entries) return "unreadable: " + std::to_string(count) + " entries";
  try {
    // Must come before the loop, which dereferences the module's pointer. The count is known not
    // to be negative here, so the product cannot wrap to a huge size.
    m.require(entries, count * sizeof(NONLINEARITY), "calibration table");
  } catch (const host_error& e) {
    return std::string("unreadable: ") + e.what();
  }
  json table = json::array();
  double previous = 0;
  for (SINT32 i = 0; i < count; ++i) {
    const NONLINEARITY& p = entries[i];
    // Each angle is unwrapped against the one before, and the first has none. After 170 degrees, a
    // raw -170 differs by -340, whose remainder by 360 is 20, so it becomes 190 and the needle's
    // path stays continuous.
    previous = needle_entry_angle(needle, p, i > 0 ? &previous : nullptr);
    // "degrees" is the table's own figure, which the needle's drawing does not use; "host_degrees"
    // is worked out from the point. Only the shown copy is rounded to hundredths (12.3456 gives
    // 12.35), so no rounding error carries into the next entry.
    table.push_back({{"point", point(p.point)}, {"value", p.value}, {"degrees", p.degrees},
                     {"host_degrees", std::round(previous * 100) / 100}});
  }
  return table;
}

}  // namespace

// The source variable and callback are read through the struct; the fields whose place depends on
// the layout go through needle_fields, as in the needle's install, so both read the same bytes.
void describe_needle(json& j, const module_image& m, const RECORD_LAYOUT& l, ELEMENT_HEADER* e) {
  auto& r = *reinterpret_cast<ELEMENT_NEEDLE*>(e);
  const NEEDLE_FIELDS f = needle_fields(l);
  const SINT32 count = *field_at<SINT32>(e, f.nonlinearity_count);
  j["source_variable"] = r.source_var.id;
  j["update_callback_rva"] = address(m, r.update_cb);
  // Written as declared, even when calibration() refuses it.
  j["calibration_count"] = count;
  j["calibration"] = calibration(m, e, *field_at<NONLINEARITY*>(e, f.nonlinearity), count);
  j["max_degrees_per_update"] = *field_at<SINT32>(e, f.max_degrees_per_update);
  // These words start at a fixed offset; the layout decides only how many there are.
  panel_words(j, e, field_at<UINT32>(e, offsetof(ELEMENT_NEEDLE, panel_fields_after_callback)),
              l.value[NEEDLE_WORDS_AFTER_CALLBACK]);
}

// --- slider ---------------------------------------------------------------------------------

void describe_slider(json& j, const module_image& m, const RECORD_LAYOUT& l, ELEMENT_HEADER* e) {
  auto& r = *reinterpret_cast<ELEMENT_SLIDER*>(e);
  const SLIDER_FIELDS f = slider_fields(l);
  // Copied bytewise, because a layout may put the double at an offset that is not a multiple of
  // its alignment.
  auto scale = [&](size_t at) {
    FLOAT64 s;
    std::memcpy(&s, field_at<BYTE>(e, at), sizeof s);
    return s;
  };
  j["source_variable_x"] = r.source_var_x.id;
  j["update_x_callback_rva"] = address(m, r.update_x_cb);
  j["scale_x"] = scale(f.scale_x);
  j["source_variable_y"] = field_at<MODULE_VAR>(e, f.source_var_y)->id;
  j["update_y_callback_rva"] = address(m, *field_at<const void*>(e, f.update_y_cb));
  j["scale_y"] = scale(f.scale_y);
}

// --- string ---------------------------------------------------------------------------------

namespace {

// Single bits that may be combined. DT_LEFT and DT_TOP are zero, so they have no bit to test and
// no row here.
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
// Whole values, not bits: a weight such as 450 is legal but matches no row, which is why the
// number is written beside the name.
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

void describe_string(json& j, const module_image& m, const RECORD_LAYOUT& l, ELEMENT_HEADER* e) {
  auto& r = *reinterpret_cast<ELEMENT_STRING*>(e);
  const STRING_FIELDS f = string_fields(l);
  // The three colours lie in a row from the foreground's offset: foreground, background,
  // highlight.
  const COLORREF* colours = field_at<COLORREF>(e, f.fg_color);
  const char* face = field_at<char>(e, f.font_name);
  const UINT32 weight = *field_at<UINT32>(e, f.font_weight), charset = *field_at<UINT32>(e, f.font_charset),
               flags = *field_at<UINT32>(e, f.draw_text_flags);
  // nlohmann makes a braced list an object only if every item is a pair led by a string; three ids
  // make an array.
  j["source_variables"] = {r.source_var[0].id, r.source_var[1].id, r.source_var[2].id};
  j["update_callback_rva"] = address(m, *field_at<const void*>(e, f.update_cb));
  // Only the buffer's address is given; the text in it is not read.
  j["text_buffer_rva"] = address(m, *field_at<const void*>(e, f.string));
  j["box_size"] = point(*field_at<PIXPOINT>(e, f.box_size));
  j["foreground_colour"] = colour(colours[0]);
  j["background_colour"] = colour(colours[1]);
  j["highlight_colour"] = colour(colours[2]);
  // The search stops at the field's end, since a module may fill the field without a NUL and
  // building a string from the bare pointer would then read on into the next fields. For "Arial"
  // the NUL is at index 5, giving a length of 5.
  const void* end = std::memchr(face, 0, sizeof r.font_name);
  j["font_name"] = end ? std::string(face, static_cast<const char*>(end) - face)
                       : "unreadable: no terminating NUL within its 32 bytes";
  j["font_weight"] = weight;
  j["font_weight_name"] = value_name(weight, font_weight_names);
  j["character_set"] = charset;
  j["character_set_name"] = value_name(charset, charset_names);
  j["draw_text_flags"] = flags;
  j["draw_text_flags_names"] = flag_names(flags, draw_text_flag_names);
  j["max_chars"] = *field_at<UINT32>(e, f.max_chars);
}

// --- icon -----------------------------------------------------------------------------------

void describe_icon(json& j, const module_image& m, const RECORD_LAYOUT&, ELEMENT_HEADER* e) {
  auto& r = *reinterpret_cast<ELEMENT_ICON*>(e);
  j["source_variable"] = r.source_var.id;
  j["update_callback_rva"] = address(m, r.update_cb);
  // The declared count, unchecked here; the icon's install is what refuses one outside 1 to 16.
  j["image_count"] = r.image_count;
  panel_words(j, e, r.panel_fields_before, std::size(r.panel_fields_before));
}

}  // namespace panelhost
