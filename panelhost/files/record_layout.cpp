/*
 * Finds the layout under which a module's needle, slider and string records make sense, by trying
 * every combination of the values left open. read_record_layout groups the records by kind, takes
 * candidates from combinations and gives each to misfit, which checks the record's extent, then
 * ill_formed and, if asked, degenerate. Each of these steps reads through what the one before it
 * has checked, so their order must stay. Values set by add_layout_pins replace the search for
 * their kind. A kind that cannot be told comes back as a refusal in the result, not as an
 * exception.
 */
#include "files/record_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "util/errors.h"
#include "util/text.h"

namespace panelhost {
namespace {

// The bound also tells layouts apart: a module address read as a count under a wrong layout is far
// above 256.
constexpr size_t max_count = 256;  // calibration entries, text characters
constexpr SINT32 max_box = 4096;
// The low 22 bits; a flag word with 0x400000 or anything higher set is refused.
constexpr UINT32 draw_text_bits = 0x003FFFFF;  // DT_TOP (0) to DT_PREFIXONLY (0x200000)
constexpr UINT32 charsets[] = {0, 1, 2, 77, 128, 129, 130, 134, 136, 161, 162, 163, 177, 178, 186, 204, 222, 238, 255};

// The values each open choice is tried with, ours first: up to four words where the format
// leaves a count of the panel system's words open (the needle's) and a word at each of the
// string element's places, an alignment of 4 or 8 bytes for the slider's scales.
constexpr size_t words_0_to_4[] = {0, 1, 2, 3, 4}, word_0_or_1[] = {0, 1}, alignments[] = {4, 8};

// A kind whose layout has open choices; `records` is the wording for messages, `choices` the only
// values varied when its records are tried.
struct kind_choices {
  UINT32 element_type;
  const char* records;  // "needle records"
  std::vector<OPEN_CHOICE> choices;
};
// Built once, on the first call. The string element's choices must stay in record order with 0 or
// 1 for each, because choices_to_try names just the first and last of them as a range.
const std::vector<kind_choices>& kinds_with_choices() {
  static const std::vector<kind_choices> kinds = {
      {ELEMENT_TYPE_NEEDLE, "needle records", {NEEDLE_WORDS_AFTER_CALLBACK}},
      {ELEMENT_TYPE_SLIDER, "slider records", {SLIDER_SCALE_ALIGNMENT}},
      {ELEMENT_TYPE_STRING, "string element records",
       {STRING_WORDS_AFTER_VARIABLES, STRING_WORDS_AFTER_CALLBACK, STRING_WORDS_AFTER_BUFFER, STRING_WORDS_AFTER_BOX_SIZE,
        STRING_WORDS_AFTER_COLOURS, STRING_WORDS_AFTER_FACE_NAME, STRING_WORDS_AFTER_WEIGHT, STRING_WORDS_AFTER_CHARSET,
        STRING_WORDS_AFTER_FLAGS}},
  };
  return kinds;
}

// Checks the first byte alone, which is enough for a callback that is never called here.
bool code_or_null(const module_image& m, const void* p) { return !p || m.contains(p, 1); }

// The absolute address, as the record holds it; misfit gives the record's own place as an offset
// in the module.
std::string address(const void* p) { return hex(UINT32(uintptr_t(p))); }

// Checks in the order the reads depend on: the count, then the table's extent, then its entries.
// Expects misfit to have found the whole record inside the module.
std::string needle_ill_formed(const module_image& m, const ELEMENT_HEADER* e, const RECORD_LAYOUT& l) {
  const NEEDLE_FIELDS f = needle_fields(l);
  auto cb = *field_at<const void*>(e, offsetof(ELEMENT_NEEDLE, update_cb));
  if (!code_or_null(m, cb)) return "needle callback at " + address(cb) + " lies outside the module";
  SINT32 count = *field_at<SINT32>(e, f.nonlinearity_count);
  // The sign is tested first, so a negative count never reaches the conversion to size_t, here or
  // in the table's byte size below.
  if (count < 1 || size_t(count) > max_count) return "calibration table has " + std::to_string(count) + " entries";
  auto table = *field_at<const NONLINEARITY*>(e, f.nonlinearity);
  // The whole table must lie inside, not just its first byte, since the loop below and degenerate
  // read every entry.
  if (!m.contains(table, count * sizeof(NONLINEARITY)))
    return "calibration table at " + address(table) + " lies outside the module";
  for (SINT32 i = 0; i < count; ++i)
    if (!std::isfinite(table[i].value)) return "calibration entry " + std::to_string(i + 1) + " is not a number";
  return "";
}

// Checks both callbacks, then both scales, and reports the first that fails. A null callback is
// accepted on either axis.
std::string slider_ill_formed(const module_image& m, const ELEMENT_HEADER* e, const RECORD_LAYOUT& l) {
  const SLIDER_FIELDS f = slider_fields(l);
  // The horizontal callback's offset is the same under every layout; the vertical one's comes from
  // the layout.
  const std::pair<const char*, size_t> axes[] = {{"horizontal", offsetof(ELEMENT_SLIDER, update_x_cb)}, {"vertical", f.update_y_cb}};
  for (auto [axis, at] : axes)
    if (const void* cb = *field_at<const void*>(e, at); !code_or_null(m, cb))
      return std::string(axis) + " callback at " + address(cb) + " lies outside the module";
  for (size_t scale : {f.scale_x, f.scale_y}) {
    FLOAT64 s;
    // Copied rather than dereferenced: with an alignment of 4 a scale may sit at an address that
    // is not a multiple of 8.
    std::memcpy(&s, field_at<BYTE>(e, scale), sizeof s);
    if (!std::isfinite(s)) return std::string(scale == f.scale_x ? "horizontal" : "vertical") + " scale is not a number";
  }
  return "";
}

// Each field read here is also a test of the layout: one word too many or too few shifts the later
// fields, and a value out of range gives that away. The first field that fails is the one
// reported.
std::string string_ill_formed(const module_image& m, const ELEMENT_HEADER* e, const RECORD_LAYOUT& l) {
  const STRING_FIELDS f = string_fields(l);
  if (const void* cb = *field_at<const void*>(e, f.update_cb); !code_or_null(m, cb))
    return "update callback at " + address(cb) + " lies outside the module";
  // NULL in the module; a buffer another gauge of the module was given lies outside it, above
  // the first 64 KB of the address space, which Windows never maps.
  if (const void* buffer = *field_at<const void*>(e, f.string); buffer && (m.contains(buffer, 1) || uintptr_t(buffer) < 0x10000))
    return "already holds a text buffer pointer, " + address(buffer) + ", not the panel system's; it must be NULL in the module";
  const PIXPOINT box = *field_at<PIXPOINT>(e, f.box_size);
  if (box.x < 1 || box.y < 1 || box.x > max_box || box.y > max_box)
    return "has an unusable box size " + std::to_string(box.x) + " x " + std::to_string(box.y);
  // A COLORREF's top byte: 0 for a colour, 1 or 2 for a palette's.
  const COLORREF* colours = field_at<COLORREF>(e, f.fg_color);
  // Reads three consecutive colours from fg_color on. 0x02FFFFFF passes, 0x03000000 does not.
  if (std::any_of(colours, colours + 3, [](COLORREF c) { return c >> 24 > 2; })) return "a colour is not a COLORREF";
  const char* face = field_at<char>(e, f.font_name);
  // The search stops at 32 bytes, so a name without a NUL is never read past its field.
  const void* end = std::memchr(face, 0, 32);
  if (!end) return "font face name has no terminating NUL within its 32 bytes";
  if (end == face) return "font face name is empty";
  // The cast keeps bytes from 0x80 up acceptable: as a signed char they would be negative and
  // count as below 0x20.
  if (std::any_of(face, static_cast<const char*>(end), [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; }))
    return "font face name holds a control character";
  if (UINT32 w = *field_at<UINT32>(e, f.font_weight); w > 1000) return "font weight " + std::to_string(w) + " is beyond 1000";
  if (UINT32 c = *field_at<UINT32>(e, f.font_charset); std::find(std::begin(charsets), std::end(charsets), c) == std::end(charsets))
    return "character set " + std::to_string(c) + " is not a Windows one";
  if (UINT32 flags = *field_at<UINT32>(e, f.draw_text_flags); flags & ~draw_text_bits)
    return "drawing flags " + hex(flags) + " hold bits DrawText does not know";
  if (UINT32 max = *field_at<UINT32>(e, f.max_chars); max < 1 || max > max_count)
    return "declares a maximum of " + std::to_string(max) + " characters; expected 1 to " + std::to_string(max_count);
  return "";
}

// The layouts to try for a kind: every combination of its choices' values, the other choices
// as `base` has them; ours first.
std::vector<RECORD_LAYOUT> combinations(const std::vector<OPEN_CHOICE>& choices, const RECORD_LAYOUT& base) {
  // Starts with `base` alone and multiplies by each choice's values: 5 layouts for the needle, 2
  // for the slider, 2^9 = 512 for the string element. Ours comes first because open_choice_values
  // puts our value first and the loops keep that order.
  std::vector<RECORD_LAYOUT> out = {base};
  for (OPEN_CHOICE c : choices) {
    std::vector<RECORD_LAYOUT> more;
    for (const RECORD_LAYOUT& l : out)
      for (size_t v : open_choice_values(c)) {
        RECORD_LAYOUT next = l;
        next.value[c] = v;
        more.push_back(next);
      }
    out = std::move(more);
  }
  return out;
}

const char* kind_name(UINT32 type) {
  return type == ELEMENT_TYPE_NEEDLE ? "needle" : type == ELEMENT_TYPE_SLIDER ? "slider" : "string element";
}

// Compares the kind's own choices alone; differences in another kind's values do not count.
bool same_for(const std::vector<OPEN_CHOICE>& choices, const RECORD_LAYOUT& a, const RECORD_LAYOUT& b) {
  return std::all_of(choices.begin(), choices.end(), [&](OPEN_CHOICE c) { return a.value[c] == b.value[c]; });
}

// Why the records do not fit the layout ("" when they do): the first record's that is ill formed
// or, with `degenerate_too`, degenerate.
std::string misfit(const module_image& m, const std::vector<ELEMENT_HEADER*>& records, const RECORD_LAYOUT& l,
                   bool degenerate_too) {
  // One record that does not fit rules the layout out for the whole kind, as all records of a kind
  // share one layout.
  for (const ELEMENT_HEADER* e : records) {
    // The extent must be checked first, because ill_formed reads fields up to record_end without
    // checking again. The element type is read before that, so the header itself must already be
    // readable.
    std::string why = !m.contains(e, record_end(e->element_type, l)) ? "runs past the end of the module" : ill_formed(m, e, l);
    // Reached only for a well-formed record: degenerate reads the calibration table without
    // checking its pointer or count.
    if (why.empty() && degenerate_too) why = degenerate(e, l);
    if (!why.empty()) return "the " + std::string(kind_name(e->element_type)) + " at " + hex(UINT32(uintptr_t(e) - uintptr_t(m.base))) + ": " + why;
  }
  return "";
}

// The values of a kind's choices, as a --layout takes them: "needle_words_after_callback=0 to 4",
// "string_words_after_variables to string_words_after_flags, each 0 or 1".
std::string choices_to_try(const kind_choices& k) {
  // More than two choices means the string element here, whose nine would make too long a line.
  if (k.choices.size() > 2)
    return std::string(layout_choice_row(k.choices.front()).name) + " to " + layout_choice_row(k.choices.back()).name +
           ", each 0 or 1";
  std::vector<std::string> parts;
  for (OPEN_CHOICE c : k.choices) {
    std::span<const size_t> v = open_choice_values(c);
    // Sorted because the values come with ours first: were ours 3, the needle's 3, 0, 1, 2, 4
    // would still have to show as "0 to 4".
    std::vector<size_t> sorted(v.begin(), v.end());
    std::sort(sorted.begin(), sorted.end());
    parts.push_back(std::string(layout_choice_row(c).name) + "=" +
                    (sorted.size() == 2 ? std::to_string(sorted[0]) + " or " + std::to_string(sorted[1])
                                        : std::to_string(sorted.front()) + " to " + std::to_string(sorted.back())));
  }
  return join(parts);
}

// The choices of a kind's layout that are not ours, as NAME=N.
std::vector<std::string> layout_parts(UINT32 element_type, const RECORD_LAYOUT& l) {
  // Stays empty for our layout and for a kind without open choices; layout_text and pin_text both
  // show that as "our layout".
  std::vector<std::string> parts;
  for (const kind_choices& k : kinds_with_choices())
    if (k.element_type == element_type)
      for (OPEN_CHOICE c : k.choices)
        if (l.value[c] != our_layout.value[c])
          parts.push_back(std::string(layout_choice_row(c).name) + "=" + std::to_string(l.value[c]));
  return parts;
}

// Joined by commas so that add_layout_pins can read it back. Leaving out the values that are ours
// loses nothing, since read_record_layout fills the unpinned choices of a pinned kind with ours.
std::string pin_text(UINT32 type, const RECORD_LAYOUT& l) {
  std::vector<std::string> parts = layout_parts(type, l);
  return parts.empty() ? "our layout" : "--layout " + join(parts, ",");
}

}  // namespace

// Throws when no row carries the choice, so callers use the row's name without a check.
const LAYOUT_CHOICE& layout_choice_row(OPEN_CHOICE c) {
  for (const LAYOUT_CHOICE& row : layout_choices)
    if (row.open == c) return row;
  throw host_error("no layout choice " + std::to_string(c));
}

// The span points into a static table built on the first call, so it stays valid; `c` indexes that
// table and must be below OPEN_CHOICES.
std::span<const size_t> open_choice_values(OPEN_CHOICE c) {
  // Ours first: the values in the order tried, our value moved to the front.
  static const auto ordered = [] {
    std::vector<std::vector<size_t>> all(OPEN_CHOICES);
    for (size_t c = 0; c < OPEN_CHOICES; ++c) {
      std::span<const size_t> v = c == NEEDLE_WORDS_AFTER_CALLBACK ? std::span<const size_t>(words_0_to_4)
                                  : c == SLIDER_SCALE_ALIGNMENT    ? std::span<const size_t>(alignments)
                                                                   : std::span<const size_t>(word_0_or_1);
      // Our value goes in first and is skipped below, so it appears once; were ours 1, {0, 1}
      // would become 1, 0.
      all[c] = {our_layout.value[c]};
      for (size_t x : v)
        if (x != our_layout.value[c]) all[c].push_back(x);
    }
    return all;
  }();
  return ordered[c];
}

// Only needle, string and slider ends depend on the layout; the static image's and icon's are
// fixed.
size_t record_end(UINT32 element_type, const RECORD_LAYOUT& l) {
  switch (element_type) {
    case ELEMENT_TYPE_STATIC_IMAGE: return static_image_end;
    case ELEMENT_TYPE_NEEDLE: return needle_fields(l).end;
    case ELEMENT_TYPE_STRING: return string_fields(l).end;
    case ELEMENT_TYPE_SLIDER: return slider_fields(l).end;
    case ELEMENT_TYPE_ICON: return icon_end;
  }
  return sizeof(ELEMENT_HEADER);
}

// Needs record_end bytes of the record inside the module. Kinds without open choices are not
// examined and count as well formed.
std::string ill_formed(const module_image& m, const ELEMENT_HEADER* e, const RECORD_LAYOUT& l) {
  switch (e->element_type) {
    case ELEMENT_TYPE_NEEDLE: return needle_ill_formed(m, e, l);
    case ELEMENT_TYPE_SLIDER: return slider_ill_formed(m, e, l);
    case ELEMENT_TYPE_STRING: return string_ill_formed(m, e, l);
  }
  return "";
}

// Call it only after ill_formed returned "" for the same record and layout: the needle's table is
// read here unchecked.
std::string degenerate(const ELEMENT_HEADER* e, const RECORD_LAYOUT& l) {
  if (e->element_type == ELEMENT_TYPE_NEEDLE) {
    const NEEDLE_FIELDS f = needle_fields(l);
    if (field_at<MODULE_VAR>(e, offsetof(ELEMENT_NEEDLE, source_var))->id == 0) return "names no variable";
    auto table = *field_at<const NONLINEARITY*>(e, f.nonlinearity);
    SINT32 count = *field_at<SINT32>(e, f.nonlinearity_count);
    // A table with a single entry always ends up here, as it equals itself.
    if (std::all_of(table, table + count, [&](const NONLINEARITY& n) { return n.value == table[0].value; }))
      return "calibration holds one value";
  } else if (e->element_type == ELEMENT_TYPE_STRING) {
    if (!*field_at<const void*>(e, string_fields(l).update_cb)) return "has no callback, so its text never changes";
  } else if (e->element_type == ELEMENT_TYPE_SLIDER) {
    const SLIDER_FIELDS f = slider_fields(l);
    // An axis moves only with both a variable and a nonzero scale. One such axis is enough, so a
    // slider that moves horizontally alone is not degenerate.
    auto moves = [&](size_t var, size_t scale) {
      FLOAT64 s;
      std::memcpy(&s, field_at<BYTE>(e, scale), sizeof s);
      return field_at<MODULE_VAR>(e, var)->id != 0 && s != 0;
    };
    if (!moves(offsetof(ELEMENT_SLIDER, source_var_x), f.scale_x) && !moves(f.source_var_y, f.scale_y))
      return "neither axis names a variable with a nonzero scale";
  }
  return "";
}

// Adds to what `pins` already holds, so it can be called once per option; a choice named again
// takes the later value. When a part is refused, the parts before it are already set.
void add_layout_pins(const std::string& text, layout_pins& pins) {
  for (const std::string& one : split(text, ',')) {
    size_t eq = one.find('=');
    // Without "=", the whole part is the name and the value is empty, which matches no number and
    // so is refused below.
    std::string name = trim(one.substr(0, eq)), value = eq == std::string::npos ? "" : trim(one.substr(eq + 1));
    const LAYOUT_CHOICE* row = nullptr;
    // Rows marked OPEN_CHOICES move no field that is read here, so their names are refused like
    // unknown ones.
    for (const LAYOUT_CHOICE& r : layout_choices)
      if (r.open != OPEN_CHOICES && name == r.name) row = &r;
    if (!row) {
      std::vector<std::string> names;
      for (const LAYOUT_CHOICE& r : layout_choices)
        if (r.open != OPEN_CHOICES) names.push_back(r.name);
      throw host_error("--layout: no layout choice \"" + printable(name, 64) + "\" moves a field the host reads; the choices: " +
                       join(names));
    }
    std::span<const size_t> values = open_choice_values(row->open);
    // Compared as text, so just the plain decimal form is taken: "3" matches, "03" and "3x" do
    // not.
    auto v = std::find_if(values.begin(), values.end(), [&](size_t x) { return std::to_string(x) == value; });
    if (v == values.end()) {
      std::vector<std::string> shown;
      for (size_t x : values) shown.push_back(std::to_string(x));
      std::sort(shown.begin(), shown.end());
      throw host_error("--layout " + name + ": expected " + join(shown, " or ") + ", got \"" + printable(value, 64) + "\"");
    }
    pins[row->open] = *v;
  }
}

// Joined by spaces for reading; pin_text gives the form for the command line.
std::string layout_text(UINT32 element_type, const RECORD_LAYOUT& l) {
  std::vector<std::string> parts = layout_parts(element_type, l);
  return parts.empty() ? "our layout" : join(parts, " ");
}

layout_reading read_record_layout(const module_image& m, const std::vector<ELEMENT_HEADER*>& elements,
                                  const layout_pins& pins, const std::string& what) {
  // Starts as our layout. Each kind then overwrites its own choices alone, so a kind without
  // records, or one that is refused, keeps our values.
  layout_reading r;
  for (const kind_choices& k : kinds_with_choices()) {
    std::vector<ELEMENT_HEADER*> records;
    for (ELEMENT_HEADER* e : elements)
      if (e->element_type == k.element_type) records.push_back(e);
    if (records.empty()) continue;
    layout_reading::kind found{k.element_type};
    // Includes degeneracy, so the warning below can say why ours lost even where its records are
    // well formed.
    found.ours = misfit(m, records, our_layout, true);
    // One pinned choice settles the whole kind: its other choices take our values and are not
    // searched. The pinned layout is not tested against the records; `ours` still tells whether
    // our layout would have fitted.
    if (std::any_of(k.choices.begin(), k.choices.end(), [&](OPEN_CHOICE c) { return pins.count(c); })) {
      for (OPEN_CHOICE c : k.choices) r.layout.value[c] = pins.count(c) ? pins.at(c) : our_layout.value[c];
      found.pinned = true;
      found.fits = {r.layout};
      r.kinds.push_back(found);
      continue;
    }
    // Those that are well formed and not degenerate, or else those that are well formed.
    std::vector<RECORD_LAYOUT> formed;
    for (const RECORD_LAYOUT& l : combinations(k.choices, our_layout))
      if (misfit(m, records, l, false).empty()) formed.push_back(l);
    // Example: the needles are well formed with 0 and with 3 words, but with 0 they name no
    // variable. Only 3 is kept, and the choice is clear.
    for (const RECORD_LAYOUT& l : formed)
      if (misfit(m, records, l, true).empty()) found.fits.push_back(l);
    // When every well-formed layout is degenerate, as for a needle that really names no variable,
    // degeneracy tells nothing and all of them stand.
    if (found.fits.empty()) found.fits = formed;
    const std::string line = what + ": its " + k.records;
    if (found.fits.size() == 1) {
      // Copies this kind's choices alone: a candidate holds our values for the others and would
      // undo what earlier kinds settled.
      for (OPEN_CHOICE c : k.choices) r.layout.value[c] = found.fits[0].value[c];
      if (!same_for(k.choices, found.fits[0], our_layout))
        r.warnings.push_back(line + " do not fit our layout (" + found.ours + ") and fit one other alone: read under " +
                             layout_text(k.element_type, found.fits[0]) + " (" +
                             pin_text(k.element_type, found.fits[0]) + " pins it)");
    } else if (r.refusal.empty()) {
      // Only the first kind refused is described; later kinds are still read and added to `kinds`.
      if (found.fits.empty()) {
        r.refusal = line + " fit no layout the gauge format allows: not ours (" + found.ours + "), nor another of " +
                    choices_to_try(k) + " (--layout CHOICE=N reads them under one)";
      } else {
        // Each way is written so that it can be passed back as an option, except ours, which has
        // no values to name.
        std::vector<std::string> ways;
        for (const RECORD_LAYOUT& l : found.fits) ways.push_back(pin_text(k.element_type, l));
        r.refusal = line + " fit " + std::to_string(found.fits.size()) + " layouts the gauge format allows, which " +
                    "cannot be told apart: " + join(ways, " or ") + " reads them one way";
      }
    }
    r.kinds.push_back(found);
  }
  return r;
}

}  // namespace panelhost
