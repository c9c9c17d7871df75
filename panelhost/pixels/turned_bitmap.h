// A bitmap drawn turned about a point and supersampled: how the host draws a needle.
//
// What it promises. Each target pixel is the average of 4 x 4 samples of the bitmap, taken at the
// turned positions of the points ((i + 0.5) / 4, (j + 0.5) / 4) inside it, with the share of the
// samples that hit a drawn pixel as its coverage: a pixel all of whose samples hit is that
// average, opaque; one partly hit is the average blended over what lies there by that share (as
// canvas::blend does). The samples form one lattice a quarter pixel apart over the whole target,
// and along a lattice row the source position moves by a constant step, so it is walked in fixed
// point (22 fraction bits for a bitmap up to 256 pixels, 16 beyond), restarted exactly at every
// lattice row: a sample lands in the neighbouring source pixel only where its exact position lies
// within about 1e-4 pixel of a pixel's edge. tests/boostdial_test.cpp holds the drawing to the
// samples computed exactly in double: at most 1 pixel in 10,000 of the needle's square differs,
// by at most one sample's share.
//
// It is fast because it samples only where a sample can fall on a drawn pixel (the part of each
// lattice row inside the drawn pixels' turned convex outline), adds four samples at a time in
// SSE2 lanes, and finishes two covered pixels at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "util/canvas.h"

namespace panelhost {

class turned_bitmap {
 public:
  // How the bitmap lies on the target: the cosine and sine of the angle it is turned by (degrees
  // clockwise from +x, y growing downward), its pivot in the bitmap and the point of the target
  // the pivot is kept on, both at pixel centres.
  struct turn {
    double c, s, px, py, rx, ry;
  };
  static turn at(double degrees, int pivot_x, int pivot_y, int rotation_x, int rotation_y);

  // The table of the bitmap's pixels that are drawn: every pixel of `from`, or with
  // transparency those of them that are not pure black (alpha 0). Nothing beyond `from` is drawn.
  void prepare(const canvas& bitmap, const pixel_box& from, bool transparent);
  bool prepared_transparent() const { return transparent_; }
  // The target pixels that samples inside the bitmap's box `from` can reach, turned so: the turned
  // box's bounds, a pixel wider on each side; none for a box placed absurdly far off.
  static pixel_box reach(const pixel_box& from, const turn& t);
  // Draws the bitmap turned so, changing no pixel outside `area` (which lies in the target).
  void draw(canvas& target, const pixel_box& area, const turn& t);

 private:
  static constexpr int n = 4;       // samples per axis
  static constexpr int border = 2;  // pixels of 0 round the bitmap in the table
  // The convex outline of the drawn pixels' squares, its corners in order round it, in bitmap
  // pixels: every position that hits a drawn pixel lies in it.
  struct corner {
    int x, y;
  };
  // The outline turned into the target, widened by a margin: a bound on x at each y
  // (x = a + b * y) per edge, on the left or on the right.
  struct bound {
    double x, y, b;  // through (x, y)
    double at(double v) const { return x + b * (v - y); }
  };
  template <int F> friend struct lattice;

  void find_outline();
  void turn_outline(const turn& t, double margin);
  template <int F> void draw_in(canvas& target, const pixel_box& area, const turn& t);

  bool transparent_ = false;
  // Per bitmap pixel: r, g, b and a hit in 16-bit lanes, 0 for none; with a border of 0 round the
  // bitmap, rows `stride_` apart, and one 0 after it all.
  int stride_ = 0;
  std::vector<std::uint64_t> table_;
  std::vector<std::uint64_t> sums_;  // per target pixel of a row, the lanes summed
  std::vector<corner> outline_;
  std::vector<bound> left_bounds_, right_bounds_;
  double outline_top_ = 0, outline_bottom_ = 0;  // the turned outline's rows, widened
  std::vector<std::array<double, 2>> turned_;    // the outline's corners in the target
};

}  // namespace panelhost
