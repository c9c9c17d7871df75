// The panel light switch's bitmaps, from litesw.h: a fully transparent background (0x1000) and
// the rocker off (0x2000) and on (0x2003): a dark grey paddle, PUSH ON on its upper half and
// PANL LITE on its lower half, rocked one way or the other.
#include <string>

#include "bitmap.h"
#include "font.h"
#include "drawings.h"
#include "litesw/litesw.h"

namespace art {
namespace {

const int last_x = SWITCH_WIDTH - 1, last_y = SWITCH_HEIGHT - 1;
const int hinge = SWITCH_HEIGHT / 2;  // row 30, where the two halves of the paddle meet

// Transparent: a one-pixel margin along the top, left and right, and three pixels rounding each
// of the paddle's four corners.
bool transparent(int x, int y) {
  if (x == 0 || x == last_x || y == 0) return true;
  int cx = x <= 2 ? x - 1 : x >= last_x - 2 ? last_x - 1 - x : 9;
  int cy = y <= 2 ? y - 1 : y >= last_y - 1 ? last_y - y : 9;
  return cx + cy <= 1;  // (1, 1), (2, 1), (1, 2) and their mirror images
}

void draw_rocker(const std::string& path, bool on) {
  picture pic(SWITCH_WIDTH, SWITCH_HEIGHT);
  pic.fill(rgb(58, 58, 61));
  pic.each(pic.all(), [&](int x, int y, colour& c) {
    double k = 1;
    bool upper = y < hinge;
    if (!on) {
      // The upper end stands out towards the viewer: its top edge catches the light, its face
      // is tilted up; the lower half is tilted away and sinks into shadow at the bottom.
      if (upper) k = y <= 5 ? 2.5 - 0.28 * (y - 1) : 1.12 - 0.004 * y;
      else k = 0.9 - 0.35 * smoothstep(last_y - 5, last_y, y);
    } else {
      // The upper half is pressed in: dark where it sinks under the surround, then a dim face;
      // the lower end stands out with a light band across it below the legend.
      if (upper) k = y <= 6 ? 0.42 + 0.08 * (y - 1) : 0.9 + 0.003 * (y - 7);
      else if (y >= last_y - 7 && y < last_y) k = 1.55 + 0.16 * (y - (last_y - 7));
      else if (y == last_y) k = 0.7;
      else k = 1.06 - 0.003 * (y - hinge);
    }
    if (y == hinge) k = 0.5;  // the crease between the halves
    if (y == hinge + 1) k *= 1.15;
    // The paddle's sides: the left in shadow, the right lit.
    if (x == 1) k *= 0.6;
    if (x == 2) k *= 0.85;
    if (x == last_x - 2) k *= 1.1;
    if (x == last_x - 1) k *= 0.8;
    double grain = 1 + 0.05 * (random01(x, y, on ? 51 : 52) - 0.5) + 0.04 * (value_noise(x, y, 4, 53) - 0.5);
    c = c * (k * grain);
  });
  // Darker pixels beside the transparent corners, so the corners read as rounded.
  for (int x : {2, last_x - 2})
    for (int y : {2, last_y - 1}) pic.at(x, y) = pic.at(x, y) * 0.7;
  for (int x : {1, 3, last_x - 1, last_x - 3})
    for (int y : {1, 3, last_y - 2, last_y}) {
      bool beside = (x == 1 || x == last_x - 1) ? (y == 3 || y == last_y - 2) : (y == 1 || y == last_y);
      if (beside) pic.at(x, y) = pic.at(x, y) * 0.8;
    }

  const colour dim = grey(150), bright = rgb(238, 238, 232), soft = grey(200);
  const double cx = (SWITCH_WIDTH - 1) / 2.0;
  colour push_on = on ? bright : dim, panl_lite = on ? soft : bright;
  draw_text_centred(pic, caps_5x7, "PUSH", cx, 11, push_on);
  draw_text_centred(pic, caps_5x7, "ON", cx, 20, push_on);
  draw_text_centred(pic, caps_5x7, "PANL", cx, 38, panl_lite);
  draw_text_centred(pic, caps_5x7, "LITE", cx, 47, panl_lite);

  for (int y = 0; y < SWITCH_HEIGHT; ++y)
    for (int x = 0; x < SWITCH_WIDTH; ++x)
      if (transparent(x, y)) pic.alpha(x, y) = 0;
  save(path, pic, grey(58));
}

}  // namespace

void draw_litesw(const std::string& gauges) {
  save_transparent(gauges + "/litesw/background.bmp", SWITCH_WIDTH, SWITCH_HEIGHT);
  draw_rocker(gauges + "/litesw/rocker_off.bmp", false);
  draw_rocker(gauges + "/litesw/rocker_on.bmp", true);
}

}  // namespace art
