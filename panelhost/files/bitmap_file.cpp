// The one bitmap reader: the header, the rules of a gauge bitmap and of a background, and our own
// decoder of palette indexes (stb_image's part is in stb_bitmap.cpp).
#include "files/bitmap_file.h"

#include <climits>
#include <cstdlib>

#include "files/stb_bitmap.h"
#include "util/errors.h"
#include "util/text.h"

namespace {

// Little-endian fields of a header; a byte beyond the end reads 0.
std::uint32_t field(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n && at + i < bytes.size(); ++i) v |= std::uint32_t(bytes[at + i]) << (8 * i);
  return v;
}

[[noreturn]] void fail(const std::string& what) { throw pe_error(what); }

// Every read of the decoder checked against the end, named as the module file reader names them.
void need(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t length, const std::string& what) {
  if (at > bytes.size() || length > bytes.size() - at)
    fail(what + ": " + std::to_string(length) + " bytes at offset " + panelhost::hex(at) + " beyond the end (" +
         std::to_string(bytes.size()) + " bytes)");
}

}  // namespace

bitmap_header bitmap_header::read(std::span<const std::uint8_t> dib) {
  bitmap_header h;
  h.size = field(dib, 0, 4);
  if (h.core()) {  // the old core header: 16-bit sizes, no compression
    h.width = field(dib, 4, 2), h.height = field(dib, 6, 2), h.bits_per_pixel = std::uint16_t(field(dib, 10, 2));
  } else {
    h.width = std::int32_t(field(dib, 4, 4)), h.height = std::int32_t(field(dib, 8, 4));
    h.bits_per_pixel = std::uint16_t(field(dib, 14, 2)), h.compression = field(dib, 16, 4);
    h.colours_used = field(dib, 32, 4);
  }
  h.complete = dib.size() >= 4 && h.known() && h.size <= dib.size();
  return h;
}

std::uint64_t bitmap_header::stride() const {
  return (std::uint64_t(std::abs(width)) * bits_per_pixel + 31) / 32 * 4;
}

std::uint64_t bitmap_header::colours() const {
  if (!core() && colours_used) return colours_used;
  return bits_per_pixel <= 8 ? std::uint64_t(1) << bits_per_pixel : 0;
}

std::uint64_t bitmap_header::palette_at() const {
  if (size == 40 && compression == 3) return size + 12;  // three colour masks
  if (size == 40 && compression == 6) return size + 16;  // four colour masks
  return size;
}

pe_bitmap pe_bitmap::parse(const std::vector<std::uint8_t>& dib) {
  const std::string w = "bitmap header";
  need(dib, 0, 4, w);
  const bitmap_header h = bitmap_header::read(dib);
  if (h.core()) {
    need(dib, 4, 4, w), need(dib, 10, 2, w);
  } else if (h.size >= 40) {
    need(dib, 0, h.size, w);
  } else {
    fail(w + ": unknown header size " + std::to_string(h.size));
  }
  pe_bitmap bm;
  bm.width = std::int32_t(h.width), bm.bits_per_pixel = h.bits_per_pixel, bm.compression = h.compression;
  if (bm.width <= 0 || h.height == 0) fail(w + ": size " + std::to_string(bm.width) + " x " + std::to_string(h.height));
  if (h.height < -std::int64_t{INT32_MAX}) fail(w + ": height " + std::to_string(h.height));
  bm.top_down = h.height < 0;
  bm.height = std::int32_t(h.rows());

  const std::uint64_t colours = h.colours(), entry = h.palette_entry(), palette_at = h.palette_at();
  need(dib, palette_at, colours * entry, "bitmap palette of " + std::to_string(colours) + " colours");
  for (std::uint64_t i = 0; i < colours; ++i) {
    const std::uint8_t* c = &dib[palette_at + entry * i];
    bm.palette.push_back({c[2], c[1], c[0]});
  }
  if (bm.bits_per_pixel != 8 || bm.compression != 0) return bm;
  const std::uint64_t bits = palette_at + colours * entry, stride = h.stride();
  need(dib, bits, stride * std::uint32_t(bm.height), "bitmap pixels");
  bm.indexes.reserve(std::uint64_t{std::uint32_t(bm.width)} * bm.height);
  for (std::int32_t y = 0; y < bm.height; ++y) {
    std::uint64_t row = bits + stride * (bm.top_down ? y : bm.height - 1 - y);
    for (std::int32_t x = 0; x < bm.width; ++x) {
      std::uint8_t i = dib[row + x];
      if (i >= bm.palette.size())
        fail("bitmap pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") has colour " + std::to_string(i) +
             " beyond the " + std::to_string(bm.palette.size()) + "-entry palette");
      bm.indexes.push_back(i);
    }
  }
  return bm;
}

std::uint8_t pe_bitmap::index(std::int32_t x, std::int32_t y) const {
  if (indexes.empty()) fail("bitmap pixels are read only from uncompressed 8-bit images");
  if (x < 0 || y < 0 || x >= width || y >= height)
    fail("bitmap pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") outside " + std::to_string(width) +
         " x " + std::to_string(height));
  return indexes[static_cast<std::size_t>(y) * width + x];
}

pe_rgb pe_bitmap::pixel(std::int32_t x, std::int32_t y) const { return palette[index(x, y)]; }

namespace panelhost {
namespace {

// What a gauge bitmap must be, said where an author's bitmap is not, with the tool that makes one.
constexpr const char* gauge_bitmap_form =
    "gauge bitmaps are 8 bits a pixel, uncompressed, with a palette of at most 256 colours, pure black "
    "transparent (scripts/convert-picture makes one from a PNG or any BMP)";

// The panel system's rules for a gauge bitmap, on its header.
void check_gauge_bitmap(const bitmap_header& h, std::size_t bytes, const std::string& what) {
  if (h.size < 40 || h.size > bytes) throw host_error(what + " has no valid bitmap header");
  if (h.bits_per_pixel != 8)
    throw host_error(what + " has " + std::to_string(h.bits_per_pixel) + " bits per pixel; " + gauge_bitmap_form);
  if (h.compression != 0)
    throw host_error(what + " is compressed (method " + std::to_string(h.compression) + "); " + gauge_bitmap_form);
  if (h.width <= 0 || h.rows() <= 0 || h.width > max_bitmap_side || h.rows() > max_bitmap_side)
    throw host_error(what + " has an unusable size " + std::to_string(h.width) + " x " + std::to_string(h.height));
  if (h.colours() > 256) throw host_error(what + " has more than 256 palette entries");
  if (h.size + h.colours() * 4 + h.stride() * h.rows() > bytes) throw host_error(what + " is truncated");
}

// Pure black is transparent in every bitmap of this panel system.
rgba with_transparency(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, std::uint8_t(r || g || b ? 255 : 0)}; }

}  // namespace

canvas decode_gauge_bitmap(std::span<const std::uint8_t> dib, const std::string& what) {
  if (dib.size() < 40) throw host_error(what + " is truncated");
  check_gauge_bitmap(bitmap_header::read(dib), dib.size(), what);
  pe_bitmap bitmap;
  try {
    bitmap = pe_bitmap::parse(std::vector<std::uint8_t>(dib.begin(), dib.end()));
  } catch (const pe_error& e) {
    throw host_error(what + ": " + e.what());
  }
  canvas pixels(bitmap.width, bitmap.height);
  for (int y = 0; y < bitmap.height; ++y)
    for (int x = 0; x < bitmap.width; ++x) {
      pe_rgb c = bitmap.pixel(x, y);
      pixels.at(x, y) = with_transparency(c.r, c.g, c.b);
    }
  return pixels;
}

canvas decode_background(const std::vector<unsigned char>& bytes) {
  // stb_image makes up black for pixels a file cut short lacks, and makes room for all the pixels
  // a header claims before it reads one: the size and the rows a header gives must fit.
  const std::span<const std::uint8_t> file(bytes);
  const bitmap_header h = bitmap_header::read(file.size() > 14 ? file.subspan(14) : std::span<const std::uint8_t>());
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M' && h.known()) {
    if (std::abs(h.width) > max_bitmap_side || std::abs(h.height) > max_bitmap_side)
      throw host_error("is " + std::to_string(h.width) + " x " + std::to_string(h.height) + ": expected 1 to " +
                       std::to_string(max_bitmap_side) + " pixels on a side");
    // stb_image knows no compression but colour masks, and takes any other for none.
    if (h.compression != 0 && h.compression != 3)
      throw host_error("is compressed (method " + std::to_string(h.compression) +
                       "): expected an uncompressed bitmap, or one with colour masks");
    const std::int64_t need = std::int64_t(field(file, 10, 4)) + std::int64_t(h.stride()) * h.rows();
    if (need > std::int64_t(bytes.size()))
      throw host_error("is truncated: its header promises " + std::to_string(need) + " bytes, the file has " +
                       std::to_string(bytes.size()));
  }
  stb_rgb decoded = stb_decode_bmp(file);
  if (!decoded.error.empty()) throw host_error("is not a BMP bitmap panelhost can read (" + decoded.error + ")");
  const int w = decoded.width, h2 = decoded.height;
  if (w < 1 || h2 < 1 || w > max_bitmap_side || h2 > max_bitmap_side)
    throw host_error("is " + std::to_string(w) + " x " + std::to_string(h2) + ": expected 1 to " +
                     std::to_string(max_bitmap_side) + " pixels on a side");
  canvas c(w, h2);
  const std::uint8_t* p = decoded.pixels.data();
  for (int y = 0; y < h2; ++y)
    for (int x = 0; x < w; ++x, p += 3) c.at(x, y) = with_transparency(p[0], p[1], p[2]);
  return c;
}

}  // namespace panelhost
