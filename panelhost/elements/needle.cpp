// Needle: the callback's value becomes an angle through the calibration table, interpolated
// between neighbouring entries; the needle turns towards it by at most the declared degrees per
// update and is drawn rotated about its pivot, supersampled for smooth edges.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include <emmintrin.h>

#include "elements/element.h"
#include "util/text.h"

namespace panelhost {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr SINT32 max_entries = 256;

// The angle the host gives an entry: the direction from the rotation point to the entry's point,
// in degrees clockwise from +x (y grows downward), unwrapped to lie within half a turn of the
// previous entry's.
double entry_angle(const ELEMENT_HEADER* r, const NONLINEARITY& n, const double* previous) {
  double a = std::atan2(n.point.y - r->position.y, n.point.x - r->position.x) * 180 / pi;
  return previous ? *previous + std::remainder(a - *previous, 360.0) : a;
}

struct needle : element {
  ELEMENT_NEEDLE* rec;
  loaded_image* image;
  std::vector<double> values, angles;  // degrees clockwise from +x, unwrapped
  double angle, goal;

  needle(element_host& g, ELEMENT_HEADER* r)
      : element(r), rec(reinterpret_cast<ELEMENT_NEEDLE*>(r)), image(g.bitmap(r->resource_id)) {
    std::string what = "needle " + hex(UINT32(r->resource_id)) + " calibration table";
    if (rec->nonlinearity_count < 1 || rec->nonlinearity_count > max_entries)
      throw host_error(what + " has " + std::to_string(rec->nonlinearity_count) + " entries");
    g.image().require_writable(rec->nonlinearity, rec->nonlinearity_count * sizeof(NONLINEARITY), what);
    if (rec->update_cb) g.image().require(reinterpret_cast<const void*>(rec->update_cb), 1, "needle callback");
    for (SINT32 i = 0; i < rec->nonlinearity_count; ++i) {
      const NONLINEARITY& n = rec->nonlinearity[i];
      if (!std::isfinite(n.value)) throw host_error(what + " entry " + std::to_string(i + 1) + " is not a number");
      double a = entry_angle(r, n, i > 0 ? &angles.back() : nullptr);
      if (i > 0 && (n.value - values.back()) * (values.size() > 1 ? values[1] - values[0] : 1) <= 0)
        throw host_error(what + " values are not in one order at entry " + std::to_string(i + 1));
      values.push_back(n.value), angles.push_back(a);
    }
    angle = goal = angles.front();  // at rest on the first entry until the first update
    prepare();
  }

  double angle_for(double v) const {
    size_t n = values.size();
    bool rising = n < 2 || values[1] > values[0];
    auto before = [&](double a, double b) { return rising ? a <= b : a >= b; };
    if (before(v, values.front())) return angles.front();
    if (before(values.back(), v)) return angles.back();
    for (size_t i = 1; i < n; ++i)
      if (before(v, values[i])) {
        double t = (v - values[i - 1]) / (values[i] - values[i - 1]);
        return angles[i - 1] + t * (angles[i] - angles[i - 1]);
      }
    return angles.back();
  }

  void update(element_host& g) override {
    g.fill_source_var(rec->source_var);
    double v = rec->update_cb ? guarded(g, "needle callback", [&] { return rec->update_cb(&rec->source_var); })
                               : rec->source_var.var_value;
    if (std::isfinite(v)) goal = angle_for(v);
    double step = goal - angle, limit = rec->max_degrees_per_update;
    if (limit > 0 && std::fabs(step) > limit) step = std::copysign(limit, step);
    angle += step;
  }

  bool settled() const override { return angle == goal; }

  // Its calibration angles are those worked out at install; its rotation point, pivot and flags
  // are read at every draw.
  bool changed(const element_host&) const override {
    return !drawn_once || angle != drawn_angle || drawn_look != header_look(*record);
  }

  // The target pixels that samples inside the source's box `from` can reach at the angle now:
  // the rotated box's bounds, a pixel wider on each side.
  pixel_box extent() const override {
    pixel_box from = source_box();
    if (from.empty()) return {};
    rotation r = rotation_now();
    double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
    for (int corner = 0; corner < 4; ++corner) {
      double fx = (corner & 1 ? from.x1 : from.x0) - r.px, fy = (corner & 2 ? from.y1 : from.y0) - r.py;
      double x = r.rx + r.c * fx - r.s * fy, y = r.ry + r.s * fx + r.c * fy;  // the inverse rotation
      lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
    }
    constexpr double beyond = 1 << 24;  // a needle placed absurdly far draws nowhere near a frame
    if (!(lo_x > -beyond && hi_x < beyond && lo_y > -beyond && hi_y < beyond)) return {};
    return {floor_int(lo_x) - 1, floor_int(lo_y) - 1, floor_int(hi_x) + 2, floor_int(hi_y) + 2};
  }

  // Each target pixel is the average of 4 x 4 samples of the bitmap, taken at the rotated
  // positions of the points ((i + 0.5) / 4, (j + 0.5) / 4) inside it, with the share of samples
  // that hit a drawn pixel as its coverage. The samples form one lattice, a quarter pixel apart,
  // over the whole target; along a lattice row the source position moves by a constant step,
  // so it is walked in fixed point, and only over the part of the row whose samples can fall
  // on a drawn pixel (every other sample adds nothing).
  void draw(element_host&, canvas& target, const pixel_box& clip) override {
    drawn_once = true, drawn_angle = angle, drawn_look = header_look(*record);
    // The table holds the drawn pixels under the transparency bit it was made for.
    if (bool(record->image_flags & IMAGE_USE_TRANSPARENCY) != prepared_transparent) prepare();
    pixel_box area = intersect(intersect(clip, target.bounds()), extent());
    if (area.empty() || outline.empty()) return;
    // The finer fixed point for the usual small needle, a coarser one for a bitmap up to the
    // loader's 8192 pixels; both keep every position in the table (the bitmap and its border)
    // below 2^31.
    const canvas& src = image->pixels;
    if (std::max(src.width(), src.height()) <= 256) draw_in<22>(target, area);
    else draw_in<16>(target, area);
  }

  template <int F> void draw_in(canvas& target, const pixel_box& area) {
    const rotation r = rotation_now();
    constexpr double one = double(1 << F);
    // Rounded to the nearest; through 32 bits when the value fits, since a conversion to 64 bits
    // is a call in 32-bit code and this runs for every lattice row. The same integer either way.
    auto fixed = [&](double v) {
      double t = v >= 0 ? v * one + 0.5 : v * one - 0.5;
      return t < 2147483647.0 && t > -2147483647.0 ? int64_t(int32_t(t)) : int64_t(t);  // (fabs goes through x87)
    };
    const int64_t step_x = fixed(r.c / n), step_y = fixed(-r.s / n);  // per lattice column
    const int32_t dsx = int32_t(step_x), dsy = int32_t(step_y);
    const int k0 = area.x0 * n, columns = (area.x1 - area.x0) * n;  // a row's lattice columns
    // A walked position lies within 2^-(F+1) per axis of the exact one at the row's start and
    // drifts by as much per step: so far, and a little more for the doubles, beyond the outline.
    // Every position walked then lies within 2.5 margins (and a billionth of an edge) of the
    // outline, inside the bitmap: the margin is below 0.54 pixel even for the largest bitmap
    // turned, so each lands on the bitmap or on the table's border (a position is read 2 pixels
    // further right and down, where the table holds it).
    const double margin = 1.5 * (columns + 1) / (2 * one) + 1e-6;
    if (!(margin < 0.75)) return;  // never for the loader's sizes; no position read beyond the table
    turn_outline(r, margin);
    const uint64_t* table = wide.data();
    const int w = stride;
    const int64_t shift = int64_t(border) << F;
    sums.assign(size_t(area.x1 - area.x0), 0);
    uint64_t* sum = sums.data();
    const __m128i lanes_x = _mm_setr_epi32(0, dsx, 2 * dsx, 3 * dsx), lanes_y = _mm_setr_epi32(0, dsy, 2 * dsy, 3 * dsy);
    const __m128i step4x = _mm_set1_epi32(n * dsx), step4y = _mm_set1_epi32(n * dsy);
    const __m128i row_stride = _mm_set1_epi32(1 | w << 16);  // x * 1 + y * w, in pmaddwd
    const __m128i none = _mm_set1_epi32(int32_t(wide.size() - 1));  // the entry that is 0
    static_assert(n * n == 16 && sizeof(rgba) == 4);
    const __m128i hit_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0), all_hit = _mm_set_epi16(16, 0, 0, 0, 16, 0, 0, 0);
    const __m128i opaque = _mm_set_epi32(0, 0, int32_t(0xFF000000), int32_t(0xFF000000));  // alpha 255 in two pixels
    const bound *left = left_bounds.data(), *left_end = left + left_bounds.size();
    const bound *right = right_bounds.data(), *right_end = right + right_bounds.size();
    for (int y = area.y0; y < area.y1; ++y) {
      int touched_lo = area.x1 - area.x0, touched_hi = -1;  // the pixels of the row sampled
      // The pixel row's lattice rows found first, then sampled: found one after another, they
      // need not wait for each other.
      struct lattice_row {
        int first, last;  // the lattice columns sampled
        int32_t x, y;     // the source position at the first column of the pixel of `first`
      } found[n];
      int rows = 0;
      for (int j = 0; j < n; ++j) {
        // The lattice columns whose exact sample points lie in the turned outline.
        const double yr = y + (j + 0.5) / n;
        if (yr < outline_top || yr > outline_bottom) continue;
        // The bound that holds at a row holds further down until the next one's passes it.
        while (left + 1 < left_end && left[1].at(yr) >= left[0].at(yr)) ++left;
        while (right + 1 < right_end && right[1].at(yr) <= right[0].at(yr)) ++right;
        double xl = std::max(double(area.x0), left->at(yr)), xr = std::min(double(area.x1), right->at(yr));
        int first = std::max(0, -floor_int(-(xl * n - 0.5)) - k0), last = std::min(columns - 1, floor_int(xr * n - 0.5) - k0);
        if (first > last) continue;
        // The row's source position at its first lattice column inside the area.
        double dx = (k0 + 0.5) / n - r.rx, dy = yr - r.ry;
        int64_t fx = fixed(r.px + r.c * dx + r.s * dy) + shift, fy = fixed(r.py - r.s * dx + r.c * dy) + shift;
        const int64_t start = first / n * n;
        found[rows++] = {first, last, int32_t(fx + start * dsx), int32_t(fy + start * dsy)};
      }
      for (const lattice_row& row : std::span(found, rows)) {
        const int first = row.first, last = row.last;
        // Four lattice columns make a pixel: a pixel's four samples of the row at a time, their
        // positions in one register each for x and y, their table entries added in 16-bit lanes
        // (no lane can overflow: 16 samples of 255 at most). In the first and last pixel, the
        // lanes beyond the row's ends look up the table's last entry, which is 0. Positions wrap
        // in 32 bits; the ones of the row's samples lie in [0, 2^31) and are exact.
        const int p0 = first / n, p1 = last / n;
        __m128i vx = _mm_add_epi32(_mm_set1_epi32(row.x), lanes_x), vy = _mm_add_epi32(_mm_set1_epi32(row.y), lanes_y);
        const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i head = _mm_cmpgt_epi32(lane, _mm_set1_epi32(first % n - 1));
        const __m128i tail = _mm_cmplt_epi32(lane, _mm_set1_epi32(last % n + 1));
        auto cells = [&] {  // x + y * w per lane, in pmaddwd
          __m128i xy = _mm_or_si128(_mm_srai_epi32(vx, F), _mm_slli_epi32(_mm_srai_epi32(vy, F), 16));
          return _mm_madd_epi16(xy, row_stride);
        };
        auto only = [&](__m128i at, __m128i lanes) { return _mm_or_si128(_mm_and_si128(lanes, at), _mm_andnot_si128(lanes, none)); };
        auto add = [&](uint64_t* to, __m128i cell) {
          int32_t at[4];
          _mm_storeu_si128(reinterpret_cast<__m128i*>(at), cell);
          asm("" : "+m"(at));  // read back from memory: cheaper than taking the lanes out one by one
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
      // The pixels sampled, finished; their sums are left 0 for the next row.
      auto finish = [&](int p) {
        uint64_t v = sum[p];
        sum[p] = 0;
        unsigned hits = unsigned(v >> 48);
        if (!hits) return;
        unsigned r = unsigned(v) & 0xFFFF, g = unsigned(v) >> 16, b = unsigned(v >> 32) & 0xFFFF;
        // sum / hits, truncated, as a product: exact for sums up to 16 x 255 (the error stays
        // below 1/64, the quotient's distance from the next whole number at least 1/16).
        unsigned m = reciprocal[hits];
        rgba c{uint8_t(r * m >> 18), uint8_t(g * m >> 18), uint8_t(b * m >> 18), 255};
        int x = area.x0 + p;
        rgba& d = target.at(x, y);
        if (hits == n * n) {
          d = c;
        } else if (d.a == 255) {
          // What blend gives over an opaque pixel, in integers: its doubles are exact here (the
          // share is hits / 16), so it rounds (c * hits + d * (16 - hits)) / 16 half up.
          auto mix = [&](unsigned s, unsigned t) { return uint8_t((s * hits + t * (n * n - hits) + n * n / 2) / (n * n)); };
          d = {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), 255};
        } else {
          target.blend(x, y, c, double(hits) / (n * n));
        }
      };
      // Two pixels at a time where both are covered: their sums over 16 are their colours.
      rgba* out = target.row(y) + area.x0;
      int p = touched_lo;
      for (; p < touched_hi; p += 2) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + p));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, hit_lanes), all_hit)) != 0xFFFF) {
          finish(p), finish(p + 1);
          continue;
        }
        __m128i colours = _mm_or_si128(_mm_packus_epi16(_mm_srli_epi16(v, 4), _mm_setzero_si128()), opaque);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + p), colours);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + p), _mm_setzero_si128());
      }
      if (p == touched_hi) finish(p);
    }
  }

 private:
  static constexpr int n = 4;  // samples per axis
  static constexpr auto reciprocal = [] {  // ceil(2^18 / hits)
    std::array<unsigned, n * n + 1> r{};
    for (unsigned h = 1; h <= n * n; ++h) r[h] = ((1u << 18) + h - 1) / h;
    return r;
  }();
  // Per source pixel: r, g, b and a hit in 16-bit lanes, 0 for none; with a border of 0 round the
  // bitmap, rows `stride` apart, and one 0 after it all.
  static constexpr int border = 2;
  int stride = 0;
  std::vector<uint64_t> wide;
  std::vector<uint64_t> sums;  // per target pixel of a row, the lanes summed
  // The convex outline of the drawn pixels' squares, its corners in order round it, in source
  // pixels: every position that hits a drawn pixel lies in it.
  struct corner {
    int x, y;
  };
  std::vector<corner> outline;
  // The outline turned into the target at the angle drawn, widened by a margin: a bound on x at
  // each y (x = a + b * y) per edge, on the left or on the right, and its rows' range.
  struct bound {
    double x, y, b;  // through (x, y)
    double at(double v) const { return x + b * (v - y); }
  };
  std::vector<bound> left_bounds, right_bounds;
  double outline_top = 0, outline_bottom = 0;
  std::vector<std::array<double, 2>> turned;  // the outline's corners in the target
  bool drawn_once = false;
  double drawn_angle = 0;
  header_look drawn_look;
  bool prepared_transparent = false;  // the transparency bit the table was made for

  struct rotation {
    double c, s, px, py, rx, ry;
  };
  // Kept for the angle, rotation point and pivot it was made for: a tick asks for it several
  // times (extent and draw).
  rotation rotation_now() const {
    const header_look now(*record);
    if (!(rotated_for == angle) || rotated_look != now)
      rotated = {std::cos(angle * pi / 180), std::sin(angle * pi / 180), now.offset.x + 0.5,  // pivot, pixel centre
                 now.offset.y + 0.5, now.position.x + 0.5, now.position.y + 0.5},
      rotated_for = angle, rotated_look = now;
    return rotated;
  }
  mutable rotation rotated{};
  mutable double rotated_for = std::numeric_limits<double>::quiet_NaN();
  mutable header_look rotated_look;

  // A target point within `margin` of the turned outline lies inside every bound made here. An
  // edge within a billionth of lying along the rows gives no x bound (leaving it out widens the
  // rows by a billionth of its length at most), and the widening of a bound is the margin's
  // square's reach across it.
  void turn_outline(const rotation& r, double margin) {
    left_bounds.clear(), right_bounds.clear();
    std::vector<std::array<double, 2>>& at = turned;
    at.clear();
    double mean_x = 0, mean_y = 0;
    for (corner p : outline) {
      double fx = p.x - r.px, fy = p.y - r.py;
      at.push_back({r.rx + r.c * fx - r.s * fy, r.ry + r.s * fx + r.c * fy});  // the inverse rotation
      mean_x += at.back()[0] / outline.size(), mean_y += at.back()[1] / outline.size();
    }
    outline_top = 1e300, outline_bottom = -1e300;
    for (size_t i = 0; i < at.size(); ++i) {
      auto [x0, y0] = at[i];
      auto [x1, y1] = at[(i + 1) % at.size()];
      outline_top = std::min(outline_top, y0 - margin), outline_bottom = std::max(outline_bottom, y0 + margin);
      if (std::fabs(y1 - y0) * 1e9 < std::fabs(x1 - x0)) continue;
      double b = (x1 - x0) / (y1 - y0), reach = margin * (1 + std::fabs(b));
      // The outline's inside is on the side of its mean point.
      if (mean_x > x0 + b * (mean_y - y0)) left_bounds.push_back({x0 - reach, y0, b});
      else right_bounds.push_back({x0 + reach, y0, b});
    }
    // Down the left side the edges turn from leaning left to leaning right, down the right side
    // the other way: in that order the bound that holds moves only forward, row by row.
    std::sort(left_bounds.begin(), left_bounds.end(), [](const bound& p, const bound& q) { return p.b < q.b; });
    std::sort(right_bounds.begin(), right_bounds.end(), [](const bound& p, const bound& q) { return p.b > q.b; });
    if (left_bounds.empty()) left_bounds.push_back({-1e300, 0, 0});  // no bound: the area's
    if (right_bounds.empty()) right_bounds.push_back({1e300, 0, 0});
  }
  pixel_box source_box() const {
    return record->image_flags & IMAGE_USE_TRANSPARENCY ? image->opaque : image->pixels.bounds();
  }

  static int floor_int(double v) {
    int t = int(v);
    return t - (v < t);
  }

 public:
  // The per-pixel table, from the bitmap and the image flags (at install, and again when the
  // transparency bit changes).
  void prepare() {
    const canvas& src = image->pixels;
    const bool transparent = prepared_transparent = record->image_flags & IMAGE_USE_TRANSPARENCY;
    const pixel_box from = source_box();  // nothing is drawn from beyond it
    stride = src.width() + 2 * border;
    wide.assign(size_t(stride) * (src.height() + 2 * border) + 1, 0);  // and one entry of none after them
    for (int y = from.y0; y < from.y1; ++y)
      for (int x = from.x0; x < from.x1; ++x) {
        rgba p = src.at(x, y);
        wide[size_t(y + border) * stride + x + border] =
            p.a == 0 && transparent ? 0 : uint64_t(p.r) | uint64_t(p.g) << 16 | uint64_t(p.b) << 32 | uint64_t(1) << 48;
      }
    // The outline: the convex hull of the corners of each row's first and last drawn pixel.
    std::vector<corner> points;
    for (int y = 0; y < src.height(); ++y) {
      const uint64_t* row = wide.data() + size_t(y + border) * stride + border;
      int x0 = 0, x1 = src.width() - 1;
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
    outline.clear();
    for (int half = 0; half < 2 && !points.empty(); ++half) {
      size_t start = outline.size();
      for (corner p : points) {
        while (outline.size() >= start + 2 && !turns(outline[outline.size() - 2], outline.back(), p)) outline.pop_back();
        outline.push_back(p);
      }
      outline.pop_back();  // the last point starts the other half
      std::reverse(points.begin(), points.end());
    }
  }
};

void sources(ELEMENT_HEADER* e, element_sources& out) {
  auto& r = *reinterpret_cast<ELEMENT_NEEDLE*>(e);
  out.add(r.source_var, r.update_cb);
}

// The calibration table; one that does not fit the module is install's to report.
void owned_records(ELEMENT_HEADER* e, const module_image& m, std::vector<owned_record>& out) {
  auto& r = *reinterpret_cast<ELEMENT_NEEDLE*>(e);
  if (r.nonlinearity_count > 0 && size_t(r.nonlinearity_count) <= m.size / sizeof(NONLINEARITY) &&
      m.contains(r.nonlinearity, r.nonlinearity_count * sizeof(NONLINEARITY)))
    out.push_back({r.nonlinearity, r.nonlinearity_count * sizeof(NONLINEARITY), "the calibration table"});
}

}  // namespace

double needle_entry_angle(const ELEMENT_HEADER* needle, const NONLINEARITY& entry, const double* previous) {
  return entry_angle(needle, entry, previous);
}

extern const element_kind needle_kind = {
    ELEMENT_TYPE_NEEDLE, "needle", sizeof(ELEMENT_NEEDLE), install_as<needle>, describe_needle, sources, owned_records};

}  // namespace panelhost
