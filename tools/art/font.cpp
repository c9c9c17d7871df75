/*
 * Holds the letter shapes as rows of characters and stamps them into a picture pixel by pixel. A
 * glyph's width is the length of its first row, so letters of one font may differ in width.
 * Measuring and drawing walk the text by the same spacing rules, and centring relies on that: it
 * measures first, then draws from the corner it worked out.
 */
#include "font.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace art {

// Each glyph needs as many rows as the font's height, and no row may be shorter than the first,
// because drawing indexes them by those two numbers.
const pixel_font dial_digits{7, 1, 3, {
    {'0', {"+##+", "#..#", "#..#", "#..#", "#..#", "#..#", "+##+"}},
    {'1', {".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'2', {"+##+", "#..#", "...#", "..#+", ".#..", "#...", "####"}},
    {'3', {"###+", "...#", "...#", ".##.", "...#", "...#", "###+"}},
    {'4', {"..#.", ".##.", "#.#.", "#.#.", "####", "..#.", "..#."}},
    {'5', {"####", "#...", "#...", "###+", "...#", "...#", "###+"}},
}};

const pixel_font caps_3x5{5, 1, 3, {
    {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
    {'A', {"+#+", "#.#", "###", "#.#", "#.#"}},
    {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'P', {"##+", "#.#", "##+", "#..", "#.."}},
    {'R', {"##+", "#.#", "##+", "#.#", "#.#"}},
    {'E', {"###", "#..", "##.", "#..", "###"}},
    {'S', {"+##", "#..", "+#+", "..#", "##+"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'G', {"+##+", "#...", "#.##", "#..#", "+##+"}},
}};

const pixel_font caps_5x7{7, 1, 3, {
    {'P', {"####+", "#...#", "#...#", "####+", "#....", "#....", "#...."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "+###+"}},
    {'S', {"+###+", "#...#", "#....", "+###+", "....#", "#...#", "+###+"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'O', {"+###+", "#...#", "#...#", "#...#", "#...#", "#...#", "+###+"}},
    {'N', {"#...#", "##..#", "#+#.#", "#.#+#", "#..##", "#...#", "#...#"}},
    {'A', {"+###+", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'I', {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
}};

const pixel_font caps_rpm{7, 1, 3, {
    {'R', {"###+", "#..#", "#..#", "###+", "#+#.", "#.+#", "#..#"}},
    {'P', {"###+", "#..#", "#..#", "###+", "#...", "#...", "#..."}},
    {'M', {"#...#", "##.##", "#+#+#", "#.#.#", "#...#", "#...#", "#...#"}},
}};

namespace {
// The result refers into the font's own list. Both callers handle spaces themselves, so only other
// characters get here, and one without a glyph throws.
const glyph& find(const pixel_font& font, char ch) {
  for (auto& g : font.glyphs)
    if (g.ch == ch) return g;
  throw std::runtime_error(std::string("no glyph for '") + ch + "'");
}
}  // namespace

int text_width(const pixel_font& font, std::string_view text) {
  int w = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i) w += font.gap;
    // After a letter the gap is already added, so a space comes to font.space in all. "IN HG" in
    // caps_3x5 is 3 + 1 + 4, then 3, then 1 + 3 + 1 + 4: 20 columns.
    w += text[i] == ' ' ? font.space - font.gap : int(std::strlen(find(font, text[i]).rows[0]));
  }
  return w;
}

void draw_text(picture& pic, const pixel_font& font, std::string_view text, int x, int y, colour c,
               double strength) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (i) x += font.gap;
    if (text[i] == ' ') {
      x += font.space - font.gap;
      continue;
    }
    const glyph& g = find(font, text[i]);
    int w = int(std::strlen(g.rows[0]));
    for (int row = 0; row < font.height; ++row)
      for (int col = 0; col < w; ++col) {
        char p = g.rows[row][col];
        double level = p == '#' ? 1.0 : p == '+' ? 0.5 : 0.0;
        // Blending keeps the pixel's coverage: text lies on opaque art.
        int px = x + col, py = y + row;
        // Pixels outside the picture are skipped, so text may run over an edge.
        if (level > 0 && px >= 0 && py >= 0 && px < pic.width() && py < pic.height()) {
          colour& d = pic.at(px, py);
          d = mix(d, c, level * strength);
        }
      }
    x += w;
  }
}

void draw_text_centred(picture& pic, const pixel_font& font, std::string_view text, double cx, double cy,
                       colour c, double strength) {
  int w = text_width(font, text);
  // The outermost of w columns are w - 1 apart. For "IN HG" at (74, 84), x is 74 - 9.5 = 64.5,
  // rounded away from zero to 65, and y is 84 - 2 = 82.
  int x = int(std::lround(cx - (w - 1) / 2.0)), y = int(std::lround(cy - (font.height - 1) / 2.0));
  draw_text(pic, font, text, x, y, c, strength);
}

}  // namespace art
