// The engine speed readout's plate (0x1000), from tachread.h: a worn dark grey plate with a
// recessed window around the text box, RPM below it and a cross-head screw in the lower left.
#include <string>

#include "bitmap.h"
#include "font.h"
#include "drawings.h"
#include "parts.h"
#include "tachread/tachread.h"

namespace art {
namespace {

// Transparent: the leftmost column, the bottom row, and the three pixels that round the lower
// left corner of the plate.
bool transparent(int x, int y) {
  const int bottom = PLATE_HEIGHT - 1;
  return x == 0 || y == bottom || (x == 1 && y == bottom - 1) || (x == 2 && y == bottom - 1) ||
         (x == 1 && y == bottom - 2);
}

const int right = PLATE_WIDTH - 1, bottom = PLATE_HEIGHT - 2;  // the plate's last opaque column and row

// The plate: painted dark grey, mottled and worn lighter towards its edges and corners; its edges
// lit along the top and right, in shadow along the left and the bottom.
void paint_plate(picture& pic, colour paint) {
  pic.fill(paint);
  pic.each(pic.all(), [&](int x, int y, colour& c) {
    double mottle = value_noise(x, y, 5, 31) - 0.5, grain = random01(x, y, 32) - 0.5;
    double edge = std::min({x - 1, right - x, y, bottom - y});
    double worn = smoothstep(3.5, 0.0, edge) * smoothstep(0.45, 0.8, value_noise(x, y, 2.5, 33));
    c = c * (1 + 0.10 * mottle + 0.06 * grain);
    c = mix(c, rgb(104, 104, 104) * (1 + 0.1 * grain), 0.55 * worn);
  });
  scratches(pic, {2, 1, right - 1, bottom - 1}, 14, 0.12, 34, 3, 11);

  pic.each(pic.all(), [&](int x, int y, colour& c) {
    if (y == 0 || x == right) c = c * 1.28;
    if (x == 1 || y == bottom) c = c * 0.62;
    if (x == 2 || y == bottom - 1) c = c * 0.86;
  });
  // The rounded lower left corner: the pixels beside the transparent ones darken into it.
  pic.at(2, bottom - 1) = pic.at(2, bottom - 1) * 0.7;
  pic.at(3, bottom) = pic.at(3, bottom) * 0.8;
  pic.at(1, bottom - 3) = pic.at(1, bottom - 3) * 0.8;
}

// The window's frame: dark, its left and bottom sides (the walls facing the light) a little
// lighter than its top and right sides; just outside it the plate's lip, a fine highlight under
// the window and left of it.
void paint_frame(picture& pic) {
  for (int y = FRAME_TOP; y <= FRAME_BOTTOM; ++y)
    for (int x = FRAME_LEFT; x <= FRAME_RIGHT; ++x) {
      bool in_field = x >= FIELD_LEFT && x <= FIELD_RIGHT && y >= FIELD_TOP && y <= FIELD_BOTTOM;
      if (in_field) continue;
      double v = 26;
      if (x < FIELD_LEFT) v = x == FRAME_LEFT ? 22 : 30 + 3 * (x - FRAME_LEFT - 1);
      if (x > FIELD_RIGHT) v = x == FRAME_RIGHT ? 17 : 21;
      if (y == FRAME_TOP) v = 18;
      if (y == FRAME_BOTTOM) v = x > FIELD_RIGHT ? 22 : 34;
      pic.at(x, y) = grey(v * (1 + 0.06 * (random01(x, y, 35) - 0.5)));
    }
  for (int x = FRAME_LEFT; x <= FRAME_RIGHT + 1; ++x) pic.at(x, FRAME_BOTTOM + 1) = pic.at(x, FRAME_BOTTOM + 1) * 1.25;
  for (int y = FRAME_TOP - 1; y <= FRAME_BOTTOM; ++y) pic.at(FRAME_RIGHT + 1, y) = pic.at(FRAME_RIGHT + 1, y) * 1.2;
  for (int x = FRAME_LEFT - 1; x <= FRAME_RIGHT; ++x) pic.at(x, FRAME_TOP - 1) = pic.at(x, FRAME_TOP - 1) * 0.75;
  for (int y = FRAME_TOP; y <= FRAME_BOTTOM + 1; ++y) pic.at(FRAME_LEFT - 1, y) = pic.at(FRAME_LEFT - 1, y) * 0.8;
}

// The field: a fine checkerboard of two near-blacks, shaded by the walls along its top and right,
// with the faintest sheen of the glass over its lower left.
void paint_field(picture& pic) {
  for (int y = FIELD_TOP; y <= FIELD_BOTTOM; ++y)
    for (int x = FIELD_LEFT; x <= FIELD_RIGHT; ++x) {
      double v = (x + y) % 2 ? 23 : 13;
      double shade = 1 - 0.28 * smoothstep(3.0, 0.0, y - FIELD_TOP) - 0.18 * smoothstep(2.0, 0.0, FIELD_RIGHT - x);
      double sheen = 1 + 0.10 * smoothstep(14, 0, std::abs((x - FIELD_LEFT) - (FIELD_BOTTOM - y) * 0.9 - 6));
      pic.at(x, y) = rgb(v, v, v * 1.1) * (shade * sheen);
    }
}

// RPM in small white capitals, the paint a little worn; the cross-head screw in the lower left,
// with its shadow on the plate.
void paint_label_and_screw(picture& pic) {
  draw_text(pic, caps_rpm, "RPM", LABEL_LEFT, LABEL_TOP, rgb(232, 232, 226));
  pic.each({LABEL_LEFT, LABEL_TOP, LABEL_RIGHT, LABEL_BOTTOM}, [&](int x, int y, colour& c) {
    c = c * (1 - 0.12 * random01(x, y, 36));
  });
  const vec2 screw_at{8, 55};
  pic.paint(bounds(screw_at, 6), disc(screw_at + vec2{-0.7, 0.8}, 4.6), rgb(20, 20, 21), 0.55);
  screw(pic, screw_at, 4.3, 0, true);
}

}  // namespace

void draw_tachread(const std::string& gauges) {
  picture pic(PLATE_WIDTH, PLATE_HEIGHT);
  const colour paint = rgb(64, 64, 66);
  paint_plate(pic, paint);
  paint_frame(pic);
  paint_field(pic);
  paint_label_and_screw(pic);
  for (int y = 0; y < PLATE_HEIGHT; ++y)
    for (int x = 0; x < PLATE_WIDTH; ++x)
      if (transparent(x, y)) pic.alpha(x, y) = 0;
  save(gauges + "/tachread/background.bmp", pic, paint);
}

}  // namespace art
