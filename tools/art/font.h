// Hand-drawn pixel capitals and digits for the tiny legends: at 5 to 7 pixels tall, designed
// pixels read better than scaled outlines. '#' is a full pixel, '+' a half-covered one (the
// glyph's own anti-aliasing on curves), '.' empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "raster.h"

namespace art {

struct glyph {
  char ch;
  std::vector<const char*> rows;
};

struct pixel_font {
  int height;
  int gap;    // empty columns between letters
  int space;  // width of ' '
  std::vector<glyph> glyphs;
};

extern const pixel_font dial_digits;  // 4 x 7 digits of the dial's numerals
extern const pixel_font caps_3x5;     // the dial's legend
extern const pixel_font caps_5x7;     // the rocker's legend
extern const pixel_font caps_rpm;     // R and P 4 wide, M 5: RPM is 15 x 7

int text_width(const pixel_font& font, std::string_view text);
// Draws `text` with its top-left corner at pixel (x, y), in `c` at `strength` (0..1).
void draw_text(picture& pic, const pixel_font& font, std::string_view text, int x, int y, colour c,
               double strength = 1);
// Centred on (cx, cy): the top-left corner is rounded to whole pixels.
void draw_text_centred(picture& pic, const pixel_font& font, std::string_view text, double cx, double cy,
                       colour c, double strength = 1);

}  // namespace art
