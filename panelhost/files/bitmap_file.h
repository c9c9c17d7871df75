// Bitmaps as the panel system meets them: a module's bitmap resources (a DIB: its header, its
// palette, its pixels) and a panel window's background (a BMP file: a file header, then a DIB).
//
// One reader of the header serves both, and the rules for each sit beside it: a gauge bitmap
// must be 8 bits a pixel with a palette of at most 256 colours, uncompressed; a background may
// be any depth a BMP file has. The pixels come from our own decoder where the palette indexes
// matter (the 8-bit gauge bitmaps, whose indexes inspect counts), and from stb_image for the
// depths and forms a background may have. Both give a canvas with pure black transparent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/pe_file.h"
#include "util/canvas.h"

struct pe_rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const pe_rgb&, const pe_rgb&) = default;
};

// A DIB's header as stored: its fields read as little-endian words, a byte beyond the end
// reading 0 (`complete` says whether the header lay wholly inside the bytes).
struct bitmap_header {
  std::uint32_t size = 0;              // of the header: 12 (the old core form), 40 or more
  std::int64_t width = 0, height = 0;  // as stored: a negative height stores its top row first
  std::uint16_t bits_per_pixel = 0;
  std::uint32_t compression = 0;       // 0 uncompressed, 3 and 6 colour masks, others compressed
  std::uint32_t colours_used = 0;      // 0: as many as the depth has
  bool complete = false;

  bool known() const { return size == 12 || size >= 40; }
  bool core() const { return size == 12; }
  std::int64_t rows() const { return height < 0 ? -height : height; }
  // The bytes of one stored row, padded to whole 32-bit words.
  std::uint64_t stride() const;
  // The palette's entries (3 bytes each in the core form, else 4) and where it begins.
  std::uint64_t colours() const;
  std::uint64_t palette_entry() const { return core() ? 3 : 4; }
  std::uint64_t palette_at() const;

  static bitmap_header read(std::span<const std::uint8_t> dib);
};

// A bitmap resource, decoded by our own code: an 8-bit uncompressed image's palette indexes.
struct pe_bitmap {
  std::int32_t width = 0, height = 0;  // height positive, whatever the row order
  bool top_down = false;               // stored first row first (negative height in the file)
  std::uint16_t bits_per_pixel = 0;
  std::uint32_t compression = 0;       // 0: uncompressed
  std::vector<pe_rgb> palette;
  std::vector<std::uint8_t> indexes;   // 8-bit uncompressed only: width * height, top row first

  // Colour at (x, y), y = 0 the top row; 8-bit uncompressed images only.
  pe_rgb pixel(std::int32_t x, std::int32_t y) const;
  std::uint8_t index(std::int32_t x, std::int32_t y) const;

  // Throws pe_error naming what is wrong.
  static pe_bitmap parse(const std::vector<std::uint8_t>& dib);
};

namespace panelhost {

// Largest side of any bitmap the host draws.
constexpr int max_bitmap_side = 8192;

// A gauge bitmap's pixels from its DIB, pure black transparent, once the panel system's rules for
// it hold; host_error "<what> ..." saying which does not.
canvas decode_gauge_bitmap(std::span<const std::uint8_t> dib, const std::string& what);

// A background's pixels from the bytes of its BMP file, pure black transparent; host_error
// saying what is wrong with it otherwise ("is compressed (method 1): ...").
canvas decode_background(const std::vector<unsigned char>& bytes);

}  // namespace panelhost
