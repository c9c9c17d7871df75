// A floating-point RGB picture with coverage, and supersampled painting on it.
//
// Coordinates are pixel-centred: pixel (x, y) is the square [x - 0.5, x + 0.5) x [y - 0.5, y + 0.5),
// so the gauges' pixel numbers (rotation point, calibration points, pivot) are used as they are.
// Colours are 0..255 per channel, in doubles until the picture is finished into 8 bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace art {

constexpr double pi = 3.14159265358979323846;

struct colour {
  double r = 0, g = 0, b = 0;
};
inline colour operator+(colour a, colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline colour operator-(colour a, colour b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline colour operator*(colour a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline colour mix(colour a, colour b, double t) { return a * (1 - t) + b * t; }
inline colour grey(double v) { return {v, v, v}; }
inline colour rgb(double r, double g, double b) { return {r, g, b}; }

struct vec2 {
  double x = 0, y = 0;
};
inline vec2 operator+(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline vec2 operator-(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline vec2 operator*(vec2 a, double k) { return {a.x * k, a.y * k}; }
inline double dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
inline double cross(vec2 a, vec2 b) { return a.x * b.y - a.y * b.x; }
inline double length(vec2 a) { return std::sqrt(dot(a, a)); }
// The unit vector at `degrees`, measured clockwise from +x on screen (y grows downward).
inline vec2 direction(double degrees) {
  return {std::cos(degrees * pi / 180), std::sin(degrees * pi / 180)};
}

struct vec3 {
  double x = 0, y = 0, z = 0;
};
inline double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 normalised(vec3 a) {
  double l = std::sqrt(dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}
// One light for every bitmap: from the upper right and in front (x right, y down, z to the
// viewer), so the throttle's right end and the rocker's top edge catch it.
inline vec3 light() { return normalised({0.55, -0.6, 0.95}); }

inline double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
inline double smoothstep(double e0, double e1, double v) {
  double t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// Pixels x0..x1, y0..y1 inclusive.
struct box {
  int x0, y0, x1, y1;
};

class picture {
 public:
  picture(int width, int height) : width_(width), height_(height), c_(size_t(width) * height), a_(c_.size()) {}

  int width() const { return width_; }
  int height() const { return height_; }
  box all() const { return {0, 0, width_ - 1, height_ - 1}; }
  colour& at(int x, int y) { return c_[size_t(y) * width_ + x]; }
  const colour& at(int x, int y) const { return c_[size_t(y) * width_ + x]; }
  double& alpha(int x, int y) { return a_[size_t(y) * width_ + x]; }
  double alpha(int x, int y) const { return a_[size_t(y) * width_ + x]; }

  // Every pixel opaque in `c`.
  void fill(colour c) {
    std::fill(c_.begin(), c_.end(), c);
    std::fill(a_.begin(), a_.end(), 1.0);
  }

  // `c` over pixel (x, y) with the given coverage (0..1); outside the picture nothing happens.
  void blend(int x, int y, colour c, double coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
    coverage = std::min(coverage, 1.0);
    double& a = alpha(x, y);
    colour& d = at(x, y);
    double out = coverage + a * (1 - coverage);
    d = (c * coverage + d * (a * (1 - coverage))) * (1 / out);
    a = out;
  }

  // Paints a shape over `area`: `inside(p)` decides each of ss x ss samples per pixel, `shade(p)`
  // colours the samples inside; the pixel gets their mean colour with their share as coverage.
  template <class Inside, class Shade>
  void paint(box area, Inside inside, Shade shade, double opacity = 1.0, int ss = 8) {
    area.x0 = std::max(area.x0, 0), area.y0 = std::max(area.y0, 0);
    area.x1 = std::min(area.x1, width_ - 1), area.y1 = std::min(area.y1, height_ - 1);
    for (int y = area.y0; y <= area.y1; ++y)
      for (int x = area.x0; x <= area.x1; ++x) {
        colour sum;
        int n = 0;
        for (int j = 0; j < ss; ++j)
          for (int i = 0; i < ss; ++i) {
            vec2 p{x - 0.5 + (i + 0.5) / ss, y - 0.5 + (j + 0.5) / ss};
            if (inside(p)) sum = sum + shade(p), ++n;
          }
        if (n) blend(x, y, sum * (1.0 / n), opacity * n / (ss * ss));
      }
  }
  template <class Inside>
  void paint(box area, Inside inside, colour c, double opacity = 1.0, int ss = 8) {
    paint(area, inside, [c](vec2) { return c; }, opacity, ss);
  }

  // Calls f(x, y, colour&) for every pixel of `area` (texture, wear, shading after the fact).
  template <class F>
  void each(box area, F f) {
    for (int y = std::max(area.y0, 0); y <= std::min(area.y1, height_ - 1); ++y)
      for (int x = std::max(area.x0, 0); x <= std::min(area.x1, width_ - 1); ++x) f(x, y, at(x, y));
  }

 private:
  int width_, height_;
  std::vector<colour> c_;
  std::vector<double> a_;
};

// Shapes, as sample tests for picture::paint.
inline auto disc(vec2 c, double r) {
  return [=](vec2 p) { return dot(p - c, p - c) < r * r; };
}
inline auto ring(vec2 c, double r0, double r1) {
  return [=](vec2 p) {
    double d = dot(p - c, p - c);
    return d >= r0 * r0 && d < r1 * r1;
  };
}
// The axis-aligned rectangle [x0, x1) x [y0, y1) with corners rounded to radius r.
inline auto rounded_rect(double x0, double y0, double x1, double y1, double r) {
  return [=](vec2 p) {
    if (p.x < x0 || p.x >= x1 || p.y < y0 || p.y >= y1) return false;
    double cx = std::clamp(p.x, x0 + r, x1 - r), cy = std::clamp(p.y, y0 + r, y1 - r);
    return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) < r * r;
  };
}
// A bar along the ray from `origin` at `degrees`, from distance r0 to r1, `width` across.
inline auto radial_bar(vec2 origin, double degrees, double r0, double r1, double width) {
  vec2 d = direction(degrees);
  return [=](vec2 p) {
    vec2 q = p - origin;
    double along = dot(q, d), across = std::fabs(cross(d, q));
    return along >= r0 && along < r1 && across < width / 2;
  };
}
// The segment from a to b with round ends, `width` across.
inline auto stroke(vec2 a, vec2 b, double width) {
  return [=](vec2 p) {
    vec2 ab = b - a;
    double t = std::clamp(dot(p - a, ab) / dot(ab, ab), 0.0, 1.0);
    vec2 q = p - (a + ab * t);
    return dot(q, q) < width * width / 4;
  };
}
// A convex or concave polygon, even-odd rule.
inline auto polygon(std::vector<vec2> v) {
  return [v = std::move(v)](vec2 p) {
    bool in = false;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++)
      if ((v[i].y > p.y) != (v[j].y > p.y) &&
          p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
        in = !in;
    return in;
  };
}
inline box bounds(vec2 c, double r) {
  return {int(std::floor(c.x - r)), int(std::floor(c.y - r)), int(std::ceil(c.x + r)), int(std::ceil(c.y + r))};
}

// Deterministic noise: the same numbers on every machine and every run.
inline uint32_t hash(int x, int y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B9u ^ uint32_t(x) * 0x85EBCA6Bu ^ uint32_t(y) * 0xC2B2AE35u;
  h ^= h >> 16, h *= 0x7FEB352Du, h ^= h >> 15, h *= 0x846CA68Bu, h ^= h >> 16;
  return h;
}
inline double random01(int x, int y, uint32_t seed) { return hash(x, y, seed) / 4294967296.0; }
// Smooth value noise in [0, 1) with features about `scale` pixels across.
inline double value_noise(double x, double y, double scale, uint32_t seed) {
  x /= scale, y /= scale;
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  double fx = x - ix, fy = y - iy;
  fx = fx * fx * (3 - 2 * fx), fy = fy * fy * (3 - 2 * fy);
  double a = random01(ix, iy, seed), b = random01(ix + 1, iy, seed);
  double c = random01(ix, iy + 1, seed), d = random01(ix + 1, iy + 1, seed);
  return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

// A small deterministic generator for placing scratches and the like (splitmix64).
class sequence {
 public:
  explicit sequence(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform(double lo = 0, double hi = 1) { return lo + (hi - lo) * ((next() >> 11) * 0x1.0p-53); }

 private:
  uint64_t s_;
};

// Faint random scratches over `area`, lighter (amount > 0) or darker (< 0) than what they cross.
void scratches(picture& pic, box area, int count, double amount, uint64_t seed,
               double min_length = 3, double max_length = 12);

}  // namespace art
