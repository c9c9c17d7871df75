// String element: one short line of text in a box. At install the host allocates the text
// buffer (the declared maximum and the terminator, ending where a page no one may touch begins,
// so that a write past it faults in the writer), at update it fills the three source variables and calls the update callback with
// the first one's value, and at draw it lays the text out with GDI in the declared face, weight,
// character set and DrawText flags (pixels/glyph_composer), and composites its anti-aliased
// coverage in the foreground colour over the box, filled with the background colour unless the
// element is transparent.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "elements/element.h"
#include "pixels/glyph_composer.h"
#include "util/text.h"

namespace panelhost {
namespace {

constexpr UINT32 max_text = 256;      // largest declared maximum the host accepts
constexpr SINT32 max_box = 4096;      // largest box side

// A text buffer of `bytes` at the end of a page of its own, the page after it no-access.
class text_page {
 public:
  explicit text_page(size_t bytes) {
    SYSTEM_INFO s;
    GetSystemInfo(&s);
    page_ = s.dwPageSize;
    const size_t pages = (bytes + page_ - 1) / page_;
    base_ = static_cast<char*>(VirtualAlloc(nullptr, (pages + 1) * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD was;
    if (!base_ || !VirtualProtect(base_ + pages * page_, page_, PAGE_NOACCESS, &was))
      throw host_error("cannot make a string element's text buffer");
    end_ = base_ + pages * page_;
    text_ = end_ - bytes;
  }
  ~text_page() { VirtualFree(base_, 0, MEM_RELEASE); }
  text_page(const text_page&) = delete;
  text_page& operator=(const text_page&) = delete;
  char* data() const { return text_; }
  bool past_end(uintptr_t address) const { return address - uintptr_t(end_) < page_; }

 private:
  size_t page_ = 0;
  char *base_ = nullptr, *end_ = nullptr, *text_ = nullptr;
};

// A string record's fields, where the module's layout puts them.
struct string_record {
  MODULE_VAR* vars;  // the three source variables
  STRING_UPDATE_CB* update_cb;
  char** string;
  PIXPOINT* box_size;
  COLORREF* colours;  // foreground, background, highlight
  char* font_name;    // 32 bytes
  UINT32 *font_weight, *font_charset, *draw_text_flags, *max_chars;

  string_record(ELEMENT_HEADER* e, const RECORD_LAYOUT& l) {
    const STRING_FIELDS f = string_fields(l);
    vars = field_at<MODULE_VAR>(e, offsetof(ELEMENT_STRING, source_var));
    update_cb = field_at<STRING_UPDATE_CB>(e, f.update_cb), string = field_at<char*>(e, f.string);
    box_size = field_at<PIXPOINT>(e, f.box_size), colours = field_at<COLORREF>(e, f.fg_color);
    font_name = field_at<char>(e, f.font_name), font_weight = field_at<UINT32>(e, f.font_weight);
    font_charset = field_at<UINT32>(e, f.font_charset), draw_text_flags = field_at<UINT32>(e, f.draw_text_flags);
    max_chars = field_at<UINT32>(e, f.max_chars);
  }
};

struct string_element : element {
  string_record rec;
  // The declared maximum at install, which the text buffer was made for: a module that writes
  // another maximum into its record later is checked against this one, not read past the buffer.
  UINT32 max_chars;
  std::unique_ptr<text_page> buffer;  // max_chars + 1 bytes of text, then the page no one may touch
  // The box's size at install, which the surface was made for: a module that writes another
  // size into its record later is drawn at this one, not read past its surface.
  PIXPOINT box_size;

  string_element(element_host& g, ELEMENT_HEADER* r) : element(r), rec(r, g.layout()) {
    std::string what = "string element at (" + std::to_string(r->position.x) + ", " +
                       std::to_string(r->position.y) + ")";
    if (*rec.max_chars < 1 || *rec.max_chars > max_text)
      throw host_error(what + " declares a maximum of " + std::to_string(*rec.max_chars) +
                       " characters; expected 1 to " + std::to_string(max_text));
    if (rec.box_size->x < 1 || rec.box_size->y < 1 || rec.box_size->x > max_box || rec.box_size->y > max_box)
      throw host_error(what + " has an unusable box size " + std::to_string(rec.box_size->x) + " x " +
                       std::to_string(rec.box_size->y));
    if (!std::memchr(rec.font_name, 0, 32))
      throw host_error(what + " font face name has no terminating NUL within its 32 bytes");
    if (*rec.font_weight > 1000)
      throw host_error(what + " font weight " + std::to_string(*rec.font_weight) + " is beyond 1000");
    if (*rec.font_charset > 255)
      throw host_error(what + " character set " + std::to_string(*rec.font_charset) + " is beyond 255");
    if (*rec.update_cb)
      g.image().require(reinterpret_cast<const void*>(*rec.update_cb), 1, what + " update callback");
    if (*rec.string)
      throw host_error(what + " already holds a text buffer pointer; it must be NULL in the module");

    box_size = *rec.box_size;
    max_chars = *rec.max_chars;
    text = std::make_unique<glyph_composer>(string_font(record, g.layout()), box_size.x, box_size.y, *rec.draw_text_flags);
    if (!text->ready()) throw host_error(what + ": cannot create its font or drawing surface");
    buffer = std::make_unique<text_page>(max_chars + 1);
    *rec.string = buffer->data();
  }

  ~string_element() override {
    if (*rec.string == buffer->data()) *rec.string = nullptr;  // never left pointing at freed memory
  }

  void update(element_host& g) override {
    for (int i = 0; i < 3; ++i) g.fill_source_var(rec.vars[i]);
    if (*rec.update_cb) guarded(g, "string callback", [&] { (*rec.update_cb)(rec.vars[0].var_value); });
    check_buffer();
  }

  // The callback may write the declared maximum and a terminator, and nothing more: a write past
  // them faults (fault_at names it).
  void check_buffer() const {
    const std::string_view what = "string element's update callback";  // made a message only if one is thrown
    if (*rec.string != buffer->data()) throw host_error(std::string(what) + " left a changed text buffer pointer");
    size_t limit = max_chars + 1;
    if (!std::memchr(buffer->data(), 0, limit))
      throw host_error(std::string(what) + " left a text with no terminator within " + std::to_string(limit) + " bytes");
  }

  // Its picture is its text and whether it shows blank, and its look: what the module may write
  // into its record after install besides the text (the box size and the font are those of the
  // install, the surface and the font were made for them).
  bool changed(const element_host& g) const override {
    return !drawn_once || g.blanked(record) != drawn_blank || look() != drawn_look ||
           std::strcmp(buffer->data(), drawn_text.c_str()) != 0;
  }

  // A new text drawn as the last one was (its look the same, neither blank) changes only the
  // pixels whose coverage differs: the box around them. Its coverage is made here, and kept for
  // the drawing. A blank box stays as it is whatever its text, while its look stays the same.
  void changed_boxes(const element_host& g, std::vector<pixel_box>& out) override {
    if (!changed(g)) return;
    const bool blank = g.blanked(record), same_box = drawn_once && drawn == extent() && drawn_look == look();
    if (same_box && blank && drawn_blank) return;  // another text, still not shown
    const bool same_look = same_box && !blank && !drawn_blank && text->holds(drawn_text);
    if (!same_look) {
      out.push_back(drawn), out.push_back(extent());
      return;
    }
    pixel_box differs = text->change_to(buffer->data(), *rec.draw_text_flags);
    int x = record->position.x, y = record->position.y;
    if (!differs.empty()) out.push_back({x + differs.x0, y + differs.y0, x + differs.x1, y + differs.y1});
  }

  pixel_box extent() const override {
    int x0 = record->position.x, y0 = record->position.y;
    return {x0, y0, x0 + box_size.x, y0 + box_size.y};
  }

  // Over a filled box every pixel is opaque, blank or not.
  pixel_box covers() const override {
    return record->image_flags & IMAGE_USE_TRANSPARENCY ? pixel_box{} : extent();
  }

  // What its pixels depend on besides the text: its header's place and flags, its colours and
  // the flags its text is laid out by.
  struct look_of {
    header_look header;
    COLORREF fg, bg;
    UINT32 text_flags;
    bool operator==(const look_of&) const = default;
  };
  look_of look() const { return {header_look(*record), rec.colours[0], rec.colours[1], *rec.draw_text_flags}; }

  void draw(element_host& g, canvas& target, const pixel_box& clip) override {
    drawn_once = true, drawn_blank = g.blanked(record), drawn_text = buffer->data(), drawn_look = look();
    pixel_box area = intersect(intersect(clip, target.bounds()), extent());
    if (area.empty()) return;
    int x0 = record->position.x, y0 = record->position.y, w = box_size.x;
    auto colour = [](COLORREF c) { return rgba{GetRValue(c), GetGValue(c), GetBValue(c), 255}; };
    if (!(record->image_flags & IMAGE_USE_TRANSPARENCY)) target.clear(area, colour(rec.colours[1]));
    if (drawn_blank) return;

    const std::vector<BYTE>& coverage = text->coverage_of(drawn_text, *rec.draw_text_flags);
    rgba foreground = colour(rec.colours[0]);
    const bool over_background = !(record->image_flags & IMAGE_USE_TRANSPARENCY);
    if (over_background && (mixed_for[0] != rec.colours[0] || mixed_for[1] != rec.colours[1])) {
      // Over the filled box every pixel is the background colour: the blend of each coverage
      // over it, as blend gives it, once.
      mixed_for[0] = rec.colours[0], mixed_for[1] = rec.colours[1];
      for (int c = 0; c < 256; ++c) {
        canvas one(1, 1, colour(rec.colours[1]));
        one.blend(0, 0, foreground, c / 255.0);
        mixed[c] = one.at(0, 0);
      }
    }
    for (int y = area.y0; y < area.y1; ++y) {
      const BYTE* from = coverage.data() + size_t(y - y0) * w - x0;
      rgba* to = target.row(y);
      for (int x = area.x0; x < area.x1; ++x) {
        BYTE c = from[x];
        if (!c) continue;
        if (over_background) to[x] = mixed[c];
        else if (c == 255) to[x] = foreground;  // what blend gives, without its cost
        else target.blend(x, y, foreground, c / 255.0);
      }
    }
  }

  std::unique_ptr<glyph_composer> text;  // its text's coverage in the box
  bool drawn_once = false, drawn_blank = false;
  std::string drawn_text;  // the text last drawn
  look_of drawn_look{};
  COLORREF mixed_for[2] = {CLR_INVALID, CLR_INVALID};  // the colours of `mixed`: foreground, background
  rgba mixed[256];

  void kill(element_host&) override { *rec.string = nullptr; }

  std::string fault_at(uintptr_t address) const override {
    if (!buffer->past_end(address)) return "";
    return "wrote past its text buffer of " + std::to_string(max_chars) + " characters and the terminator";
  }
};

// Its callback writes the text buffer, which only the host holds: it is called with a tick.
void sources(ELEMENT_HEADER* e, const RECORD_LAYOUT& l, element_sources& out) {
  const string_record r(e, l);
  for (int i = 0; i < 3; ++i) out.vars.push_back(&r.vars[i]);
  if (*r.update_cb) out.callbacks.push_back({"callback", nullptr, &r.vars[0], {*r.update_cb, r.string, *r.max_chars, r.vars}});
}

}  // namespace

HFONT string_font(const ELEMENT_HEADER* record, const RECORD_LAYOUT& l) {
  const string_record rec(const_cast<ELEMENT_HEADER*>(record), l);
  LOGFONTA font{};
  font.lfHeight = std::max(1, rec.box_size->y - 2);  // the cell height: a pixel spare above and below
  font.lfWeight = LONG(*rec.font_weight);
  font.lfCharSet = BYTE(*rec.font_charset);
  font.lfOutPrecision = OUT_TT_PRECIS;
  font.lfQuality = ANTIALIASED_QUALITY;
  std::memcpy(font.lfFaceName, rec.font_name, sizeof font.lfFaceName);
  font.lfFaceName[sizeof font.lfFaceName - 1] = '\0';
  return CreateFontIndirectA(&font);
}

extern const element_kind string_kind = {
    .type = ELEMENT_TYPE_STRING,
    .name = "string",
    .install = install_as<string_element>,
    .describe = describe_string,
    .sources = sources,
};

}  // namespace panelhost
