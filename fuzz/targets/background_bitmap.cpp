// A panel window's background: the bytes of a BMP file through the layout's decoder. Where the
// file is an 8-bit uncompressed bitmap with its palette right after the header, the module file
// reader's bitmap decoder must see the same colours.
#include <cstring>

#include "files/bitmap_file.h"
#include "panel/layout.h"
#include "promise.h"
#include "util/errors.h"

namespace {

std::uint32_t field(const std::uint8_t* p, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t(p[at + i]) << (8 * i);
  return v;
}

}  // namespace

void fuzz_background_bitmap(const std::uint8_t* data, std::size_t size) {
  panelhost::canvas c;
  try {
    c = panelhost::decode_background({data, data + size});
  } catch (const panelhost::host_error& e) {
    check_refusal(e.what());
    return;
  }
  PROMISE(c.width() >= 1 && c.height() >= 1 && c.width() <= 8192 && c.height() <= 8192, "a usable size");
  for (const panelhost::rgba& p : c.pixels())
    PROMISE((p.a == 0) == (p.r == 0 && p.g == 0 && p.b == 0), "pure black, and only pure black, is transparent");
  if (size < 54 || data[0] != 'B' || data[1] != 'M') return;
  const std::uint32_t offset = field(data, 10, 4), header = field(data, 14, 4), bits = field(data, 28, 2),
                      compression = field(data, 30, 4), used = field(data, 46, 4);
  const std::int64_t width = std::int32_t(field(data, 18, 4)), height = std::int32_t(field(data, 22, 4));
  if (header >= 40 && (compression == 0 || compression == 3)) {
    const std::int64_t row = (std::abs(width) * bits + 31) / 32 * 4;
    PROMISE(offset + row * std::abs(height) <= std::int64_t(size), "every pixel row was in the file");
  }
  const std::uint32_t colours = used ? used : 256;
  if (header != 40 || bits != 8 || compression != 0 || colours > 256 || offset != 14 + 40 + 4 * colours) return;
  pe_bitmap bm;
  try {
    bm = pe_bitmap::parse({data + 14, data + size});
  } catch (const pe_error&) {
    return;  // an index beyond the palette, which the background's decoder draws as it likes
  }
  PROMISE(bm.width == c.width() && bm.height == c.height(), "both decoders see one size");
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const pe_rgb r = bm.pixel(x, y);
      const panelhost::rgba d = c.at(x, y);
      PROMISE(d.r == r.r && d.g == r.g && d.b == r.b, "both decoders see one colour at each pixel");
    }
}
