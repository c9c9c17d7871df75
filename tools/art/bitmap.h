// Finishing a picture into an 8-bit palette bitmap, and writing it as an uncompressed BMP.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "raster.h"

namespace art {

struct rgb8 {
  uint8_t r = 0, g = 0, b = 0;
  auto operator<=>(const rgb8&) const = default;
};
constexpr rgb8 transparent_black{0, 0, 0};

// A finished pixel: a colour, or the transparent colour (pure black).
struct pixel8 {
  rgb8 c;
  bool clear = false;
};

struct indexed_image {
  int width = 0, height = 0;
  std::array<rgb8, 256> palette{};  // entry 0 is pure black, the transparent colour
  std::vector<uint8_t> index;       // top row first
};

// Rounds every pixel of `pic` to 8 bits. A pixel less than half covered becomes transparent; a
// partly covered one is laid over `backdrop`, what it will be seen against. No opaque pixel comes
// out pure black: (0, 0, 0) is lifted to (1, 1, 1).
std::vector<pixel8> finish(const picture& pic, colour backdrop);

// Builds the palette: pure black at entry 0 for the transparent pixels, then the opaque colours,
// exact when there are at most 255 of them and otherwise reduced by median cut. Colours in `keep`
// are held exactly (the lamp's rows, the throttle's lower half). Deterministic.
indexed_image to_indexed(int width, int height, const std::vector<pixel8>& pixels,
                         const std::vector<rgb8>& keep = {});

// 8 bits per pixel, BI_RGB, 256 palette entries, bottom-up rows padded to 4 bytes.
void write_bmp(const std::string& path, const indexed_image& image);

// finish + to_indexed + write_bmp.
void save(const std::string& path, const picture& pic, colour backdrop, const std::vector<rgb8>& keep = {});

}  // namespace art
