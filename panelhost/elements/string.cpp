// String element: one short line of text in a box. At install the host allocates the text
// buffer (the declared maximum, the terminator, then guard bytes that it checks after every
// callback), at update it fills the three source variables and calls the update callback with
// the first one's value, and at draw it lays the text out with GDI in the declared face, weight,
// character set and DrawText flags, and composites its anti-aliased coverage in the foreground
// colour over the box, filled with the background colour unless the element is transparent.
// Texts of characters of one width are composed from glyphs DrawText drew once each, which
// gives the same pixels as DrawText for the whole text, at a fraction of its cost.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string_view>

#include "elements/element.h"
#include "util/text.h"

namespace panelhost {

text_drawing_counts text_drawing;

namespace {

constexpr UINT32 max_text = 256;      // largest declared maximum the host accepts
constexpr SINT32 max_box = 4096;      // largest box side
constexpr size_t guard_bytes = 16;    // after the terminator's byte
constexpr char guard_fill = '\x5A';   // not a character a number's text contains

struct string_element : element {
  ELEMENT_STRING* rec;
  // The declared maximum at install, which the text buffer was made for: a module that writes
  // another maximum into its record later is checked against this one, not read past the buffer.
  UINT32 max_chars;
  std::vector<char> buffer;  // max_chars + 1 bytes of text, then the guard
  HFONT font = nullptr;
  HDC dc = nullptr;
  HBITMAP dib = nullptr;
  const BYTE* bits = nullptr;  // the DIB's pixels, top-down, 4 bytes each
  // The box's size at install, which the surface was made for: a module that writes another
  // size into its record later is drawn at this one, not read past its surface.
  PIXPOINT box_size;

  string_element(element_host& g, ELEMENT_HEADER* r) : element(r), rec(reinterpret_cast<ELEMENT_STRING*>(r)) {
    std::string what = "string element at (" + std::to_string(r->position.x) + ", " +
                       std::to_string(r->position.y) + ")";
    if (rec->max_chars < 1 || rec->max_chars > max_text)
      throw host_error(what + " declares a maximum of " + std::to_string(rec->max_chars) +
                       " characters; expected 1 to " + std::to_string(max_text));
    if (rec->box_size.x < 1 || rec->box_size.y < 1 || rec->box_size.x > max_box || rec->box_size.y > max_box)
      throw host_error(what + " has an unusable box size " + std::to_string(rec->box_size.x) + " x " +
                       std::to_string(rec->box_size.y));
    if (!std::memchr(rec->font_name, 0, sizeof rec->font_name))
      throw host_error(what + " font face name has no terminating NUL within its 32 bytes");
    if (rec->font_weight > 1000)
      throw host_error(what + " font weight " + std::to_string(rec->font_weight) + " is beyond 1000");
    if (rec->font_charset > 255)
      throw host_error(what + " character set " + std::to_string(rec->font_charset) + " is beyond 255");
    if (rec->update_cb)
      g.image().require(reinterpret_cast<const void*>(rec->update_cb), 1, what + " update callback");
    if (rec->string)
      throw host_error(what + " already holds a text buffer pointer; it must be NULL in the module");

    box_size = rec->box_size;
    max_chars = rec->max_chars;
    font = string_font(*rec);
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), box_size.x, -box_size.y, 1, 32, BI_RGB};
    void* pixels = nullptr;
    dib = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0) : nullptr;
    if (!font || !dc || !dib) {
      release();
      throw host_error(what + ": cannot create its font or drawing surface");
    }
    bits = static_cast<const BYTE*>(pixels);
    SelectObject(dc, dib);
    SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));  // white on black: every channel is the coverage
    SetBkMode(dc, TRANSPARENT);

    std::fill(std::begin(widths), std::end(widths), unknown_width);
    buffer.assign(max_chars + 1 + guard_bytes, guard_fill);
    std::fill_n(buffer.begin(), max_chars + 1, '\0');
    rec->string = buffer.data();
  }

  ~string_element() override {
    if (rec->string == buffer.data()) rec->string = nullptr;  // never left pointing at freed memory
    release();
  }

  void release() {
    if (dc) DeleteDC(dc);
    if (dib) DeleteObject(dib);
    if (font) DeleteObject(font);
    dc = nullptr, dib = nullptr, font = nullptr;
  }

  void update(element_host& g) override {
    for (MODULE_VAR& v : rec->source_var) g.fill_source_var(v);
    if (rec->update_cb) guarded(g, "string callback", [&] { rec->update_cb(rec->source_var[0].var_value); });
    check_buffer();
  }

  // The callback may write the declared maximum and a terminator, and nothing more.
  void check_buffer() const {
    const std::string_view what = "string element's update callback";  // made a message only if one is thrown
    if (rec->string != buffer.data()) throw host_error(std::string(what) + " left a changed text buffer pointer");
    size_t limit = max_chars + 1;
    if (std::any_of(buffer.begin() + limit, buffer.end(), [](char c) { return c != guard_fill; }))
      throw host_error(std::string(what) + " wrote past its text buffer of " + std::to_string(max_chars) +
                       " characters and the terminator");
    if (!std::memchr(buffer.data(), 0, limit))
      throw host_error(std::string(what) + " left a text with no terminator within " + std::to_string(limit) + " bytes");
  }

  // Its picture is its text and whether it shows blank, and its look: what the module may write
  // into its record after install besides the text (the box size and the font are those of the
  // install, the surface and the font were made for them).
  bool changed(const element_host& g) const override {
    return !drawn_once || g.blanked(record) != drawn_blank || look() != drawn_look ||
           std::strcmp(buffer.data(), drawn_text.c_str()) != 0;
  }

  // A new text drawn as the last one was (its look the same, neither blank) changes only the
  // pixels whose coverage differs: the box around them. Its coverage is made here, and kept for
  // the drawing. A blank box stays as it is whatever its text, while its look stays the same.
  void changed_boxes(const element_host& g, std::vector<pixel_box>& out) override {
    if (!changed(g)) return;
    const bool blank = g.blanked(record), same_box = drawn_once && drawn == extent() && drawn_look == look();
    if (same_box && blank && drawn_blank) return;  // another text, still not shown
    const bool same_look = same_box && !blank && !drawn_blank && rendered_once && rendered == drawn_text &&
                           rendered_by_glyphs_mode == text_drawing.from_glyphs;
    if (!same_look) {
      out.push_back(drawn), out.push_back(extent());
      return;
    }
    pixel_box differs;
    if (!compose_changes(buffer.data(), differs)) {
      std::swap(coverage, shown);  // the coverage drawn last, to compare with
      render(buffer.data());
      differs = differing(shown, coverage, box_size.x);
    }
    int x = record->position.x, y = record->position.y;
    if (!differs.empty()) out.push_back({x + differs.x0, y + differs.y0, x + differs.x1, y + differs.y1});
  }

  // The box of the bytes where two coverages of rows `w` wide differ (all of it if their sizes do).
  static pixel_box differing(const std::vector<BYTE>& a, const std::vector<BYTE>& b, int w) {
    const int h = int(b.size() / size_t(w));
    if (a.size() != b.size()) return {0, 0, w, h};
    pixel_box box;
    for (int y = 0; y < h; ++y) {
      const BYTE *p = a.data() + size_t(y) * w, *q = b.data() + size_t(y) * w;
      if (std::memcmp(p, q, w) == 0) continue;
      int x0 = 0, x1 = w;
      while (p[x0] == q[x0]) ++x0;
      while (p[x1 - 1] == q[x1 - 1]) --x1;
      box = unite(box, {x0, y, x1, y + 1});
    }
    return box;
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
  look_of look() const { return {header_look(*record), rec->fg_color, rec->bg_color, rec->draw_text_flags}; }

  // The coverage held and the glyphs drawn were laid out by the text drawing flags of then: under
  // other flags the same text or glyph lies elsewhere, so they are forgotten.
  void follow_text_flags() {
    if (rec->draw_text_flags == laid_out_by) return;
    laid_out_by = rec->draw_text_flags;
    glyphs.clear(), line.clear(), next_line.clear();
    rendered_once = false;
  }

  // The text's coverage into `coverage`, unless it holds it already.
  void render(const char* text) {
    follow_text_flags();
    if (rendered_once && rendered == text && rendered_by_glyphs_mode == text_drawing.from_glyphs) return;
    rendered = text;
    rendered_by_glyphs_mode = text_drawing.from_glyphs;
    if (text_drawing.from_glyphs && compose_from_glyphs(rendered)) ++text_drawing.composed;
    else render_whole(rendered, coverage), line.clear(), ++text_drawing.drawn_whole;
    rendered_once = true;
  }

  void draw(element_host& g, canvas& target, const pixel_box& clip) override {
    drawn_once = true, drawn_blank = g.blanked(record), drawn_text = buffer.data(), drawn_look = look();
    pixel_box area = intersect(intersect(clip, target.bounds()), extent());
    if (area.empty()) return;
    int x0 = record->position.x, y0 = record->position.y, w = box_size.x;
    auto colour = [](COLORREF c) { return rgba{GetRValue(c), GetGValue(c), GetBValue(c), 255}; };
    if (!(record->image_flags & IMAGE_USE_TRANSPARENCY)) target.clear(area, colour(rec->bg_color));
    if (drawn_blank) return;

    render(drawn_text.c_str());
    rgba foreground = colour(rec->fg_color);
    const bool over_background = !(record->image_flags & IMAGE_USE_TRANSPARENCY);
    if (over_background && (mixed_for[0] != rec->fg_color || mixed_for[1] != rec->bg_color)) {
      // Over the filled box every pixel is the background colour: the blend of each coverage
      // over it, as blend gives it, once.
      mixed_for[0] = rec->fg_color, mixed_for[1] = rec->bg_color;
      for (int c = 0; c < 256; ++c) {
        canvas one(1, 1, colour(rec->bg_color));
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

  // A glyph as DrawText draws it at its place in a text of `length` characters: its coverage in
  // the box of its ink.
  struct glyph {
    pixel_box ink;
    std::vector<BYTE> coverage;
  };

  // The text drawn by DrawText into the surface, white on black: every channel is the coverage.
  // DT_CALCRECT would draw nothing and DT_MODIFYSTRING would write into the module's text, so
  // neither is passed on.
  void render_whole(const std::string& text, std::vector<BYTE>& out) {
    const int w = box_size.x, h = box_size.y;
    std::memset(const_cast<BYTE*>(bits), 0, size_t(w) * h * 4);
    RECT box{0, 0, w, h};
    DrawTextA(dc, text.c_str(), -1, &box, rec->draw_text_flags & ~UINT(DT_CALCRECT | DT_MODIFYSTRING));
    GdiFlush();
    out.resize(size_t(w) * h);
    for (size_t i = 0; i < out.size(); ++i) out[i] = std::max({bits[4 * i], bits[4 * i + 1], bits[4 * i + 2]});
  }

  // A text of N characters of one width is, character by character, what DrawText gives for N
  // characters of that width with spaces everywhere else: the same layout puts the character at
  // the same place, and glyphs are drawn one by one. So each glyph is drawn once for each
  // (length, place, character), and texts are composed from those, if the glyphs' pixels do not
  // overlap. Not for what lays text out otherwise (word breaks, ellipses, tabs, prefixes, other
  // lines, other character widths, bytes outside ASCII): false then, and DrawText draws it.
  bool compose_from_glyphs(const std::string& text) {
    if (!glyphs_of(text, next_line)) return false;
    const size_t w = size_t(box_size.x);
    coverage.assign(w * box_size.y, 0);
    line.clear();
    if (apart(next_line)) {  // no two inks share a pixel: each glyph's rows copied
      for (const glyph* g : next_line) put(g);
      line.swap(next_line);
      return true;
    }
    for (const glyph* g : next_line) {
      if (!g) continue;
      for (int y = g->ink.y0; y < g->ink.y1; ++y)
        for (int x = g->ink.x0; x < g->ink.x1; ++x) {
          BYTE c = g->coverage[size_t(y - g->ink.y0) * (g->ink.x1 - g->ink.x0) + (x - g->ink.x0)];
          BYTE& to = coverage[size_t(y) * w + x];
          if (c && to) return false;  // overlapping glyphs: DrawText knows how they mix
          to |= c;
        }
    }
    return true;
  }

  // The coverage of the text just composed, made that of `text` (as long, its glyphs apart too)
  // by taking out the glyphs that differ and putting in the new ones; the box of the pixels that
  // may have changed. False, and nothing changed, where that cannot be done.
  bool compose_changes(const std::string& text, pixel_box& changed) {
    follow_text_flags();
    if (!text_drawing.from_glyphs || line.size() != text.size() || text.empty() || !glyphs_of(text, next_line) ||
        !apart(next_line))
      return false;
    changed = {};
    const size_t w = size_t(box_size.x);
    for (size_t i = 0; i < line.size(); ++i)
      if (line[i] != next_line[i] && line[i]) {
        const pixel_box& ink = line[i]->ink;
        for (int y = ink.y0; y < ink.y1; ++y) std::fill_n(coverage.data() + size_t(y) * w + ink.x0, ink.x1 - ink.x0, 0);
        changed = unite(changed, ink);
      }
    for (size_t i = 0; i < line.size(); ++i)
      if (line[i] != next_line[i] && next_line[i]) put(next_line[i]), changed = unite(changed, next_line[i]->ink);
    line.swap(next_line);
    rendered = text, rendered_once = true, rendered_by_glyphs_mode = true;
    ++text_drawing.composed;
    return true;
  }

  // Each character's glyph (nullptr for a space), or false for a text not composed from glyphs.
  bool glyphs_of(const std::string& text, std::vector<const glyph*>& out) {
    constexpr UINT plain = DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX |
                           DT_EXTERNALLEADING | DT_INTERNAL | DT_CALCRECT | DT_MODIFYSTRING;
    if (rec->draw_text_flags & ~plain) return false;
    const int space = width_of(' ');
    if (space < 0) return false;
    for (char c : text)
      if (c < ' ' || c > '~' || (c == '&' && !(rec->draw_text_flags & DT_NOPREFIX)) || width_of(c) != space) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
      out.push_back(text[i] == ' ' ? nullptr : glyph_at(text.size(), i, text[i]));
      if (text[i] != ' ' && !out.back()) return false;
    }
    return true;
  }

  // Whether no two glyphs' ink boxes share a pixel.
  static bool apart(const std::vector<const glyph*>& glyphs) {
    for (size_t i = 0; i < glyphs.size(); ++i)
      for (size_t j = i + 1; glyphs[i] && j < glyphs.size(); ++j)
        if (glyphs[j] && !intersect(glyphs[i]->ink, glyphs[j]->ink).empty()) return false;
    return true;
  }

  // A glyph's coverage into `coverage`, where no other ink lies.
  void put(const glyph* g) {
    if (!g) return;
    const int gw = g->ink.x1 - g->ink.x0;
    for (int y = g->ink.y0; y < g->ink.y1; ++y)
      std::copy_n(g->coverage.data() + size_t(y - g->ink.y0) * gw, gw,
                  coverage.data() + size_t(y) * box_size.x + g->ink.x0);
  }

  int width_of(char c) {
    int& w = widths[BYTE(c)];
    if (w == unknown_width && !GetCharWidth32A(dc, BYTE(c), BYTE(c), &w)) w = -1;
    return w;
  }

  static constexpr size_t max_glyphs = 4096;  // a text that is new each time keeps no more
  const glyph* glyph_at(size_t length, size_t place, char c) {
    UINT32 key = UINT32(length) << 16 | UINT32(place) << 8 | BYTE(c);
    auto found = glyphs.find(key);
    if (found != glyphs.end()) return &found->second;
    if (glyphs.size() >= max_glyphs) return nullptr;
    std::string alone(length, ' ');
    alone[place] = c;
    std::vector<BYTE> drawn;
    render_whole(alone, drawn);
    const int w = box_size.x;
    glyph g;
    for (int y = 0; y < box_size.y; ++y)
      for (int x = 0; x < w; ++x)
        if (drawn[size_t(y) * w + x]) g.ink = unite(g.ink, {x, y, x + 1, y + 1});
    for (int y = g.ink.y0; y < g.ink.y1; ++y)
      g.coverage.insert(g.coverage.end(), drawn.begin() + size_t(y) * w + g.ink.x0, drawn.begin() + size_t(y) * w + g.ink.x1);
    return &glyphs.emplace(key, std::move(g)).first->second;
  }

  bool drawn_once = false, drawn_blank = false, rendered_once = false, rendered_by_glyphs_mode = false;
  std::string drawn_text, rendered;  // the text last drawn, and the text `coverage` holds
  look_of drawn_look{};
  UINT32 laid_out_by = rec->draw_text_flags;  // the flags `coverage`, `line` and `glyphs` were made by
  std::vector<BYTE> coverage;        // the text's coverage of each pixel of the box, row by row
  std::vector<BYTE> shown;           // while a new text is compared: the last one's
  // While `coverage` is a text composed from glyphs whose inks lie apart: the glyph at each
  // place (nullptr for a space); empty otherwise.
  std::vector<const glyph*> line, next_line;
  static constexpr int unknown_width = -2;
  int widths[256];  // each character's width in the font, once asked
  std::map<UINT32, glyph> glyphs;
  COLORREF mixed_for[2] = {CLR_INVALID, CLR_INVALID};  // the colours of `mixed`: foreground, background
  rgba mixed[256];

  void kill(element_host&) override { rec->string = nullptr; }
};

// Its callback writes the text buffer, which only the host holds: it is called with a tick.
void sources(ELEMENT_HEADER* e, element_sources& out) {
  auto& r = *reinterpret_cast<ELEMENT_STRING*>(e);
  for (MODULE_VAR& v : r.source_var) out.vars.push_back(&v);
  if (r.update_cb) out.callbacks.push_back({"callback", nullptr, &r.source_var[0], &r});
}

}  // namespace

HFONT string_font(const ELEMENT_STRING& rec) {
  LOGFONTA font{};
  font.lfHeight = std::max(1, rec.box_size.y - 2);  // the cell height: a pixel spare above and below
  font.lfWeight = LONG(rec.font_weight);
  font.lfCharSet = BYTE(rec.font_charset);
  font.lfOutPrecision = OUT_TT_PRECIS;
  font.lfQuality = ANTIALIASED_QUALITY;
  std::memcpy(font.lfFaceName, rec.font_name, sizeof font.lfFaceName);
  font.lfFaceName[sizeof font.lfFaceName - 1] = '\0';
  return CreateFontIndirectA(&font);
}

extern const element_kind string_kind = {
    ELEMENT_TYPE_STRING, "string", sizeof(ELEMENT_STRING), install_as<string_element>, describe_string, sources};

}  // namespace panelhost
