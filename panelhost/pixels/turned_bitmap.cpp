// The turned bitmap's sampler (pixels/turned_bitmap.h says what it promises).
#include "pixels/turned_bitmap.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <emmintrin.h>

namespace panelhost {
namespace {

constexpr double pi = 3.14159265358979323846;

int floor_int(double v) {
  int t = int(v);
  return t - (v < t);
}

}  // namespace

turned_bitmap::turn turned_bitmap::at(double degrees, int pivot_x, int pivot_y, int rotation_x, int rotation_y) {
  return {std::cos(degrees * pi / 180), std::sin(degrees * pi / 180), pivot_x + 0.5, pivot_y + 0.5,
          rotation_x + 0.5, rotation_y + 0.5};
}

pixel_box turned_bitmap::reach(const pixel_box& from, const turn& r) {
  if (from.empty()) return {};
  double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
  for (int corner = 0; corner < 4; ++corner) {
    double fx = (corner & 1 ? from.x1 : from.x0) - r.px, fy = (corner & 2 ? from.y1 : from.y0) - r.py;
    double x = r.rx + r.c * fx - r.s * fy, y = r.ry + r.s * fx + r.c * fy;  // the inverse rotation
    lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
  }
  constexpr double beyond = 1 << 24;  // a bitmap placed absurdly far draws nowhere near a frame
  if (!(lo_x > -beyond && hi_x < beyond && lo_y > -beyond && hi_y < beyond)) return {};
  return {floor_int(lo_x) - 1, floor_int(lo_y) - 1, floor_int(hi_x) + 2, floor_int(hi_y) + 2};
}

void turned_bitmap::prepare(const canvas& src, const pixel_box& from, bool transparent) {
  transparent_ = transparent;
  stride_ = src.width() + 2 * border;
  table_.assign(size_t(stride_) * (src.height() + 2 * border) + 1, 0);  // and one entry of none after them
  for (int y = from.y0; y < from.y1; ++y)
    for (int x = from.x0; x < from.x1; ++x) {
      rgba p = src.at(x, y);
      table_[size_t(y + border) * stride_ + x + border] =
          p.a == 0 && transparent ? 0 : uint64_t(p.r) | uint64_t(p.g) << 16 | uint64_t(p.b) << 32 | uint64_t(1) << 48;
    }
  find_outline();
}

// The outline: the convex hull of the corners of each row's first and last drawn pixel.
void turned_bitmap::find_outline() {
  const int width = stride_ - 2 * border, height = int(table_.size() / stride_) - 2 * border;
  std::vector<corner> points;
  for (int y = 0; y < height; ++y) {
    const uint64_t* row = table_.data() + size_t(y + border) * stride_ + border;
    int x0 = 0, x1 = width - 1;
    while (x0 <= x1 && !row[x0]) ++x0;
    while (x1 >= x0 && !row[x1]) --x1;
    if (x0 > x1) continue;
    for (corner p : {corner{x0, y}, {x0, y + 1}, {x1 + 1, y}, {x1 + 1, y + 1}}) points.push_back(p);
  }
  std::sort(points.begin(), points.end(), [](corner a, corner b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  // Monotone chain: the lower and the upper half, each turning one way only.
  auto turns = [](corner o, corner a, corner b) {
    return int64_t(a.x - o.x) * (b.y - o.y) - int64_t(a.y - o.y) * (b.x - o.x) > 0;
  };
  outline_.clear();
  for (int half = 0; half < 2 && !points.empty(); ++half) {
    size_t start = outline_.size();
    for (corner p : points) {
      while (outline_.size() >= start + 2 && !turns(outline_[outline_.size() - 2], outline_.back(), p)) outline_.pop_back();
      outline_.push_back(p);
    }
    outline_.pop_back();  // the last point starts the other half
    std::reverse(points.begin(), points.end());
  }
}

// A target point within `margin` of the turned outline lies inside every bound made here. An
// edge within a billionth of lying along the rows gives no x bound (leaving it out widens the
// rows by a billionth of its length at most), and the widening of a bound is the margin's
// square's reach across it.
void turned_bitmap::turn_outline(const turn& r, double margin) {
  left_bounds_.clear(), right_bounds_.clear();
  std::vector<std::array<double, 2>>& at = turned_;
  at.clear();
  double mean_x = 0, mean_y = 0;
  for (corner p : outline_) {
    double fx = p.x - r.px, fy = p.y - r.py;
    at.push_back({r.rx + r.c * fx - r.s * fy, r.ry + r.s * fx + r.c * fy});  // the inverse rotation
    mean_x += at.back()[0] / outline_.size(), mean_y += at.back()[1] / outline_.size();
  }
  outline_top_ = 1e300, outline_bottom_ = -1e300;
  for (size_t i = 0; i < at.size(); ++i) {
    auto [x0, y0] = at[i];
    auto [x1, y1] = at[(i + 1) % at.size()];
    outline_top_ = std::min(outline_top_, y0 - margin), outline_bottom_ = std::max(outline_bottom_, y0 + margin);
    if (std::fabs(y1 - y0) * 1e9 < std::fabs(x1 - x0)) continue;
    double b = (x1 - x0) / (y1 - y0), reach = margin * (1 + std::fabs(b));
    // The outline's inside is on the side of its mean point.
    if (mean_x > x0 + b * (mean_y - y0)) left_bounds_.push_back({x0 - reach, y0, b});
    else right_bounds_.push_back({x0 + reach, y0, b});
  }
  // Down the left side the edges turn from leaning left to leaning right, down the right side
  // the other way: in that order the bound that holds moves only forward, row by row.
  std::sort(left_bounds_.begin(), left_bounds_.end(), [](const bound& p, const bound& q) { return p.b < q.b; });
  std::sort(right_bounds_.begin(), right_bounds_.end(), [](const bound& p, const bound& q) { return p.b > q.b; });
  if (left_bounds_.empty()) left_bounds_.push_back({-1e300, 0, 0});  // no bound: the area's
  if (right_bounds_.empty()) right_bounds_.push_back({1e300, 0, 0});
}

void turned_bitmap::draw(canvas& target, const pixel_box& area, const turn& t) {
  if (area.empty() || outline_.empty()) return;
  // The finer fixed point for the usual small needle, a coarser one for a bitmap up to the
  // loader's 8192 pixels; both keep every position in the table (the bitmap and its border)
  // below 2^31.
  if (std::max(stride_, int(table_.size() / stride_)) - 2 * border <= 256) draw_in<22>(target, area, t);
  else draw_in<16>(target, area, t);
}

// The sampling of one draw, in fixed point of F fraction bits: where each lattice row of a pixel
// row begins and ends, its samples added four at a time, the pixels finished from their sums.
template <int F> struct lattice {
  static constexpr int n = turned_bitmap::n;
  static constexpr double one = double(1 << F);
  static constexpr auto reciprocal = [] {  // ceil(2^18 / hits)
    std::array<unsigned, n * n + 1> r{};
    for (unsigned h = 1; h <= n * n; ++h) r[h] = ((1u << 18) + h - 1) / h;
    return r;
  }();
  // A lattice row of a pixel row: the lattice columns sampled, and the source position at the
  // first column of the pixel of `first`.
  struct row {
    int first, last;
    int32_t x, y;
  };

  turned_bitmap& b;
  canvas& target;
  const pixel_box area;
  const turned_bitmap::turn r;
  int32_t dsx = 0, dsy = 0;  // the source position's step per lattice column
  int k0 = 0, columns = 0;   // a row's first lattice column and their number
  const turned_bitmap::bound *left = nullptr, *left_end = nullptr, *right = nullptr, *right_end = nullptr;

  // Rounded to the nearest; through 32 bits when the value fits, since a conversion to 64 bits is
  // a call in 32-bit code and this runs for every lattice row. The same integer either way (the
  // test of the range, not fabs, which goes through x87).
  static int64_t fixed(double v) {
    double t = v >= 0 ? v * one + 0.5 : v * one - 0.5;
    return t < 2147483647.0 && t > -2147483647.0 ? int64_t(int32_t(t)) : int64_t(t);
  }

  lattice(turned_bitmap& bitmap, canvas& to, const pixel_box& a, const turned_bitmap::turn& t)
      : b(bitmap), target(to), area(a), r(t) {
    dsx = int32_t(fixed(r.c / n)), dsy = int32_t(fixed(-r.s / n));
    k0 = area.x0 * n, columns = (area.x1 - area.x0) * n;
  }

  // A walked position lies within 2^-(F+1) per axis of the exact one at the row's start and
  // drifts by as much per step: so far, and a little more for the doubles, beyond the outline.
  // Every position walked then lies within 2.5 margins (and a billionth of an edge) of the
  // outline, inside the bitmap: the margin is below 0.54 pixel even for the largest bitmap
  // turned, so each lands on the bitmap or on the table's border (a position is read 2 pixels
  // further right and down, where the table holds it). False for none of the loader's sizes.
  bool ready() {
    const double margin = 1.5 * (columns + 1) / (2 * one) + 1e-6;
    if (!(margin < 0.75)) return false;
    b.turn_outline(r, margin);
    left = b.left_bounds_.data(), left_end = left + b.left_bounds_.size();
    right = b.right_bounds_.data(), right_end = right + b.right_bounds_.size();
    b.sums_.assign(size_t(area.x1 - area.x0), 0);
    return true;
  }

  // The lattice rows of pixel row y whose exact sample points lie in the turned outline, found
  // first and sampled after: found one after another, they need not wait for each other.
  [[gnu::always_inline]] int find(int y, row (&found)[n]) {
    int rows = 0;
    const int64_t shift = int64_t(turned_bitmap::border) << F;
    // The bounds that hold, in locals while the rows are found: stores of pixels may alias members.
    const turned_bitmap::bound *on_left = left, *on_right = right;
    for (int j = 0; j < n; ++j) {
      const double yr = y + (j + 0.5) / n;
      if (yr < b.outline_top_ || yr > b.outline_bottom_) continue;
      // The bound that holds at a row holds further down until the next one's passes it.
      while (on_left + 1 < left_end && on_left[1].at(yr) >= on_left[0].at(yr)) ++on_left;
      while (on_right + 1 < right_end && on_right[1].at(yr) <= on_right[0].at(yr)) ++on_right;
      double xl = std::max(double(area.x0), on_left->at(yr)), xr = std::min(double(area.x1), on_right->at(yr));
      int first = std::max(0, -floor_int(-(xl * n - 0.5)) - k0), last = std::min(columns - 1, floor_int(xr * n - 0.5) - k0);
      if (first > last) continue;
      // The row's source position at its first lattice column inside the area.
      double dx = (k0 + 0.5) / n - r.rx, dy = yr - r.ry;
      int64_t fx = fixed(r.px + r.c * dx + r.s * dy) + shift, fy = fixed(r.py - r.s * dx + r.c * dy) + shift;
      const int64_t start = first / n * n;
      found[rows++] = {first, last, int32_t(fx + start * dsx), int32_t(fy + start * dsy)};
    }
    left = on_left, right = on_right;
    return rows;
  }

  // Four lattice columns make a pixel: a pixel's four samples of a lattice row at a time, their
  // positions in one register each for x and y, their table entries added in 16-bit lanes (no
  // lane can overflow: 16 samples of 255 at most). In the first and last pixel, the lanes beyond
  // the row's ends look up the table's last entry, which is 0. Positions wrap in 32 bits; the
  // ones of the row's samples lie in [0, 2^31) and are exact.
  [[gnu::always_inline]] void sample(std::span<const row> rows, int& touched_lo, int& touched_hi) {
    const uint64_t* table = b.table_.data();
    uint64_t* sum = b.sums_.data();
    const __m128i lanes_x = _mm_setr_epi32(0, dsx, 2 * dsx, 3 * dsx), lanes_y = _mm_setr_epi32(0, dsy, 2 * dsy, 3 * dsy);
    const __m128i step4x = _mm_set1_epi32(n * dsx), step4y = _mm_set1_epi32(n * dsy);
    const __m128i row_stride = _mm_set1_epi32(1 | b.stride_ << 16);  // x * 1 + y * w, in pmaddwd
    const __m128i none = _mm_set1_epi32(int32_t(b.table_.size() - 1));  // the entry that is 0
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    for (const row& l : rows) {
      const int p0 = l.first / n, p1 = l.last / n;
      __m128i vx = _mm_add_epi32(_mm_set1_epi32(l.x), lanes_x), vy = _mm_add_epi32(_mm_set1_epi32(l.y), lanes_y);
      const __m128i head = _mm_cmpgt_epi32(lane, _mm_set1_epi32(l.first % n - 1));
      const __m128i tail = _mm_cmplt_epi32(lane, _mm_set1_epi32(l.last % n + 1));
      auto cells = [&] {  // x + y * w per lane, in pmaddwd
        __m128i xy = _mm_or_si128(_mm_srai_epi32(vx, F), _mm_slli_epi32(_mm_srai_epi32(vy, F), 16));
        return _mm_madd_epi16(xy, row_stride);
      };
      auto only = [&](__m128i at, __m128i lanes) { return _mm_or_si128(_mm_and_si128(lanes, at), _mm_andnot_si128(lanes, none)); };
      auto add = [&](uint64_t* to, __m128i cell) {
        int32_t at[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), cell);
        // Read back from memory: cheaper than taking the lanes out one by one, which the compiler
        // does unless the store is made to stay (without it the bench's dial tick took about a
        // tenth longer: 12.4 to 13.0 us against 10.5 to 11.8).
        asm("" : "+m"(at));
        auto entry = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + at[i])); };
        __m128i four = _mm_add_epi16(_mm_add_epi16(entry(0), entry(1)), _mm_add_epi16(entry(2), entry(3)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(to)), four));
        vx = _mm_add_epi32(vx, step4x), vy = _mm_add_epi32(vy, step4y);
      };
      if (p0 == p1) {
        add(sum + p0, only(cells(), _mm_and_si128(head, tail)));
      } else {
        add(sum + p0, only(cells(), head));
        for (uint64_t *to = sum + p0 + 1, *end = sum + p1; to != end; ++to) add(to, cells());
        add(sum + p1, only(cells(), tail));
      }
      touched_lo = std::min(touched_lo, p0), touched_hi = std::max(touched_hi, p1);
    }
  }

  // A pixel sampled, finished from its sums, which are left 0 for the next row.
  [[gnu::always_inline]] void finish(uint64_t* sum, int y, int p) {
    const uint64_t s = sum[p];
    sum[p] = 0;
    unsigned hits = unsigned(s >> 48);
    if (!hits) return;
    unsigned red = unsigned(s) & 0xFFFF, green = unsigned(s) >> 16, blue = unsigned(s >> 32) & 0xFFFF;
    // sum / hits, truncated, as a product: exact for sums up to 16 x 255 (the error stays below
    // 1/64, the quotient's distance from the next whole number at least 1/16).
    unsigned m = reciprocal[hits];
    rgba c{uint8_t(red * m >> 18), uint8_t(green * m >> 18), uint8_t(blue * m >> 18), 255};
    int x = area.x0 + p;
    rgba& d = target.at(x, y);
    if (hits == n * n) {
      d = c;
    } else if (d.a == 255) {
      // What blend gives over an opaque pixel, in integers: its doubles are exact here (the share
      // is hits / 16), so it rounds (c * hits + d * (16 - hits)) / 16 half up.
      auto mix = [&](unsigned s, unsigned t) { return uint8_t((s * hits + t * (n * n - hits) + n * n / 2) / (n * n)); };
      d = {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), 255};
    } else {
      target.blend(x, y, c, double(hits) / (n * n));
    }
  }

  // The pixels of row y sampled, finished: two at a time where both are covered, whose sums over
  // 16 are their colours.
  [[gnu::always_inline]] void finish_row(int y, int touched_lo, int touched_hi) {
    const __m128i hit_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0), all_hit = _mm_set_epi16(16, 0, 0, 0, 16, 0, 0, 0);
    const __m128i opaque = _mm_set_epi32(0, 0, int32_t(0xFF000000), int32_t(0xFF000000));  // alpha 255 in two pixels
    uint64_t* sum = b.sums_.data();
    rgba* out = target.row(y) + area.x0;
    int p = touched_lo;
    for (; p < touched_hi; p += 2) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + p));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, hit_lanes), all_hit)) != 0xFFFF) {
        finish(sum, y, p), finish(sum, y, p + 1);
        continue;
      }
      __m128i colours = _mm_or_si128(_mm_packus_epi16(_mm_srli_epi16(v, 4), _mm_setzero_si128()), opaque);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + p), colours);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + p), _mm_setzero_si128());
    }
    if (p == touched_hi) finish(sum, y, p);
  }
};

template <int F> void turned_bitmap::draw_in(canvas& target, const pixel_box& area, const turn& t) {
  static_assert(n * n == 16 && sizeof(rgba) == 4);
  lattice<F> l(*this, target, area, t);
  if (!l.ready()) return;  // never for the loader's sizes; no position read beyond the table
  for (int y = area.y0; y < area.y1; ++y) {
    typename lattice<F>::row found[n];
    int touched_lo = area.x1 - area.x0, touched_hi = -1;  // the pixels of the row sampled
    l.sample(std::span(found, l.find(y, found)), touched_lo, touched_hi);
    l.finish_row(y, touched_lo, touched_hi);
  }
}

}  // namespace panelhost
