// Bitmaps from a module's own resources: 8-bit, at most 256 palette entries, uncompressed, pure
// black the transparent colour. The host checks its rules on the header; pe_bitmap decodes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/bitmap.h"

#include "inspect/pe_file.h"
#include "util/errors.h"
#include "util/text.h"

namespace panelhost {

namespace {

// The host's rules for a gauge bitmap, on its header; its size.
PIXPOINT check_header(const BYTE* bytes, DWORD size, const std::string& what) {
  BITMAPINFOHEADER info;
  std::memcpy(&info, bytes, sizeof info);
  if (info.biSize < sizeof(BITMAPINFOHEADER) || info.biSize > size)
    throw host_error(what + " has no valid bitmap header");
  if (info.biBitCount != 8)
    throw host_error(what + " has " + std::to_string(info.biBitCount) +
                     " bits per pixel; gauge bitmaps have 8 and a palette");
  if (info.biCompression != BI_RGB) throw host_error(what + " is compressed");
  // 64-bit: negating the most negative 32-bit height overflowed (undefined behaviour).
  std::int64_t width = info.biWidth, height = info.biHeight < 0 ? -std::int64_t(info.biHeight) : info.biHeight;
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
    throw host_error(what + " has an unusable size " + std::to_string(info.biWidth) + " x " +
                     std::to_string(info.biHeight));
  size_t colours = info.biClrUsed ? info.biClrUsed : 256;
  if (colours > 256) throw host_error(what + " has more than 256 palette entries");
  size_t stride = (size_t(width) + 3) & ~size_t(3);
  size_t needed = info.biSize + colours * 4 + stride * height;
  if (needed > size) throw host_error(what + " is truncated");
  return {SINT32(width), SINT32(height)};

}

}  // namespace

std::unique_ptr<loaded_image> load_bitmap(HMODULE module, ID resource_id) {
  std::string what = "bitmap " + hex(UINT32(resource_id));
  // Resource ids are 16-bit: a larger one would silently name another bitmap.
  if (resource_id < 1 || resource_id > 0xFFFF) throw host_error(what + " is not a resource id (1 to 0xFFFF)");
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resource_id), MAKEINTRESOURCEA(2));
  if (!found) throw host_error(what + " is not among the module's resources");
  DWORD size = SizeofResource(module, found);
  HGLOBAL data = LoadResource(module, found);
  const BYTE* bytes = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
  if (!bytes || size < sizeof(BITMAPINFOHEADER)) throw host_error(what + " is truncated");

  PIXPOINT dim = check_header(bytes, size, what);
  long width = dim.x, height = dim.y;

  // The host's rules are met; the pixels come from the one bitmap decoder.
  pe_bitmap bitmap;
  try {
    bitmap = pe_bitmap::parse(std::vector<std::uint8_t>(bytes, bytes + size));
  } catch (const pe_error& e) {
    throw host_error(what + ": " + e.what());
  }
  auto image = std::make_unique<loaded_image>();
  image->resource_id = resource_id;
  image->record.dim = {SINT32(width), SINT32(height)};
  image->pixels = canvas(int(width), int(height));
  for (int y = 0; y < int(height); ++y)
    for (int x = 0; x < int(width); ++x) {
      pe_rgb c = bitmap.pixel(x, y);
      bool black = c == pe_rgb{};
      image->pixels.at(x, y) = {c.r, c.g, c.b, uint8_t(black ? 0 : 255)};
    }
  image->solid = image->pixels;
  for (int y = 0; y < int(height); ++y)
    for (int x = 0; x < int(width); ++x) image->solid.at(x, y).a = 255;
  for (int y = 0; y < int(height); ++y) {
    const rgba* row = image->pixels.row(y);
    for (int x = 0; x < int(width);) {
      if (!row[x].a) {
        ++x;
        continue;
      }
      int x0 = x;
      while (x < int(width) && row[x].a) ++x;
      image->runs.push_back({y, x0, x});
      image->opaque = unite(image->opaque, {x0, y, x, y + 1});
    }
  }
  const pixel_box& o = image->opaque;
  pixel_box band;  // the rows so far, consecutive, each one run across the whole of `opaque`
  for (const loaded_image::run& r : image->runs) {
    if (r.x0 != o.x0 || r.x1 != o.x1) {
      band = {};
      continue;
    }
    band = {o.x0, band.empty() || band.y1 != r.y ? r.y : band.y0, o.x1, r.y + 1};
    if (band.y1 - band.y0 > image->solid_rows.y1 - image->solid_rows.y0) image->solid_rows = band;
  }
  return image;
}

pixel_box image_extent(const loaded_image& image, int x, int y, FLAGS32 image_flags) {
  pixel_box b = image_flags & IMAGE_USE_TRANSPARENCY ? image.opaque : image.pixels.bounds();
  return b.empty() ? b : pixel_box{b.x0 + x, b.y0 + y, b.x1 + x, b.y1 + y};
}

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
      if (ty >= area.y1) break;
      int x0 = std::max(r.x0 + x, area.x0), x1 = std::min(r.x1 + x, area.x1);
      if (x0 < x1) copy_pixels(target.row(ty) + x0, image.pixels.row(r.y) + (x0 - x), size_t(x1 - x0));
    }
    return;
  }
  for (int ty = area.y0; ty < area.y1; ++ty)  // every pixel, pure black as opaque black
    copy_pixels(target.row(ty) + area.x0, image.solid.row(ty - y) + (area.x0 - x), size_t(area.x1 - area.x0));
}

}  // namespace panelhost
