#include "util/canvas.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <emmintrin.h>
#include <zlib.h>

#include "util/text.h"

namespace panelhost {

canvas::canvas(int width, int height, rgba fill)
    : width_(width), height_(height), pixels_(size_t(width) * height, fill) {}

void canvas::clear(rgba fill) { std::fill(pixels_.begin(), pixels_.end(), fill); }

void canvas::clear(const pixel_box& box, rgba fill) {
  pixel_box b = intersect(box, bounds());
  for (int y = b.y0; y < b.y1; ++y) std::fill(row(y) + b.x0, row(y) + b.x1, fill);
}

void canvas::blend(int x, int y, rgba c, double alpha) {
  if (!inside(x, y)) return;
  double a = std::clamp(alpha, 0.0, 1.0) * c.a / 255.0;
  if (a <= 0) return;
  rgba& d = at(x, y);
  if (a >= 1) {  // what the mixing below gives, without its cost: most pixels drawn are opaque
    d = {c.r, c.g, c.b, 255};
    return;
  }
  double da = d.a / 255.0;
  double out = a + da * (1 - a);
  auto mix = [&](uint8_t s, uint8_t t) { return uint8_t(round_non_negative((s * a + t * da * (1 - a)) / out)); };
  d = {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), uint8_t(round_non_negative(out * 255))};
}

void canvas::draw(const canvas& source, int x, int y) { draw(source, x, y, bounds()); }

void canvas::draw(const canvas& source, int x, int y, const pixel_box& clip) {
  pixel_box b = intersect(intersect(clip, bounds()), {x, y, x + source.width(), y + source.height()});
  for (int ty = b.y0; ty < b.y1; ++ty) {
    const rgba* from = source.row(ty - y);
    rgba* to = row(ty);
    for (int tx = b.x0; tx < b.x1; ++tx) {
      rgba c = from[tx - x];
      if (c.a == 255) to[tx] = c;  // what blend gives for an opaque pixel, without its cost
      else if (c.a) blend(tx, ty, c);
    }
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

// Bilinear sampling in whole numbers where each column's and row's weights are multiples of
// 1/2^k (whole_number_bits), giving exactly the pixels of bilinear(): each sample's weight is
// w / 2^2k with w whole, and
// - an opaque pixel's sums in doubles are exact (channels times multiples of 1/2^2k, adding up
//   to less than 256), so they are these sums over 2^2k, rounded the same way;
// - any other pixel's colour is A / B rounded, A and B its premultiplied sum and its sum of
//   alphas in whole numbers, and its alpha B / 2^2k rounded. Away from a half-way case these are
//   at least 1 / (2 B) >= 1 / 130560 from the rounding's edge, and the doubles are within 1e-12
//   of them: the same results. A half-way case, where the doubles' rounding errors decide, is
//   left to the doubles (`in_doubles`).
// The sums of an opaque pixel, at most 255 * 2^2k + 2^(2k-1) < 2^16, are made four channels at
// once in 16-bit lanes; so is B, which tells an opaque pixel (255 * 2^2k) and a clear one (0).
template <class fallback>
void whole_number_bilinear(const canvas& source, canvas& out, const pixel_box& box, const std::vector<axis>& columns,
                           const std::vector<axis>& rows, int k, const fallback& in_doubles) {
  const uint32_t one = 1u << k, shift = 2 * k, half = 1u << (shift - 1), fraction = (1u << shift) - 1;
  const uint32_t opaque = 255u << shift;
  struct weights {
    int i0, i1;
    uint32_t w0, w1;
  };
  auto weights_of = [&](const axis& a) {
    uint32_t w1 = uint32_t(a.t * one);
    return weights{a.i0, a.i1, one - w1, w1};
  };
  std::vector<weights> across(columns.size());
  struct lanes {
    uint16_t w[8];  // w0 in the first pixel's four lanes, w1 in the second's
  };
  std::vector<lanes> across_lanes(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    const weights c = across[i] = weights_of(columns[i]);
    for (int j = 0; j < 4; ++j) across_lanes[i].w[j] = uint16_t(c.w0), across_lanes[i].w[4 + j] = uint16_t(c.w1);
  }
  const __m128i zero = _mm_setzero_si128(), rounding = _mm_set1_epi16(short(half));
  const __m128i by = _mm_cvtsi32_si128(int(shift));
  auto pair = [&](const rgba* row, const weights& c) {  // the two pixels' channels in 16-bit lanes
    uint32_t p0, p1;
    std::memcpy(&p0, row + c.i0, 4), std::memcpy(&p1, row + c.i1, 4);
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(p0)), _mm_cvtsi32_si128(int(p1))), zero);
  };
  for (int y = box.y0; y < box.y1; ++y) {
    const weights r = weights_of(rows[y - box.y0]);
    const __m128i top_weight = _mm_set1_epi16(short(r.w0)), bottom_weight = _mm_set1_epi16(short(r.w1));
    const rgba* top = source.row(r.i0);
    const rgba* bottom = source.row(r.i1);
    rgba* to = out.row(y);
    for (int x = box.x0; x < box.x1; ++x) {
      const weights& c = across[x - box.x0];
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(across_lanes[x - box.x0].w));
      __m128i sums = _mm_add_epi16(_mm_mullo_epi16(pair(top, c), _mm_mullo_epi16(w, top_weight)),
                                   _mm_mullo_epi16(pair(bottom, c), _mm_mullo_epi16(w, bottom_weight)));
      sums = _mm_add_epi16(sums, _mm_srli_si128(sums, 8));  // the first four lanes: the pixel's sums
      const uint32_t alphas = uint32_t(_mm_extract_epi16(sums, 3));
      if (alphas == opaque) {
        __m128i v = _mm_srl_epi16(_mm_add_epi16(sums, rounding), by);
        uint32_t p = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
        to[x] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
        continue;
      }
      if (alphas == 0) {
        to[x] = {};
        continue;
      }
      const rgba p[4] = {top[c.i0], top[c.i1], bottom[c.i0], bottom[c.i1]};
      const uint32_t ws[4] = {c.w0 * r.w0, c.w1 * r.w0, c.w0 * r.w1, c.w1 * r.w1};
      bool half_way = (alphas & fraction) == half;
      auto mix = [&](uint8_t rgba::*channel) {
        uint32_t sum = 0;
        for (int i = 0; i < 4; ++i) sum += ws[i] * (p[i].*channel) * p[i].a;
        uint32_t n = 2 * sum + alphas, d = 2 * alphas, q = n / d;
        half_way |= q * d == n;
        return uint8_t(q);
      };
      to[x] = {mix(&rgba::r), mix(&rgba::g), mix(&rgba::b), uint8_t((alphas + half) >> shift)};
      if (half_way) to[x] = in_doubles(x, y);
    }
  }
}

// Premultiplied sampling, so that transparent pixels do not darken the edges they border. The
// pixels redrawn are those whose samples may fall in `changed`, found with a margin: each
// depends on at most the source pixels from one before its area (or bilinear pair) to one after.
pixel_box rescale(const canvas& source, canvas& out, const pixel_box& changed, bool whole_numbers) {
  const int width = out.width(), height = out.height();
  if (source.width() == 0 || source.height() == 0) {
    out.clear();
    return out.bounds();
  }
  double fx = double(source.width()) / width, fy = double(source.height()) / height;
  pixel_box from = intersect(changed, source.bounds());
  if (from.empty()) return {};
  pixel_box box = intersect({int(std::floor((from.x0 - 2) / fx)) - 1, int(std::floor((from.y0 - 2) / fy)) - 1,
                             int(std::ceil((from.x1 + 2) / fx)) + 1, int(std::ceil((from.y1 + 2) / fy)) + 1},
                            out.bounds());
  const int sw = source.width(), sh = source.height();
  // Bilinear (up): the two source columns and rows of each output pixel and their weights, once
  // a column and once a row (the same numbers as worked out pixel by pixel).
  std::vector<axis> columns, rows;
  if (fx < 1 || fy < 1) {
    columns.resize(box.x1 - box.x0), rows.resize(box.y1 - box.y0);
    for (int x = box.x0; x < box.x1; ++x) columns[x - box.x0] = axis_of(x, fx, sw);
    for (int y = box.y0; y < box.y1; ++y) rows[y - box.y0] = axis_of(y, fy, sh);
    if (int k = whole_numbers ? whole_number_bits(columns, rows) : 0) {
      whole_number_bilinear(source, out, box, columns, rows, k, [&](int x, int y) {
        return bilinear(columns[x - box.x0], rows[y - box.y0],
                        [&](int sx, int sy) { return premultiply(source.at(sx, sy)); });
      });
      return box;
    }
  }
  // The source pixels the samples can read (clamped to the picture), premultiplied once: each is
  // read by several samples. The same products as made sample by sample, so the same result.
  const pixel_box reads = intersect({int(box.x0 * fx) - 2, int(box.y0 * fy) - 2, int(box.x1 * fx) + 3, int(box.y1 * fy) + 3},
                                    source.bounds());
  const int rw = reads.x1 - reads.x0;
  std::vector<premultiplied> pre(size_t(rw) * (reads.y1 - reads.y0));
  for (int sy = reads.y0; sy < reads.y1; ++sy)
    for (int sx = reads.x0; sx < reads.x1; ++sx) pre[size_t(sy - reads.y0) * rw + (sx - reads.x0)] = premultiply(source.at(sx, sy));
  auto at = [&](int sx, int sy) -> const premultiplied& { return pre[size_t(sy - reads.y0) * rw + (sx - reads.x0)]; };
  if (fx >= 1 && fy >= 1) {  // area average over the source pixels each one covers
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
    return box;
  }
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) out.at(x, y) = bilinear(columns[x - box.x0], rows[y - box.y0], at);
  return box;
}

}  // namespace

pixel_box canvas::rescale(const canvas& source, canvas& out, const pixel_box& changed) {
  return panelhost::rescale(source, out, changed, true);
}

canvas canvas::scaled(const canvas& source, int width, int height) {
  canvas out(width, height);
  rescale(source, out, source.bounds());
  return out;
}

canvas canvas::scaled_in_doubles(const canvas& source, int width, int height) {
  canvas out(width, height);
  panelhost::rescale(source, out, source.bounds(), false);
  return out;
}

// PNG: 8-bit RGBA, every row filtered by its difference from the row above (the panel's pictures
// are mostly alike from row to row), compressed by zlib at its fastest level, which makes these
// pictures hardly larger than its best and writes them many times faster.
void canvas::write_png(const std::string& path) const {
  auto fail = [&] { return std::runtime_error("cannot write " + path); };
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
