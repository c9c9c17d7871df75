// A gauge bitmap as the host holds it once loaded, behind the panel system's IMAGE record, and
// its drawing under an element's image flags.
#pragma once

#include <memory>
#include <vector>

#include "gauge_format.h"
#include "util/canvas.h"

namespace panelhost {

struct loaded_image {
  IMAGE record{};     // what the modules see: dim follows the first word
  ID resource_id = 0;
  canvas pixels;      // alpha 0 where the bitmap is pure black
  canvas solid;       // the same with alpha 255 everywhere: drawn without transparency, row by row
  // The pixels that are not pure black: runs of them along each row, in row order, and the box
  // around them all. Drawing with transparency copies the runs and nothing else.
  struct run {
    int y, x0, x1;
  };
  std::vector<run> runs;
  pixel_box opaque;
  // Inside `opaque`, the tallest band of rows that are one run across its whole width (a knob
  // less its rounded corners): drawn with transparency, every pixel of it is opaque.
  pixel_box solid_rows;
};
// The bitmap `resource_id` from its pixels (pure black transparent, alpha 0).
std::unique_ptr<loaded_image> load_image(canvas pixels, ID resource_id);

// Draws `image` at (x, y) under the element's image flags; only pixels inside `clip` change.
void draw_image(canvas& target, const loaded_image& image, int x, int y, FLAGS32 image_flags,
                const pixel_box& clip = everywhere);
// The pixels draw_image changes for `image` at (x, y) under these flags.
pixel_box image_extent(const loaded_image& image, int x, int y, FLAGS32 image_flags);
// A box of pixels draw_image makes opaque for `image` at (x, y) under these flags, whatever lay
// there: all of it drawn without transparency, its solid rows with.
pixel_box image_cover(const loaded_image& image, int x, int y, FLAGS32 image_flags);

}  // namespace panelhost
