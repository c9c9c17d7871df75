// An RGBA picture: a gauge's frame, a loaded bitmap, a whole panel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace panelhost {

struct rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const rgba&) const = default;
};

class canvas {
 public:
  canvas() = default;
  canvas(int width, int height, rgba fill = {});

  int width() const { return width_; }
  int height() const { return height_; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  rgba& at(int x, int y) { return pixels_[size_t(y) * width_ + x]; }
  const rgba& at(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
  const std::vector<rgba>& pixels() const { return pixels_; }

  void clear(rgba fill = {});
  // Blends `c` over the pixel with coverage `alpha` (0..1) times c's own alpha.
  void blend(int x, int y, rgba c, double alpha = 1.0);
  // Draws `source` with its top-left corner at (x, y), blending by its alpha.
  void draw(const canvas& source, int x, int y);
  // `source` scaled to width x height with area-averaging (down) or bilinear (up) filtering.
  static canvas scaled(const canvas& source, int width, int height);

  // Writes a PNG; throws std::runtime_error on failure.
  void write_png(const std::string& path) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<rgba> pixels_;
};

}  // namespace panelhost
