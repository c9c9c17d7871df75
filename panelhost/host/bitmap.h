// Bitmaps from a module's resources, behind the panel system's IMAGE record, and their drawing.
#pragma once

#include <memory>

#include "gauge_format.h"
#include "util/canvas.h"

namespace panelhost {

struct loaded_image {
  IMAGE record{};     // what the modules see: dim follows the first word
  ID resource_id = 0;
  canvas pixels;      // alpha 0 where the bitmap is pure black
};
std::unique_ptr<loaded_image> load_bitmap(HMODULE module, ID resource_id);

// Draws `image` at (x, y) under the element's image flags.
void draw_image(canvas& target, const loaded_image& image, int x, int y, FLAGS32 image_flags);

}  // namespace panelhost
