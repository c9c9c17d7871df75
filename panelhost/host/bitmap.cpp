// Bitmaps from a module's own resources: 8-bit, at most 256 palette entries, uncompressed, pure
// black the transparent colour. The host checks its rules on the header; pe_bitmap decodes.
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
  return image;
}

void draw_image(canvas& target, const loaded_image& image, int x, int y, FLAGS32 image_flags) {
  bool transparent = image_flags & IMAGE_USE_TRANSPARENCY;
  for (int sy = 0; sy < image.pixels.height(); ++sy)
    for (int sx = 0; sx < image.pixels.width(); ++sx) {
      rgba c = image.pixels.at(sx, sy);
      if (c.a == 0 && transparent) continue;
      c.a = 255;
      if (target.inside(x + sx, y + sy)) target.at(x + sx, y + sy) = c;
    }
}

}  // namespace panelhost
