// Bitmaps from a module's resources, behind the panel system's IMAGE record, and their drawing.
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
  // The pixels that are not pure black: runs of them along each row, in row order, and the box
  // around them all. Drawing with transparency copies the runs and nothing else.
  struct run {
    int y, x0, x1;
  };
  std::vector<run> runs;
  pixel_box opaque;
};
std::unique_ptr<loaded_image> load_bitmap(HMODULE module, ID resource_id);

// Draws `image` at (x, y) under the element's image flags; only pixels inside `clip` change.
void draw_image(canvas& target, const loaded_image& image, int x, int y, FLAGS32 image_flags,
                const pixel_box& clip = everywhere);
// The pixels draw_image changes for `image` at (x, y) under these flags.
pixel_box image_extent(const loaded_image& image, int x, int y, FLAGS32 image_flags);

}  // namespace panelhost
