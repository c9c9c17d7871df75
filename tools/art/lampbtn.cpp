// The lamp push-button's bitmaps, from lampbtn.h: a fully transparent background (0x1000), the
// dark lamp (0x2000, nothing visible) and the lit lamp (0x2003), whose rows are stated exactly.
#include <string>

#include "bitmap.h"
#include "drawings.h"
#include "lampbtn/lampbtn.h"

namespace art {

void draw_lampbtn(const std::string& gauges) {
  save_transparent(gauges + "/lampbtn/background.bmp", BUTTON_WIDTH, BUTTON_HEIGHT);
  save_transparent(gauges + "/lampbtn/lamp_dark.bmp", LAMP_WIDTH, LAMP_HEIGHT);

  // The lit lamp: transparent above, then the dark olive edge, the first lit row and the glow.
  const rgb8 edge{LAMP_EDGE_RGB}, first{LAMP_FIRST_RGB}, glow{LAMP_GLOW_RGB};
  std::vector<pixel8> pixels;
  for (int y = 0; y < LAMP_HEIGHT; ++y)
    for (int x = 0; x < LAMP_WIDTH; ++x) {
      if (y < LAMP_DARK_ROWS)
        pixels.push_back({transparent_black, true});
      else
        pixels.push_back({y == LAMP_DARK_ROWS ? edge : y == LAMP_DARK_ROWS + 1 ? first : glow, false});
    }
  write_bmp(gauges + "/lampbtn/lamp_lit.bmp", to_indexed(LAMP_WIDTH, LAMP_HEIGHT, pixels, {edge, first, glow}));
}

}  // namespace art
