// A loaded gauge bitmap: its pixels, the same opaque everywhere, the runs of its drawn pixels, and
// its drawing, copied run by run.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pixels/loaded_image.h"

namespace panelhost {

// Prepares a bitmap for drawing at any offset and clip. load_image derives from the pixels an
// opaque copy, the runs of pixels with nonzero alpha, their bounding box and the tallest block of
// full rows; the other functions rely on these. With IMAGE_USE_TRANSPARENCY, drawing copies the
// runs, otherwise the opaque copy.
std::unique_ptr<loaded_image> load_image(canvas pixels, ID resource_id) {
  const int width = pixels.width(), height = pixels.height();
  auto image = std::make_unique<loaded_image>();
  image->resource_id = resource_id;
  image->record.dim = {SINT32(width), SINT32(height)};
  image->pixels = std::move(pixels);
  image->solid = image->pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image->solid.at(x, y).a = 255;
  for (int y = 0; y < height; ++y) {
    const rgba* row = image->pixels.row(y);
    for (int x = 0; x < width;) {
      if (!row[x].a) {
        ++x;
        continue;
      }
      // The run is half open: drawn pixels 3, 4 and 5 give x0 3 and x 6.
      int x0 = x;
      while (x < width && row[x].a) ++x;
      image->runs.push_back({y, x0, x});
      image->opaque = unite(image->opaque, {x0, y, x, y + 1});
    }
  }
  const pixel_box& o = image->opaque;
  pixel_box band;  // the rows so far, consecutive, each one run across the whole of `opaque`
  for (const loaded_image::run& r : image->runs) {
    // A row with a gap or a short run breaks the band.
    if (r.x0 != o.x0 || r.x1 != o.x1) {
      band = {};
      continue;
    }
    band = {o.x0, band.empty() || band.y1 != r.y ? r.y : band.y0, o.x1, r.y + 1};
    // Strictly taller, so the first of equal bands stays: full rows 2 to 4 and 6 to 8 give y0 2,
    // y1 5.
    if (band.y1 - band.y0 > image->solid_rows.y1 - image->solid_rows.y0) image->solid_rows = band;
  }
  return image;
}

pixel_box image_extent(const loaded_image& image, int x, int y, FLAGS32 image_flags) {
  pixel_box b = image_flags & IMAGE_USE_TRANSPARENCY ? image.opaque : image.pixels.bounds();
  return b.empty() ? b : pixel_box{b.x0 + x, b.y0 + y, b.x1 + x, b.y1 + y};
}

// The box in which draw_image writes every pixel, before clipping; image_extent may also hold
// gaps.
pixel_box image_cover(const loaded_image& image, int x, int y, FLAGS32 image_flags) {
  pixel_box b = image_flags & IMAGE_USE_TRANSPARENCY ? image.solid_rows : image.pixels.bounds();
  return b.empty() ? b : pixel_box{b.x0 + x, b.y0 + y, b.x1 + x, b.y1 + y};
}

void draw_image(canvas& target, const loaded_image& image, int x, int y, FLAGS32 image_flags, const pixel_box& clip) {
  pixel_box area = intersect(intersect(clip, target.bounds()), image_extent(image, x, y, image_flags));
  if (area.empty()) return;
  if (image_flags & IMAGE_USE_TRANSPARENCY) {  // the runs, which hold alpha 255 already
    for (const loaded_image::run& r : image.runs) {
      int ty = r.y + y;
      if (ty < area.y0) continue;
      // Runs were stored top to bottom, so none further down can be inside.
      if (ty >= area.y1) break;
      int x0 = std::max(r.x0 + x, area.x0), x1 = std::min(r.x1 + x, area.x1);
      // Subtracting x turns the clipped target column back into the image's own.
      if (x0 < x1) copy_pixels(target.row(ty) + x0, image.pixels.row(r.y) + (x0 - x), size_t(x1 - x0));
    }
    return;
  }
  for (int ty = area.y0; ty < area.y1; ++ty)  // every pixel, pure black as opaque black
    copy_pixels(target.row(ty) + area.x0, image.solid.row(ty - y) + (area.x0 - x), size_t(area.x1 - area.x0));
}

}  // namespace panelhost
