// The glyph composer (pixels/glyph_composer.h says what it promises).
#include "pixels/glyph_composer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace panelhost {

text_drawing_counts text_drawing;

glyph_composer::glyph_composer(HFONT font, int width, int height, UINT flags)
    : width_(width), height_(height), font_(font), laid_out_by_(flags) {
  dc_ = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
  void* pixels = nullptr;
  dib_ = dc_ ? CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &pixels, nullptr, 0) : nullptr;
  if (!ready()) return;
  bits_ = static_cast<const BYTE*>(pixels);
  SelectObject(dc_, dib_);
  SelectObject(dc_, font_);
  SetTextColor(dc_, RGB(255, 255, 255));  // white on black: every channel is the coverage
  SetBkMode(dc_, TRANSPARENT);
  std::fill(std::begin(widths_), std::end(widths_), unknown_width);
}

glyph_composer::~glyph_composer() {
  if (dc_) DeleteDC(dc_);
  if (dib_) DeleteObject(dib_);
  if (font_) DeleteObject(font_);
}

const std::vector<BYTE>& glyph_composer::coverage_of(const std::string& text, UINT flags) {
  lay_out_by(flags);
  render(text);
  return coverage_;
}

pixel_box glyph_composer::change_to(const std::string& text, UINT flags) {
  lay_out_by(flags);
  pixel_box differs;
  if (compose_changes(text, differs)) return differs;
  std::swap(coverage_, shown_);  // the coverage held last, to compare with
  render(text);
  return differing(shown_, coverage_, width_);
}

bool glyph_composer::holds(const std::string& text) const {
  return rendered_once_ && rendered_ == text && rendered_by_glyphs_mode_ == text_drawing.from_glyphs;
}

// The coverage held and the glyphs drawn were laid out by the flags of then: under other flags
// the same text or glyph lies elsewhere, so they are forgotten.
void glyph_composer::lay_out_by(UINT flags) {
  if (flags == laid_out_by_) return;
  laid_out_by_ = flags;
  glyphs_.clear(), line_.clear(), next_line_.clear();
  rendered_once_ = false;
}

// The text's coverage into `coverage_`, unless it holds it already.
void glyph_composer::render(const std::string& text) {
  if (holds(text)) return;
  rendered_ = text;
  rendered_by_glyphs_mode_ = text_drawing.from_glyphs;
  if (text_drawing.from_glyphs && compose_from_glyphs(rendered_)) ++text_drawing.composed;
  else render_whole(rendered_, coverage_), line_.clear(), ++text_drawing.drawn_whole;
  rendered_once_ = true;
}

// The text drawn by DrawText into the surface, white on black: every channel is the coverage.
// DT_CALCRECT would draw nothing and DT_MODIFYSTRING would write into the text, so neither is
// passed on.
void glyph_composer::render_whole(const std::string& text, std::vector<BYTE>& out) {
  std::memset(const_cast<BYTE*>(bits_), 0, size_t(width_) * height_ * 4);
  RECT box{0, 0, width_, height_};
  DrawTextA(dc_, text.c_str(), -1, &box, laid_out_by_ & ~UINT(DT_CALCRECT | DT_MODIFYSTRING));
  GdiFlush();
  out.resize(size_t(width_) * height_);
  for (size_t i = 0; i < out.size(); ++i) out[i] = std::max({bits_[4 * i], bits_[4 * i + 1], bits_[4 * i + 2]});
}

// Each glyph's coverage put in its place, if no two glyphs' pixels overlap; false, and DrawText
// draws it, for a text not composed from glyphs.
bool glyph_composer::compose_from_glyphs(const std::string& text) {
  if (!glyphs_of(text, next_line_)) return false;
  const size_t w = size_t(width_);
  coverage_.assign(w * height_, 0);
  line_.clear();
  if (apart(next_line_)) {  // no two inks share a pixel: each glyph's rows copied
    for (const glyph* g : next_line_) put(g);
    line_.swap(next_line_);
    return true;
  }
  for (const glyph* g : next_line_) {
    if (!g) continue;
    for (int y = g->ink.y0; y < g->ink.y1; ++y)
      for (int x = g->ink.x0; x < g->ink.x1; ++x) {
        BYTE c = g->coverage[size_t(y - g->ink.y0) * (g->ink.x1 - g->ink.x0) + (x - g->ink.x0)];
        BYTE& to = coverage_[size_t(y) * w + x];
        if (c && to) return false;  // overlapping glyphs: DrawText knows how they mix
        to |= c;
      }
  }
  return true;
}

// The coverage of the text just composed, made that of `text` (as long, its glyphs apart too) by
// taking out the glyphs that differ and putting in the new ones; the box of the pixels that may
// have changed. False, and nothing changed, where that cannot be done.
bool glyph_composer::compose_changes(const std::string& text, pixel_box& changed) {
  if (!text_drawing.from_glyphs || line_.size() != text.size() || text.empty() || !glyphs_of(text, next_line_) ||
      !apart(next_line_))
    return false;
  changed = {};
  const size_t w = size_t(width_);
  for (size_t i = 0; i < line_.size(); ++i)
    if (line_[i] != next_line_[i] && line_[i]) {
      const pixel_box& ink = line_[i]->ink;
      for (int y = ink.y0; y < ink.y1; ++y) std::fill_n(coverage_.data() + size_t(y) * w + ink.x0, ink.x1 - ink.x0, 0);
      changed = unite(changed, ink);
    }
  for (size_t i = 0; i < line_.size(); ++i)
    if (line_[i] != next_line_[i] && next_line_[i]) put(next_line_[i]), changed = unite(changed, next_line_[i]->ink);
  line_.swap(next_line_);
  rendered_ = text, rendered_once_ = true, rendered_by_glyphs_mode_ = true;
  ++text_drawing.composed;
  return true;
}

// Each character's glyph (nullptr for a space), or false for a text not composed from glyphs.
bool glyph_composer::glyphs_of(const std::string& text, std::vector<const glyph*>& out) {
  constexpr UINT plain = DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX |
                         DT_EXTERNALLEADING | DT_INTERNAL | DT_CALCRECT | DT_MODIFYSTRING;
  if (laid_out_by_ & ~plain) return false;
  const int space = width_of(' ');
  if (space < 0) return false;
  for (char c : text)
    if (c < ' ' || c > '~' || (c == '&' && !(laid_out_by_ & DT_NOPREFIX)) || width_of(c) != space) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i] == ' ' ? nullptr : glyph_at(text.size(), i, text[i]));
    if (text[i] != ' ' && !out.back()) return false;
  }
  return true;
}

// Whether no two glyphs' ink boxes share a pixel.
bool glyph_composer::apart(const std::vector<const glyph*>& glyphs) {
  for (size_t i = 0; i < glyphs.size(); ++i)
    for (size_t j = i + 1; glyphs[i] && j < glyphs.size(); ++j)
      if (glyphs[j] && !intersect(glyphs[i]->ink, glyphs[j]->ink).empty()) return false;
  return true;
}

// A glyph's coverage into `coverage_`, where no other ink lies.
void glyph_composer::put(const glyph* g) {
  if (!g) return;
  const int gw = g->ink.x1 - g->ink.x0;
  for (int y = g->ink.y0; y < g->ink.y1; ++y)
    std::copy_n(g->coverage.data() + size_t(y - g->ink.y0) * gw, gw, coverage_.data() + size_t(y) * width_ + g->ink.x0);
}

int glyph_composer::width_of(char c) {
  int& w = widths_[BYTE(c)];
  if (w == unknown_width && !GetCharWidth32A(dc_, BYTE(c), BYTE(c), &w)) w = -1;
  return w;
}

const glyph_composer::glyph* glyph_composer::glyph_at(size_t length, size_t place, char c) {
  constexpr size_t max_glyphs = 4096;  // a text that is new each time keeps no more
  UINT32 key = UINT32(length) << 16 | UINT32(place) << 8 | BYTE(c);
  auto found = glyphs_.find(key);
  if (found != glyphs_.end()) return &found->second;
  if (glyphs_.size() >= max_glyphs) return nullptr;
  std::string alone(length, ' ');
  alone[place] = c;
  std::vector<BYTE> drawn;
  render_whole(alone, drawn);
  const int w = width_;
  glyph g;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < w; ++x)
      if (drawn[size_t(y) * w + x]) g.ink = unite(g.ink, {x, y, x + 1, y + 1});
  for (int y = g.ink.y0; y < g.ink.y1; ++y)
    g.coverage.insert(g.coverage.end(), drawn.begin() + size_t(y) * w + g.ink.x0, drawn.begin() + size_t(y) * w + g.ink.x1);
  return &glyphs_.emplace(key, std::move(g)).first->second;
}

// The box of the bytes where two coverages of rows `w` wide differ (all of it if their sizes do).
pixel_box glyph_composer::differing(const std::vector<BYTE>& a, const std::vector<BYTE>& b, int w) {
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

}  // namespace panelhost
