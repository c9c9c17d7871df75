/*
 * Draws seeded random strokes one at a time into a blank mask picture, then uses each mask's
 * coverage to lighten or darken the target's colours.
 */
#include "raster.h"

namespace art {

void scratches(picture& pic, box area, int count, double amount, uint64_t seed, double min_length,
               double max_length) {
  sequence s(seed);
  for (int i = 0; i < count; ++i) {
    // Six draws per scratch, in this order; adding or reordering one changes the whole pattern for
    // a given seed.
    vec2 a{s.uniform(area.x0, area.x1), s.uniform(area.y0, area.y1)};
    double len = s.uniform(min_length, max_length), angle = s.uniform(0, 360);
    double width = s.uniform(0.35, 0.7), strength = s.uniform(0.4, 1.0) * amount;
    vec2 b = a + direction(angle) * len;
    box around{int(std::min(a.x, b.x)) - 1, int(std::min(a.y, b.y)) - 1, int(std::max(a.x, b.x)) + 1,
               int(std::max(a.y, b.y)) + 1};
    // A scratch only changes pixels already painted; it never adds coverage.
    picture mark(pic.width(), pic.height());
    mark.paint(around, stroke(a, b, width), grey(255));
    pic.each(around, [&](int x, int y, colour& c) {
      double k = mark.alpha(x, y) * std::fabs(strength);
      // At k = 1, grey 100 becomes 154.25 when lightening, 60 when darkening.
      if (k > 0) c = mix(c, strength > 0 ? c * 1.0 + grey(255 - (c.r + c.g + c.b) / 3) * 0.35 : c * 0.6, k);
    });
  }
}

}  // namespace art
