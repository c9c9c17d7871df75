// One line of text's coverage in a box, as DrawText lays it out and draws it in a font: how the
// host draws a string element's text.
//
// What it promises. The coverage of a text is, pixel for pixel, what DrawText gives for the whole
// text in the font and the box under the DrawText flags, drawn white on black (each channel is
// the coverage). A text of characters of one width is composed from glyphs DrawText drew once
// each, which gives the same pixels at a fraction of DrawText's cost: a text of N characters of
// one width is, character by character, what DrawText gives for N characters of that width with
// spaces everywhere else (the same layout puts the character at the same place, and glyphs are
// drawn one by one), so each glyph is drawn once for each (length, place, character) and texts
// are composed from those where the glyphs' pixels do not overlap. What lays text out otherwise
// (word breaks, ellipses, tabs, prefixes, other lines, other character widths, bytes outside
// ASCII, overlapping glyphs) is drawn by DrawText whole. The tests compare the two ways
// (text_drawing below) and DrawText.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "util/canvas.h"

namespace panelhost {

// Whether texts are composed from glyphs each drew once (the default) or DrawText draws every
// text whole, and how many texts were drawn either way; the tests compare the two.
struct text_drawing_counts {
  bool from_glyphs = true;
  long composed = 0, drawn_whole = 0;
};
extern text_drawing_counts text_drawing;

class glyph_composer {
 public:
  // A surface of the box's size, drawing in `font` (which the composer holds until its end) by
  // the DrawText flags `flags`. ready() says whether the font and the surface were made.
  glyph_composer(HFONT font, int width, int height, UINT flags);
  ~glyph_composer();
  glyph_composer(const glyph_composer&) = delete;
  glyph_composer& operator=(const glyph_composer&) = delete;
  bool ready() const { return dc_ && dib_ && font_; }

  // The coverage of `text`, laid out by `flags`: a byte a pixel of the box, row by row.
  const std::vector<BYTE>& coverage_of(const std::string& text, UINT flags);
  // The coverage made that of `text`, laid out by `flags`, and the box of the pixels that may
  // differ from the coverage it held before.
  pixel_box change_to(const std::string& text, UINT flags);
  // Whether it holds `text`'s coverage, made the way text_drawing says now.
  bool holds(const std::string& text) const;

 private:
  // A glyph as DrawText draws it at its place in a text of `length` characters: its coverage in
  // the box of its ink.
  struct glyph {
    pixel_box ink;
    std::vector<BYTE> coverage;
  };
  void lay_out_by(UINT flags);
  void render(const std::string& text);
  void render_whole(const std::string& text, std::vector<BYTE>& out);
  bool compose_from_glyphs(const std::string& text);
  bool compose_changes(const std::string& text, pixel_box& changed);
  bool glyphs_of(const std::string& text, std::vector<const glyph*>& out);
  static bool apart(const std::vector<const glyph*>& glyphs);
  void put(const glyph* g);
  int width_of(char c);
  const glyph* glyph_at(size_t length, size_t place, char c);
  static pixel_box differing(const std::vector<BYTE>& a, const std::vector<BYTE>& b, int w);

  const int width_, height_;
  HFONT font_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP dib_ = nullptr;
  const BYTE* bits_ = nullptr;  // the DIB's pixels, top-down, 4 bytes each
  UINT laid_out_by_;            // the flags `coverage_`, `line_` and `glyphs_` were made by
  bool rendered_once_ = false, rendered_by_glyphs_mode_ = false;
  std::string rendered_;             // the text `coverage_` holds
  std::vector<BYTE> coverage_;       // its coverage of each pixel of the box, row by row
  std::vector<BYTE> shown_;          // while a new text is compared: the last one's
  // While `coverage_` is a text composed from glyphs whose inks lie apart: the glyph at each
  // place (nullptr for a space); empty otherwise.
  std::vector<const glyph*> line_, next_line_;
  static constexpr int unknown_width = -2;
  int widths_[256];  // each character's width in the font, once asked
  std::map<UINT32, glyph> glyphs_;
};

}  // namespace panelhost
