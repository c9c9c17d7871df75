// An RGBA picture: a gauge's frame, a loaded bitmap, a whole panel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <string>
#include <vector>

namespace panelhost {

struct rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const rgba&) const = default;
};

// A rectangle of pixels, [x0, x1) x [y0, y1); empty when it has no pixel.
struct pixel_box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  bool operator==(const pixel_box&) const = default;
};
inline constexpr pixel_box everywhere{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
inline pixel_box unite(const pixel_box& a, const pixel_box& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}
inline pixel_box intersect(const pixel_box& a, const pixel_box& b) {
  pixel_box r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return r.empty() ? pixel_box{} : r;
}

// floor(a / b) for b > 0, bounded to the 32-bit pixel range.
inline int32_t floor_div(int64_t a, int64_t b) {
  return int32_t(std::clamp<int64_t>(a >= 0 ? a / b : -((-a + b - 1) / b), INT32_MIN, INT32_MAX));
}

// The pixels `boxes` cover, in boxes that do not overlap: bands of rows, each in runs of columns.
std::vector<pixel_box> disjoint(const std::vector<pixel_box>& boxes);

// std::lround for 0 <= v < 2^31, without a call into the C library (which the drawing loops
// cannot afford): the same result, half-way cases away from zero.
inline int round_non_negative(double v) {
  int whole = int(v);
  return whole + (v - whole >= 0.5);
}

// `c` blended over `d` with coverage `alpha` (0..1) times c's own alpha (canvas::blend).
rgba blended(rgba d, rgba c, double alpha = 1.0);

// `c` drawn over `d`, as canvas::draw draws each pixel: blended, by whole numbers where `d` is
// opaque.
inline rgba over(rgba d, rgba c) {
  if (c.a == 255) return c;  // what blending gives for an opaque pixel, without its cost
  if (c.a && d.a == 255) {
    // What blending gives over an opaque pixel, in integers: (c * a + d * (255 - a)) / 255 is
    // never half-way between two whole numbers, and blending's doubles are within 1e-12 of it.
    const unsigned a = c.a;
    auto mix = [&](unsigned s, unsigned t) { return uint8_t((s * a + t * (255 - a) + 127) / 255); };
    return {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), 255};
  }
  return c.a ? blended(d, c) : d;
}

// A row of pixels filled or copied, 16 bytes a store. Gauges draw in short rows (a knob's, a
// glyph's), for which the C runtime's memset and memcpy (msvcrt, as Wine provides it) take two to
// three times as long; from a few hundred pixels on, its memcpy is the faster.
inline void fill_pixels(rgba* to, size_t n, rgba value) {
  uint32_t v = uint32_t(value.r) | uint32_t(value.g) << 8 | uint32_t(value.b) << 16 | uint32_t(value.a) << 24;
  const __m128i four = _mm_set1_epi32(int(v));
  size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), four);
  for (; i < n; ++i) to[i] = value;
}
inline void copy_pixels(rgba* to, const rgba* from, size_t n) {
  if (n >= 256) {
    std::memcpy(to, from, n * sizeof(rgba));
    return;
  }
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  for (; i < n; ++i) to[i] = from[i];
}

// How bilinear scaling works its pixels out, every road giving the same picture: in doubles
// (any scale), in whole numbers where every weight is a multiple of 1/2^k (scales 2, 4 and 8 of
// a picture's own size), or the fastest road for the scale, which at 2 and 4 is a fixed-weight
// kernel of its own (util/upscale.h).
enum class scaling { fastest, whole_numbers, doubles };

class canvas {
 public:
  canvas() = default;
  canvas(int width, int height, rgba fill = {});

  int width() const { return width_; }
  int height() const { return height_; }
  pixel_box bounds() const { return {0, 0, width_, height_}; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  rgba& at(int x, int y) { return pixels_[size_t(y) * width_ + x]; }
  const rgba& at(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
  rgba* row(int y) { return pixels_.data() + size_t(y) * width_; }
  const rgba* row(int y) const { return pixels_.data() + size_t(y) * width_; }
  const std::vector<rgba>& pixels() const { return pixels_; }

  void clear(rgba fill = {});
  void clear(const pixel_box& box, rgba fill = {});  // the part of `box` inside the picture
  // Blends `c` over the pixel with coverage `alpha` (0..1) times c's own alpha.
  void blend(int x, int y, rgba c, double alpha = 1.0);
  // Draws `source` with its top-left corner at (x, y), blending by its alpha; only the pixels
  // inside `clip` (default: all) change.
  void draw(const canvas& source, int x, int y);
  void draw(const canvas& source, int x, int y, const pixel_box& clip);
  // `source` scaled to width x height with area-averaging (down) or bilinear (up) filtering.
  // `how` changes how fast, not what: the tests compare the roads.
  static canvas scaled(const canvas& source, int width, int height, scaling how = scaling::fastest);
  // Redraws the pixels of `out` (`source` scaled to out's size, as scaled() gives it) that the
  // source pixels in `changed` reach; the box of them it redrew.
  static pixel_box rescale(const canvas& source, canvas& out, const pixel_box& changed,
                           scaling how = scaling::fastest);

  // The parts of `box` where this picture differs from `before` (of the same size), in tiles of
  // 16 x 16 pixels merged across and down, and `before` made the same there.
  std::vector<pixel_box> differing_parts(canvas& before, const pixel_box& box) const;

  // Writes a PNG; throws std::runtime_error on failure.
  void write_png(const std::string& path) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<rgba> pixels_;
};

}  // namespace panelhost
