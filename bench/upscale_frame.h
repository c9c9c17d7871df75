// The frame the upscaling figures scale, the same in bench.exe and in the native comparison with
// pixman (bench/pixman): 640 x 480 pixels of what a window enlarges, gauge faces (opaque discs
// with antialiased edges) on clear ground above an opaque plate.
#pragma once

#include <cmath>

#include "util/canvas.h"

inline panelhost::canvas upscale_frame() {
  panelhost::canvas frame(640, 480);
  for (int y = 380; y < 480; ++y)
    for (int x = 0; x < 640; ++x) frame.at(x, y) = {uint8_t(40 + y % 7), uint8_t(44 + x % 5), 50, 255};
  const double radius = 72;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 4; ++i) {
      const int cx = 80 + 160 * i, cy = 95 + 190 * j;
      for (int y = cy - 74; y <= cy + 74; ++y)
        for (int x = cx - 74; x <= cx + 74; ++x) {
          double d = std::sqrt(double((x - cx) * (x - cx) + (y - cy) * (y - cy)));
          double cover = std::fmin(1.0, std::fmax(0.0, radius + 0.5 - d));
          if (cover > 0)
            frame.at(x, y) = {uint8_t(20 + (x * 3 + y) % 200), uint8_t(30 + int(d) * 3), uint8_t(200 - (y - cy + 74)),
                              uint8_t(std::lround(cover * 255))};
        }
    }
  return frame;
}
