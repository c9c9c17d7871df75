#include "util/canvas.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <emmintrin.h>
#include <zlib.h>

#include "util/file_io.h"
#include "util/text.h"
#include "util/upscale.h"

namespace panelhost {

canvas::canvas(int width, int height, rgba fill)
    : width_(width), height_(height), pixels_(size_t(width) * height, fill) {}

void canvas::clear(rgba fill) { std::fill(pixels_.begin(), pixels_.end(), fill); }

void canvas::clear(const pixel_box& box, rgba fill) {
  pixel_box b = intersect(box, bounds());
  for (int y = b.y0; y < b.y1; ++y) fill_pixels(row(y) + b.x0, size_t(b.x1 - b.x0), fill);
}

std::vector<pixel_box> disjoint(const std::vector<pixel_box>& boxes) {
  std::vector<int> edges;
  for (const pixel_box& b : boxes)
    if (!b.empty()) edges.push_back(b.y0), edges.push_back(b.y1);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<pixel_box> out;
  std::vector<std::pair<int, int>> runs;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const int y0 = edges[i], y1 = edges[i + 1];
    runs.clear();
    for (const pixel_box& b : boxes)
      if (!b.empty() && b.y0 <= y0 && b.y1 >= y1) runs.push_back({b.x0, b.x1});
    std::sort(runs.begin(), runs.end());
    for (size_t r = 0; r < runs.size();) {
      int x0 = runs[r].first, x1 = runs[r].second;
      for (++r; r < runs.size() && runs[r].first <= x1; ++r) x1 = std::max(x1, runs[r].second);
      // A box of the same columns that ends where this band starts grows down instead.
      auto above = std::find_if(out.begin(), out.end(), [&](const pixel_box& b) { return b.x0 == x0 && b.x1 == x1 && b.y1 == y0; });
      if (above != out.end()) above->y1 = y1;
      else out.push_back({x0, y0, x1, y1});
    }
  }
  return out;
}

std::vector<pixel_box> canvas::differing_parts(canvas& before, const pixel_box& box) const {
  constexpr int tile = 16;
  const pixel_box b = intersect(box, bounds());
  std::vector<pixel_box> runs;  // of tiles that differ, a row of tiles at a time
  std::vector<char> differs;
  const int first = b.x0 / tile;
  auto differ = [](const rgba* now, rgba* then, int n) {  // and `then` made `now`
    bool d = false;
    int x = 0;
    for (; x + 4 <= n; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now + x));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(then + x)))) != 0xFFFF)
        d = true, _mm_storeu_si128(reinterpret_cast<__m128i*>(then + x), v);
    }
    for (; x < n; ++x) d |= !(now[x] == then[x]), then[x] = now[x];
    return d;
  };
  for (int ty = b.y0; ty < b.y1; ty = (ty / tile + 1) * tile) {
    const int y1 = std::min(b.y1, (ty / tile + 1) * tile);
    differs.assign((b.x1 - 1) / tile - first + 1, 0);
    for (int y = ty; y < y1; ++y)
      for (size_t i = 0; i < differs.size(); ++i) {
        const int x0 = std::max(b.x0, (first + int(i)) * tile), x1 = std::min(b.x1, (first + int(i) + 1) * tile);
        differs[i] |= differ(row(y) + x0, before.row(y) + x0, x1 - x0);
      }
    for (size_t i = 0; i < differs.size();) {
      size_t end = i;
      while (end < differs.size() && differs[end]) ++end;
      if (end > i) runs.push_back({std::max(b.x0, (first + int(i)) * tile), ty, std::min(b.x1, (first + int(end)) * tile), y1});
      i = end + 1;
    }
  }
  return disjoint(runs);
}

rgba blended(rgba d, rgba c, double alpha) {
  double a = std::clamp(alpha, 0.0, 1.0) * c.a / 255.0;
  if (a <= 0) return d;
  if (a >= 1) return {c.r, c.g, c.b, 255};  // what the mixing below gives, without its cost: most pixels drawn are opaque
  double da = d.a / 255.0;
  double out = a + da * (1 - a);
  auto mix = [&](uint8_t s, uint8_t t) { return uint8_t(round_non_negative((s * a + t * da * (1 - a)) / out)); };
  return {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), uint8_t(round_non_negative(out * 255))};
}

void canvas::blend(int x, int y, rgba c, double alpha) {
  if (inside(x, y)) at(x, y) = blended(at(x, y), c, alpha);
}

void canvas::draw(const canvas& source, int x, int y) { draw(source, x, y, bounds()); }

void canvas::draw(const canvas& source, int x, int y, const pixel_box& clip) {
  pixel_box b = intersect(intersect(clip, bounds()), {x, y, x + source.width(), y + source.height()});
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u)), zero = _mm_setzero_si128();
  for (int ty = b.y0; ty < b.y1; ++ty) {
    const rgba* from = source.row(ty - y);
    rgba* to = row(ty);
    auto one = [&](int tx) { to[tx] = over(to[tx], from[tx - x]); };
    int tx = b.x0;
    for (; tx + 4 <= b.x1; tx += 4) {  // four pixels at a time where all are opaque, or all clear
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + (tx - x)));
      __m128i a = _mm_and_si128(v, alpha);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha)) == 0xFFFF) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + tx), v);
      else if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) != 0xFFFF) one(tx), one(tx + 1), one(tx + 2), one(tx + 3);
    }
    for (; tx < b.x1; ++tx) one(tx);
  }
}

namespace {

struct premultiplied {
  double r, g, b, a;
};

premultiplied premultiply(const rgba& p) {
  double a = p.a / 255.0;
  return {p.r * a, p.g * a, p.b * a, a};
}

// A pixel from samples summed premultiplied, with the sum of their weights.
rgba finished(const double sum[4], double weight) {
  if (sum[3] == 1 && weight == 1) {  // opaque, weights of exactly 1 in all (scales 2 and 4): no division changes a thing
    auto c = [](double v) { return uint8_t(std::min(int(v + 0.5), 255)); };
    return {c(sum[0]), c(sum[1]), c(sum[2]), 255};
  }
  double a = sum[3] / weight;
  if (a <= 0) return {};
  // Rounding of non-negative values by hand: the library's calls cost more than the rest.
  auto c = [&](double v) { return uint8_t(std::min(int(v / sum[3] + 0.5), 255)); };
  return {c(sum[0]), c(sum[1]), c(sum[2]), uint8_t(a * 255 + 0.5)};
}

// Bilinear sampling along one axis: the two source columns (or rows) an output column (or row)
// reads, bounded to the source, and the weight of the second.
struct axis {
  int i0, i1;
  double t;
};

axis axis_of(int v, double f, int size) {
  double s = (v + 0.5) * f - 0.5;
  int i = int(s + 1) - 1;  // floor: s >= -0.5 here
  return axis{std::clamp(i, 0, size - 1), std::clamp(i + 1, 0, size - 1), s - i};
}

// The bilinear pixel in doubles, from the premultiplied samples `at` gives.
template <class samples>
rgba bilinear(const axis& c, const axis& r, const samples& at) {
  double sum[4] = {0, 0, 0, 0}, weight = 0;
  auto add = [&](const premultiplied& p, double w) {
    sum[0] += p.r * w, sum[1] += p.g * w, sum[2] += p.b * w, sum[3] += p.a * w;
    weight += w;
  };
  add(at(c.i0, r.i0), (1 - c.t) * (1 - r.t)), add(at(c.i1, r.i0), c.t * (1 - r.t));
  add(at(c.i0, r.i1), (1 - c.t) * r.t), add(at(c.i1, r.i1), c.t * r.t);
  return finished(sum, weight);
}

// The smallest k (1 to 4) for which every weight of `columns` and `rows` is a whole multiple of
// 1/2^k, or 0 if there is none: at scales 2, 4 and 8 of a picture's own size, k is 2, 3 and 4.
int whole_number_bits(const std::vector<axis>& columns, const std::vector<axis>& rows) {
  for (int k = 1; k <= 4; ++k) {
    auto whole = [&](const axis& a) {
      double w = a.t * (1 << k);
      return w == int(w);
    };
    if (std::all_of(columns.begin(), columns.end(), whole) && std::all_of(rows.begin(), rows.end(), whole)) return k;
  }
  return 0;
}

// The source pixels a box of output pixels can read (bounded to the picture), premultiplied
// once: each is read by several samples. The same products as made sample by sample, so the
// same result.
class premultiplied_reads {
 public:
  premultiplied_reads(const canvas& source, const pixel_box& box, double fx, double fy)
      : reads_(intersect({int(box.x0 * fx) - 2, int(box.y0 * fy) - 2, int(box.x1 * fx) + 3, int(box.y1 * fy) + 3},
                         source.bounds())),
        width_(reads_.x1 - reads_.x0),
        pixels_(size_t(width_) * (reads_.y1 - reads_.y0)) {
    for (int sy = reads_.y0; sy < reads_.y1; ++sy)
      for (int sx = reads_.x0; sx < reads_.x1; ++sx) pixels_[index(sx, sy)] = premultiply(source.at(sx, sy));
  }
  const premultiplied& operator()(int sx, int sy) const { return pixels_[index(sx, sy)]; }

 private:
  size_t index(int sx, int sy) const { return size_t(sy - reads_.y0) * width_ + (sx - reads_.x0); }
  pixel_box reads_;
  int width_;
  std::vector<premultiplied> pixels_;
};

// Area average (down): each output pixel the mean of the source pixels it covers.
void area_average(const canvas& source, canvas& out, const pixel_box& box, double fx, double fy) {
  const premultiplied_reads at(source, box, fx, fy);
  const int sw = source.width(), sh = source.height();
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      double sum[4] = {0, 0, 0, 0}, weight = 0;
      int x0 = int(x * fx), x1 = std::max(x0 + 1, int((x + 1) * fx));
      int y0 = int(y * fy), y1 = std::max(y0 + 1, int((y + 1) * fy));
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const premultiplied& p = at(std::clamp(sx, 0, sw - 1), std::clamp(sy, 0, sh - 1));
          sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;  // weight 1
          weight += 1;
        }
      out.at(x, y) = finished(sum, weight);
    }
}

// The whole factor (2 or 4) by which `out` is `source` enlarged on both axes, or 0.
int fixed_factor(const canvas& source, const canvas& out) {
  for (int f : {2, 4})
    if (out.width() == f * source.width() && out.height() == f * source.height()) return f;
  return 0;
}

// Bilinear (up), by the fastest road `how` allows that gives the doubles' pixels: a fixed-weight
// kernel at scales 2 and 4, the general whole numbers where the weights are multiples of 1/2^k,
// else doubles. The two source columns and rows of each output pixel and their weights are
// worked out once a column and once a row (the same numbers as worked out pixel by pixel).
void bilinear_up(const canvas& source, canvas& out, const pixel_box& box, double fx, double fy, scaling how) {
  const int sw = source.width(), sh = source.height();
  struct pixel_in_doubles {  // called by reference: a std::function holds no more without the heap
    const canvas& source;
    double fx, fy;
    rgba operator()(int x, int y) const {
      return bilinear(axis_of(x, fx, source.width()), axis_of(y, fy, source.height()),
                      [&](int sx, int sy) { return premultiply(source.at(sx, sy)); });
    }
  };
  const pixel_in_doubles doubles{source, fx, fy};
  const auto in_doubles = std::cref(doubles);
  if (int f = fixed_factor(source, out); f && how == scaling::fastest) return upscale(source, out, box, f, in_doubles);
  std::vector<axis> columns(box.x1 - box.x0), rows(box.y1 - box.y0);
  for (int x = box.x0; x < box.x1; ++x) columns[x - box.x0] = axis_of(x, fx, sw);
  for (int y = box.y0; y < box.y1; ++y) rows[y - box.y0] = axis_of(y, fy, sh);
  if (int k = how == scaling::doubles ? 0 : whole_number_bits(columns, rows)) {
    auto in_whole_numbers = [k](const axis& a) {
      const uint32_t one = 1u << k, w1 = uint32_t(a.t * one);
      return whole_weights{a.i0, a.i1, one - w1, w1};
    };
    std::vector<whole_weights> across(columns.size()), down(rows.size());
    std::transform(columns.begin(), columns.end(), across.begin(), in_whole_numbers);
    std::transform(rows.begin(), rows.end(), down.begin(), in_whole_numbers);
    return whole_number_bilinear(source, out, box, across, down, k, in_doubles);
  }
  const premultiplied_reads at(source, box, fx, fy);
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) out.at(x, y) = bilinear(columns[x - box.x0], rows[y - box.y0], at);
}

// Premultiplied sampling, so that transparent pixels do not darken the edges they border. The
// pixels redrawn are those whose samples may fall in `changed`, found with a margin: each
// depends on at most the source pixels from one before its area (or bilinear pair) to one after.
pixel_box rescale(const canvas& source, canvas& out, const pixel_box& changed, scaling how) {
  if (source.width() == 0 || source.height() == 0) {
    out.clear();
    return out.bounds();
  }
  double fx = double(source.width()) / out.width(), fy = double(source.height()) / out.height();
  pixel_box from = intersect(changed, source.bounds());
  if (from.empty()) return {};
  pixel_box box = intersect({int(std::floor((from.x0 - 2) / fx)) - 1, int(std::floor((from.y0 - 2) / fy)) - 1,
                             int(std::ceil((from.x1 + 2) / fx)) + 1, int(std::ceil((from.y1 + 2) / fy)) + 1},
                            out.bounds());
  if (fx < 1 || fy < 1) bilinear_up(source, out, box, fx, fy, how);
  else area_average(source, out, box, fx, fy);
  return box;
}

}  // namespace

pixel_box canvas::rescale(const canvas& source, canvas& out, const pixel_box& changed, scaling how) {
  return panelhost::rescale(source, out, changed, how);
}

canvas canvas::scaled(const canvas& source, int width, int height, scaling how) {
  canvas out(width, height);
  rescale(source, out, source.bounds(), how);
  return out;
}

// PNG: 8-bit RGBA, every row filtered by its difference from the row above (the panel's pictures
// are mostly alike from row to row), compressed by zlib at its fastest level, which makes these
// pictures hardly larger than its best and writes them many times faster.
void canvas::write_png(const std::string& path) const {
  auto fail = [&] { return std::runtime_error(write_failure(path)); };
  size_t stride = size_t(width_) * 4;
  std::vector<unsigned char> filtered((stride + 1) * height_);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pixels_.data());
  for (int y = 0; y < height_; ++y) {
    unsigned char* out = filtered.data() + (stride + 1) * y;
    const unsigned char* row = bytes + stride * y;
    out[0] = y ? 2 : 0;  // "Up"; the first row as it is
    if (y == 0) std::memcpy(out + 1, row, stride);
    else
      for (size_t i = 0; i < stride; ++i) out[1 + i] = static_cast<unsigned char>(row[i] - row[i - stride]);
  }
  uLongf packed_size = compressBound(uLong(filtered.size()));
  std::vector<unsigned char> packed(packed_size);
  if (compress2(packed.data(), &packed_size, filtered.data(), uLong(filtered.size()), Z_BEST_SPEED) != Z_OK) throw fail();

  std::string png("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&](const char* type, const unsigned char* data, size_t n) {
    auto u32 = [&](uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) png += char(v >> shift & 0xFF);
    };
    u32(uint32_t(n));
    size_t start = png.size();
    png.append(type, 4);
    if (n) png.append(reinterpret_cast<const char*>(data), n);
    u32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + start), uInt(n + 4))));
  };
  unsigned char header[13] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 6, 0, 0, 0};  // 8-bit RGBA, no interlace
  for (int i = 0; i < 4; ++i) header[i] = uint8_t(uint32_t(width_) >> (24 - 8 * i)), header[4 + i] = uint8_t(uint32_t(height_) >> (24 - 8 * i));
  chunk("IHDR", header, sizeof header);
  chunk("IDAT", packed.data(), packed_size);
  chunk("IEND", nullptr, 0);
  std::ofstream out(file_path(path), std::ios::binary | std::ios::trunc);
  if (!out || !out.write(png.data(), std::streamsize(png.size())) || !out.flush()) throw fail();
}

}  // namespace panelhost
