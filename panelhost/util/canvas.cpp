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
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u)), zero = _mm_setzero_si128();
  for (int ty = b.y0; ty < b.y1; ++ty) {
    const rgba* from = source.row(ty - y);
    rgba* to = row(ty);
    auto one = [&](int tx) {
      rgba c = from[tx - x];
      rgba& d = to[tx];
      if (c.a == 255) {
        d = c;  // what blend gives for an opaque pixel, without its cost
      } else if (c.a && d.a == 255) {
        // What blend gives over an opaque pixel, in integers: (c * a + d * (255 - a)) / 255 is
        // never half-way between two whole numbers, and blend's doubles are within 1e-12 of it.
        const unsigned a = c.a;
        auto mix = [&](unsigned s, unsigned t) { return uint8_t((s * a + t * (255 - a) + 127) / 255); };
        d = {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), 255};
      } else if (c.a) {
        blend(tx, ty, c);
      }
    };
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

// An axis's two source columns (or rows) and their weights in 1/2^k.
struct weights {
  int i0, i1;
  uint32_t w0, w1;
};

weights weights_of(const axis& a, int k) {
  const uint32_t one = 1u << k, w1 = uint32_t(a.t * one);
  return weights{a.i0, a.i1, one - w1, w1};
}

// Bilinear sampling in whole numbers where each column's and row's weights are multiples of
// 1/2^k (whole_number_bits) gives exactly the pixels of bilinear(): each sample's weight is
// w / 2^2k with w whole, and
// - an opaque pixel's sums in doubles are exact (channels times multiples of 1/2^2k, adding up
//   to less than 256), so they are these sums over 2^2k, rounded the same way;
// - any other pixel's colour is A / B rounded, A and B its premultiplied sum and its sum of
//   alphas in whole numbers, and its alpha B / 2^2k rounded. Away from a half-way case these are
//   at least 1 / (2 B) >= 1 / 130560 from the rounding's edge, and the doubles are within 1e-12
//   of them: the same results. Where every sample is clear or opaque the doubles make no
//   rounding error (alphas of 0 and 1, exact sums, one correctly rounded division), so they
//   round a half-way case up, as here. Any other half-way case, where the doubles' rounding
//   errors decide, is left to the doubles (`in_doubles`).
// This is the pixel whose four samples are neither all opaque nor all clear.
template <class fallback>
rgba mixed_in_whole_numbers(const canvas& source, const weights& c, const weights& r, int k, const fallback& in_doubles) {
  const uint32_t shift = 2 * k, half = 1u << (shift - 1), fraction = (1u << shift) - 1;
  const rgba* top = source.row(r.i0);
  const rgba* bottom = source.row(r.i1);
  const rgba s[4] = {top[c.i0], top[c.i1], bottom[c.i0], bottom[c.i1]};
  const uint32_t ws[4] = {c.w0 * r.w0, c.w1 * r.w0, c.w0 * r.w1, c.w1 * r.w1};
  uint32_t alphas = 0;
  for (int q = 0; q < 4; ++q) alphas += ws[q] * s[q].a;
  bool half_way = (alphas & fraction) == half;
  const bool partly = std::any_of(s, s + 4, [](const rgba& q) { return q.a > 0 && q.a < 255; });
  auto mix = [&](uint8_t rgba::*channel) {
    uint32_t sum = 0;
    for (int q = 0; q < 4; ++q) sum += ws[q] * (s[q].*channel) * s[q].a;
    uint32_t num = 2 * sum + alphas, d = 2 * alphas, q = num / d;
    half_way |= q * d == num;
    return uint8_t(q);
  };
  rgba p{mix(&rgba::r), mix(&rgba::g), mix(&rgba::b), uint8_t((alphas + half) >> shift)};
  return half_way && partly ? in_doubles() : p;
}

// The whole-number sums of any scale whose weights whole_number_bits finds, made in 16-bit
// lanes, four channels a pixel, two pixels at a time, first down (each source column's two
// rows) and then across (the two columns): the same whole numbers as the four samples' sum. An
// opaque pixel's sums are at most 255 * 2^2k + 2^(2k-1) < 2^16, and the sum of alphas B tells
// an opaque pixel (255 * 2^2k) and a clear one (0); any other is mixed_in_whole_numbers'.
template <class fallback>
class whole_number_bilinear {
 public:
  whole_number_bilinear(const canvas& source, canvas& out, const pixel_box& box, const std::vector<axis>& columns,
                        const std::vector<axis>& rows, int k, const fallback& in_doubles)
      : source_(source), out_(out), box_(box), rows_(rows), k_(k), in_doubles_(in_doubles), n_(box.x1 - box.x0) {
    across_.resize(n_ + 1);  // one more, a copy of the last, for a last pair of one pixel
    for (int i = 0; i < n_; ++i) across_[i] = weights_of(columns[i], k);
    across_[n_] = across_[n_ - 1];
    left_.resize((n_ + 1) / 2), right_.resize((n_ + 1) / 2);
    for (int i = 0; i < n_; i += 2)
      for (int j = 0; j < 4; ++j)
        left_[i / 2].w[j] = uint16_t(across_[i].w0), left_[i / 2].w[4 + j] = uint16_t(across_[i + 1].w0),
        right_[i / 2].w[j] = uint16_t(across_[i].w1), right_[i / 2].w[4 + j] = uint16_t(across_[i + 1].w1);
    first_ = across_[0].i0, last_ = across_[n_ - 1].i1;
    down_.resize(size_t(last_ - first_ + 2));
  }

  void run() {
    for (int y = box_.y0; y < box_.y1; ++y) {
      const weights r = weights_of(rows_[y - box_.y0], k_);
      sum_down(r);
      sum_across(y, r);
    }
  }

 private:
  static __m128i load(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }

  // Each source column read, its two rows weighted and summed: down_[x - first_].
  void sum_down(const weights& r) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top_weight = _mm_set1_epi16(short(r.w0)), bottom_weight = _mm_set1_epi16(short(r.w1));
    const rgba* top = source_.row(r.i0);
    const rgba* bottom = source_.row(r.i1);
    for (int sx = first_; sx <= last_; sx += 2) {  // two columns at a time; one beyond `last` is never read
      __m128i t, b;
      if (sx < last_) t = load(top + sx), b = load(bottom + sx);
      else t = _mm_cvtsi32_si128(int(std::bit_cast<uint32_t>(top[sx]))), b = _mm_cvtsi32_si128(int(std::bit_cast<uint32_t>(bottom[sx])));
      __m128i sum = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), top_weight),
                                  _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), bottom_weight));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&down_[sx - first_]), sum);
    }
  }

  void sum_across(int y, const weights& r) {
    const uint32_t shift = 2 * k_;
    const __m128i zero = _mm_setzero_si128(), rounding = _mm_set1_epi16(short(1u << (shift - 1)));
    const __m128i opaque = _mm_set1_epi16(short(255u << shift)), by = _mm_cvtsi32_si128(int(shift));
    rgba* to = out_.row(y) + box_.x0;
    for (int i = 0; i < n_; i += 2) {
      const weights &c0 = across_[i], &c1 = across_[i + 1];
      __m128i l = _mm_unpacklo_epi64(load(&down_[c0.i0 - first_]), load(&down_[c1.i0 - first_]));
      __m128i h = _mm_unpacklo_epi64(load(&down_[c0.i1 - first_]), load(&down_[c1.i1 - first_]));
      __m128i sums = _mm_add_epi16(_mm_mullo_epi16(l, _mm_loadu_si128(reinterpret_cast<const __m128i*>(left_[i / 2].w))),
                                   _mm_mullo_epi16(h, _mm_loadu_si128(reinterpret_cast<const __m128i*>(right_[i / 2].w))));
      // Each pixel's alpha sum in its four lanes: opaque pixels kept, clear ones made 0.
      __m128i alphas = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sums, 0xFF), 0xFF);
      __m128i is_opaque = _mm_cmpeq_epi16(alphas, opaque);
      __m128i rounded = _mm_and_si128(_mm_srl_epi16(_mm_add_epi16(sums, rounding), by), is_opaque);
      __m128i pixels = _mm_packus_epi16(rounded, rounded);
      if (_mm_movemask_epi8(_mm_or_si128(is_opaque, _mm_cmpeq_epi16(alphas, zero))) == 0xFFFF && i + 1 < n_) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + i), pixels);
        continue;
      }
      for (int j = 0; j < 2 && i + j < n_; ++j) {
        const uint32_t alpha = uint32_t(j ? _mm_extract_epi16(sums, 7) : _mm_extract_epi16(sums, 3));
        if (alpha == 255u << shift || alpha == 0)
          to[i + j] = std::bit_cast<rgba>(uint32_t(_mm_cvtsi128_si32(j ? _mm_srli_si128(pixels, 4) : pixels)));
        else
          to[i + j] = mixed_in_whole_numbers(source_, across_[i + j], r, k_, [&] { return in_doubles_(box_.x0 + i + j, y); });
      }
    }
  }

  struct lanes {
    uint16_t w[8];
  };
  const canvas& source_;
  canvas& out_;
  const pixel_box box_;
  const std::vector<axis>& rows_;
  const int k_;
  const fallback& in_doubles_;
  const int n_;  // the output columns
  std::vector<weights> across_;
  std::vector<lanes> left_, right_;  // a pair's w0s and w1s, four lanes a pixel
  int first_ = 0, last_ = 0;  // the source columns read
  std::vector<uint64_t> down_;  // a source column's two rows summed, four lanes
};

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
  if (int f = fixed_factor(source, out); f && how == scaling::fastest) {
    const int k = f == 2 ? 2 : 3;
    upscale(source, out, box, f, [&](int x, int y) {
      const axis c = axis_of(x, fx, sw), r = axis_of(y, fy, sh);
      return mixed_in_whole_numbers(source, weights_of(c, k), weights_of(r, k), k, [&] {
        return bilinear(c, r, [&](int sx, int sy) { return premultiply(source.at(sx, sy)); });
      });
    });
    return;
  }
  std::vector<axis> columns(box.x1 - box.x0), rows(box.y1 - box.y0);
  for (int x = box.x0; x < box.x1; ++x) columns[x - box.x0] = axis_of(x, fx, sw);
  for (int y = box.y0; y < box.y1; ++y) rows[y - box.y0] = axis_of(y, fy, sh);
  if (int k = how == scaling::doubles ? 0 : whole_number_bits(columns, rows)) {
    auto in_doubles = [&](int x, int y) {
      return bilinear(columns[x - box.x0], rows[y - box.y0], [&](int sx, int sy) { return premultiply(source.at(sx, sy)); });
    };
    whole_number_bilinear(source, out, box, columns, rows, k, in_doubles).run();
    return;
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
