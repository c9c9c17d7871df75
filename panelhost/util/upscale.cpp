#include "util/upscale.h"

#include <algorithm>
#include <bit>
#include <vector>

#include <emmintrin.h>

namespace panelhost {
namespace {

// Bilinear sampling in whole numbers where each column's and row's weights are multiples of
// 1/2^k gives exactly the pixels of bilinear(): each sample's weight is
// w / 2^2k with w whole, and
// - an opaque pixel's sums in doubles are exact (channels times multiples of 1/2^2k, adding up
//   to less than 256), so they are these sums over 2^2k, rounded the same way;
// - any other pixel's colour is A / B rounded, A and B its premultiplied sum and its sum of
//   alphas in whole numbers, and its alpha B / 2^2k rounded. Away from a half-way case these are
//   at least 1 / (2 B) >= 1 / 130560 from the rounding's edge, and the doubles are within 1e-12
//   of them: the same results. Where every sample is clear or opaque the doubles make no
//   rounding error (alphas of 0 and 1, exact sums, one correctly rounded division), so they
//   round a half-way case up, as here. Any other half-way case, where the doubles' rounding
//   errors decide, is left to the doubles.
// This is the pixel whose four samples are neither all opaque nor all clear, into `p`; false
// where the doubles decide.
bool mixed_in_whole_numbers(const canvas& source, const whole_weights& c, const whole_weights& r, int k, rgba& p) {
  const uint32_t shift = 2 * k, half = 1u << (shift - 1), fraction = (1u << shift) - 1;
  const rgba* top = source.row(r.i0);
  const rgba* bottom = source.row(r.i1);
  const rgba s[4] = {top[c.i0], top[c.i1], bottom[c.i0], bottom[c.i1]};
  // Each sample's weight times its alpha, and their sum B.
  const uint32_t wa[4] = {c.w0 * r.w0 * s[0].a, c.w1 * r.w0 * s[1].a, c.w0 * r.w1 * s[2].a, c.w1 * r.w1 * s[3].a};
  const uint32_t alphas = wa[0] + wa[1] + wa[2] + wa[3], d = 2 * alphas;
  bool half_way = (alphas & fraction) == half;
  // num / d rounded down, as whole numbers divide, by one division for the three channels:
  // num * (1 / d) in doubles is within 2^-44 of num / d (which is below 256), and a quotient
  // that is not whole lies at least 1 / d > 2^-17 below the next whole number; so with 2^-30
  // added it rounds down to the whole numbers' quotient.
  const double reciprocal = 1.0 / d;
  auto mix = [&](uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    const uint32_t num = 2 * (wa[0] * c0 + wa[1] * c1 + wa[2] * c2 + wa[3] * c3) + alphas;
    const uint32_t q = uint32_t(num * reciprocal + 0x1p-30);
    half_way |= q * d == num;
    return uint8_t(q);
  };
  p = {mix(s[0].r, s[1].r, s[2].r, s[3].r), mix(s[0].g, s[1].g, s[2].g, s[3].g), mix(s[0].b, s[1].b, s[2].b, s[3].b),
       uint8_t((alphas + half) >> shift)};
  return !half_way || std::none_of(s, s + 4, [](const rgba& q) { return q.a > 0 && q.a < 255; });
}

// Up to four such pixels of one row (its weights `r`, the columns' `c`, k <= 3), a pixel to a
// 32-bit lane: the same whole numbers, its products by pmaddwd (a sample's weight times its
// alpha is below 2^15, its channels below 2^8, the high halves of the lanes 0), and num / d by
// a division in floats: num and d are below 2^24, so exact in floats, and num / d is below 256,
// where a float is within 2^-16 of it, while a quotient that is not whole lies at least
// 1 / d > 2^-15 from the whole numbers beside it: it rounds down to the whole numbers'
// quotient. Four at a time, they wait on one division: 10 ns a pixel where one by one took 13
// (bench.exe, the lever quadrant's frame enlarged by 2, under Wine).
// Returns which of them (a bit each) the doubles decide.
int mixed_in_lanes(const canvas& source, const whole_weights& r, const whole_weights c[4], int k, rgba p[4]) {
  const rgba* top = source.row(r.i0);
  const rgba* bottom = source.row(r.i1);
  auto bits = [](const rgba& v) { return int(std::bit_cast<uint32_t>(v)); };
  auto gather = [&](const rgba* row, int whole_weights::*i) {
    return _mm_setr_epi32(bits(row[c[0].*i]), bits(row[c[1].*i]), bits(row[c[2].*i]), bits(row[c[3].*i]));
  };
  auto across = [&](uint32_t whole_weights::*w) { return _mm_setr_epi32(int(c[0].*w), int(c[1].*w), int(c[2].*w), int(c[3].*w)); };
  const __m128i samples[4] = {gather(top, &whole_weights::i0), gather(top, &whole_weights::i1),
                              gather(bottom, &whole_weights::i0), gather(bottom, &whole_weights::i1)};
  const __m128i w0 = across(&whole_weights::w0), w1 = across(&whole_weights::w1);
  const __m128i down0 = _mm_set1_epi32(int(r.w0)), down1 = _mm_set1_epi32(int(r.w1));
  const __m128i weights[4] = {_mm_madd_epi16(w0, down0), _mm_madd_epi16(w1, down0), _mm_madd_epi16(w0, down1),
                              _mm_madd_epi16(w1, down1)};
  const __m128i byte = _mm_set1_epi32(0xFF), zero = _mm_setzero_si128();
  auto channel = [&](__m128i v, int at) { return _mm_and_si128(_mm_srli_epi32(v, at), byte); };
  __m128i weighted[4], alphas = zero, partly = zero;
  for (int q = 0; q < 4; ++q) {
    const __m128i a = channel(samples[q], 24);
    weighted[q] = _mm_madd_epi16(weights[q], a);
    alphas = _mm_add_epi32(alphas, weighted[q]);
    partly = _mm_or_si128(partly, _mm_andnot_si128(_mm_cmpeq_epi32(a, byte), _mm_cmpgt_epi32(a, zero)));
  }
  const int shift = 2 * k;
  const __m128i d = _mm_add_epi32(alphas, alphas);
  const __m128 divisor = _mm_cvtepi32_ps(d);
  __m128i pixels = _mm_slli_epi32(_mm_srli_epi32(_mm_add_epi32(alphas, _mm_set1_epi32(1 << (shift - 1))), shift), 24);
  __m128i half_way = _mm_cmpeq_epi32(_mm_and_si128(alphas, _mm_set1_epi32((1 << shift) - 1)), _mm_set1_epi32(1 << (shift - 1)));
  for (int at : {0, 8, 16}) {
    __m128i sum = zero;
    for (int q = 0; q < 4; ++q) sum = _mm_add_epi32(sum, _mm_madd_epi16(weighted[q], channel(samples[q], at)));
    const __m128i num = _mm_add_epi32(_mm_add_epi32(sum, sum), alphas);
    const __m128i quotient = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(num), divisor));
    half_way = _mm_or_si128(half_way, _mm_cmpeq_epi32(_mm_madd_epi16(quotient, d), num));
    pixels = _mm_or_si128(pixels, _mm_slli_epi32(quotient, at));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), pixels);
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(half_way, partly)));
}

// The pixels of output row y whose samples mix alpha: at the columns x0 + places[j], their
// weights columns(x) and `r`; into `to` (column x0's).
template <class column_weights>
void mix_row(const canvas& source, const whole_weights& r, int k, const int* places, int count, int x0, int y, rgba* to,
             const column_weights& columns, const in_doubles& doubles) {
  int j = 0;
  for (; k <= 3 && j < count; j += 4) {
    whole_weights c[4];
    rgba p[4];
    const int n = std::min(4, count - j);
    for (int i = 0; i < 4; ++i) c[i] = columns(x0 + places[j + std::min(i, n - 1)]);
    const int decided_in_doubles = mixed_in_lanes(source, r, c, k, p);
    for (int i = 0; i < n; ++i)
      to[places[j + i]] = decided_in_doubles >> i & 1 ? doubles(x0 + places[j + i], y) : p[i];
  }
  for (; j < count; ++j) {
    rgba& p = to[places[j]];
    if (!mixed_in_whole_numbers(source, columns(x0 + places[j]), r, k, p)) p = doubles(x0 + places[j], y);
  }
}

// The two source rows (or columns) an output row (or column) reads and their weights, in
// 1 / (2 * factor) parts: the nearer one and the one on the side of the output pixel's centre,
// which is that of its place within the source pixel (first half: the one before).
struct tap {
  int toward;  // -1 or +1: where the farther source pixel lies
  int near_weight, far_weight;
};
constexpr tap taps_by_2[] = {{-1, 3, 1}, {+1, 3, 1}};
constexpr tap taps_by_4[] = {{-1, 5, 3}, {-1, 7, 1}, {+1, 7, 1}, {+1, 5, 3}};

inline __m128i load32(const rgba* p) { return _mm_cvtsi32_si128(int(std::bit_cast<uint32_t>(*p))); }
inline __m128i widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }

// Room for n values: a buffer of its own up to N, else the heap's.
template <class T, size_t N>
struct scratch {
  T local[N];
  std::vector<T> heap;
  T* room(size_t n) {
    if (n <= N) return local;
    heap.resize(n);
    return heap.data();
  }
};

template <int factor>
class kernel {
 public:
  kernel(const canvas& source, canvas& out, const in_doubles& doubles)
      : source_(source), out_(out), doubles_(doubles) {}

  void run(const pixel_box& box) {
    x0_ = box.x0 / factor * factor;
    first_ = x0_ / factor;
    n_ = (std::min(out_.width(), (box.x1 + factor - 1) / factor * factor) - x0_) / factor;
    down_ = sums_.room(size_t(n_ + 3) * 4);
    down_[4 * (n_ + 2)] = down_[4 * (n_ + 2) + 1] = down_[4 * (n_ + 2) + 2] = down_[4 * (n_ + 2) + 3] = 0;
    mixed_columns_ = places_.room(size_t(n_) * factor);
    for (int y = box.y0; y < box.y1; ++y) {
      sum_down(y);
      rgba* to = out_.row(y) + x0_;
      // Pixels whose samples mix alpha are worked out after the row: a call in the loop made
      // the compiler keep the loop's values in memory rather than in registers (there are
      // eight), a third of the kernel's time.
      const int mixed = sum_across(to);
      mix_row(source_, weights_at(y, source_.height()), k, mixed_columns_, mixed, x0_, y, to,
              [&](int x) { return weights_at(x, source_.width()); }, doubles_);
    }
  }

 private:
  static constexpr const tap* taps = factor == 2 ? taps_by_2 : taps_by_4;
  static constexpr int k = factor == 2 ? 2 : 3;  // the weights along an axis are in 1/2^k
  static constexpr int shift = 2 * k;  // those of a pixel's four samples add up to 2^shift
  // Half of 2^shift, to round to the nearest: added to each column's sum in its share (the
  // column weights add up to 2 * factor), so that the sums across come out rounded up by it.
  static constexpr short half = short(1 << (shift - 1)), half_a_column = short(half / (2 * factor));
  static constexpr short clear = half, opaque = short((255 << shift) + half);  // the alpha sums

  // The source columns (or rows) that output column (or row) v reads, and their weights.
  static whole_weights weights_at(int v, int size) {
    const tap& t = taps[v % factor];
    const int nearer = v / factor, farther = std::clamp(nearer + t.toward, 0, size - 1);
    if (t.toward < 0) return {farther, nearer, uint32_t(t.far_weight), uint32_t(t.near_weight)};
    return {nearer, farther, uint32_t(t.near_weight), uint32_t(t.far_weight)};
  }

  // down_[k]: source column first_ - 1 + k (bounded to the picture) of the two rows output row
  // y reads, weighted and summed: four 16-bit lanes a pixel.
  void sum_down(int y) {
    const tap& t = taps[y % factor];
    const int nearer = y / factor, farther = std::clamp(nearer + t.toward, 0, source_.height() - 1);
    const rgba* top = source_.row(nearer) + first_;
    const rgba* bottom = source_.row(farther) + first_;
    const __m128i wn = _mm_set1_epi16(short(t.near_weight)), wf = _mm_set1_epi16(short(t.far_weight));
    const __m128i rounding = _mm_set1_epi16(half_a_column), zero = _mm_setzero_si128();
    auto sum = [&](__m128i a, __m128i b) {
      return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wn), _mm_mullo_epi16(b, wf)), rounding);
    };
    uint16_t* to = down_ + 4;
    int i = 0;
    for (; i + 4 <= n_; i += 4) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * i), sum(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * i + 8), sum(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
    }
    auto one = [&](int column, uint16_t* at) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), sum(widen(load32(top + column)), widen(load32(bottom + column))));
    };
    for (; i < n_; ++i) one(i, to + 4 * i);
    const int last = source_.width() - 1;
    one(std::max(first_ - 1, 0) - first_, down_);
    one(std::min(first_ + n_, last) - first_, to + 4 * n_);
  }

  // The output pixels of a row from source columns first_ .. first_ + n_ - 1, two at a time;
  // the number of those whose samples mix alpha, whose places it lists in mixed_columns_.
  int sum_across(rgba* to) {
    const uint16_t* d = down_;
    int mixed = 0;
    __m128i l = load128(d);  // the columns before, the columns and the columns after: two each
    int i = 0;
    for (; i + 1 < n_; i += 2) {
      const __m128i c = load128(d + 4 * i + 4), r = load128(d + 4 * i + 8);
      columns<true>(to, i, l, c, r, mixed);
      l = r;
    }
    if (i < n_) columns<false>(to, i, l, load128(d + 4 * i + 4), load128(d + 4 * i + 8), mixed);
    return mixed;
  }

  // The output pixels of source columns i and i + 1 (of i alone if not `both`).
  template <bool both>
  void columns(rgba* to, int i, __m128i l, __m128i c, __m128i r, int& mixed) {
    if constexpr (factor == 2) {  // 3/4 of the column, 1/4 of the one before or after
      const __m128i c3 = _mm_add_epi16(_mm_slli_epi16(c, 1), c);
      const __m128i before = _mm_add_epi16(c3, l), after = _mm_add_epi16(c3, r);
      put<both ? 4 : 2>(to, 2 * i, _mm_unpacklo_epi64(before, after), _mm_unpackhi_epi64(before, after), mixed);
    } else {  // 5/8 and 3/8, 7/8 and 1/8 of the column and the one before, then after
      const __m128i c5 = _mm_add_epi16(_mm_slli_epi16(c, 2), c), c7 = _mm_sub_epi16(_mm_slli_epi16(c, 3), c);
      const __m128i p0 = _mm_add_epi16(c5, _mm_add_epi16(_mm_slli_epi16(l, 1), l)), p1 = _mm_add_epi16(c7, l);
      const __m128i p2 = _mm_add_epi16(c7, r), p3 = _mm_add_epi16(c5, _mm_add_epi16(_mm_slli_epi16(r, 1), r));
      put<4>(to, 4 * i, _mm_unpacklo_epi64(p0, p1), _mm_unpacklo_epi64(p2, p3), mixed);
      if (both) put<4>(to, 4 * i + 4, _mm_unpackhi_epi64(p0, p1), _mm_unpackhi_epi64(p2, p3), mixed);
    }
  }

  // Four pixels' sums (two in each of lo and hi), shifted to their rounded values and stored at
  // to[at] (the first `count`): as they are where all four are opaque; else each made clear
  // where its samples are all clear, and listed in mixed_columns_ where they mix alpha.
  template <int count>
  void put(rgba* to, int at, __m128i lo, __m128i hi, int& mixed) {
    auto store = [&](__m128i pixels) {
      if constexpr (count == 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), pixels);
      else _mm_storel_epi64(reinterpret_cast<__m128i*>(to + at), pixels);
    };
    // No sum is above `opaque` or below `clear`: two are both `opaque` where the bits they have
    // in common are, and both `clear` where the bits either has are.
    const __m128i alpha_opaque = _mm_set_epi16(opaque, 0, 0, 0, opaque, 0, 0, 0);
    if ((_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(lo, hi), alpha_opaque)) & 0xC0C0) == 0xC0C0)
      return store(_mm_packus_epi16(_mm_srli_epi16(lo, shift), _mm_srli_epi16(hi, shift)));
    const __m128i alpha_clear = _mm_set_epi16(clear, 0, 0, 0, clear, 0, 0, 0);
    if ((_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(lo, hi), alpha_clear)) & 0xC0C0) == 0xC0C0)
      return store(_mm_setzero_si128());
    put_apart(to, at, count, lo, hi, mixed);
  }

  // Four pixels' sums neither all opaque nor all clear; a call of its own, as for mixed pixels.
  [[gnu::noinline]] void put_apart(rgba* to, int at, int count, __m128i lo, __m128i hi, int& mixed) {
    // Each pixel's alpha sum in its four lanes: opaque pixels kept, the others made clear.
    const __m128i alpha_lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
    const __m128i alpha_hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
    const __m128i opaque_lo = _mm_cmpeq_epi16(alpha_lo, _mm_set1_epi16(opaque));
    const __m128i opaque_hi = _mm_cmpeq_epi16(alpha_hi, _mm_set1_epi16(opaque));
    const __m128i pixels = _mm_packus_epi16(_mm_and_si128(_mm_srli_epi16(lo, shift), opaque_lo),
                                            _mm_and_si128(_mm_srli_epi16(hi, shift), opaque_hi));
    if (count == 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), pixels);
    else _mm_storel_epi64(reinterpret_cast<__m128i*>(to + at), pixels);
    const __m128i settled = _mm_and_si128(_mm_or_si128(opaque_lo, _mm_cmpeq_epi16(alpha_lo, _mm_set1_epi16(clear))),
                                          _mm_or_si128(opaque_hi, _mm_cmpeq_epi16(alpha_hi, _mm_set1_epi16(clear))));
    if (_mm_movemask_epi8(settled) == 0xFFFF) return;
    const int alphas[4] = {_mm_extract_epi16(lo, 3), _mm_extract_epi16(lo, 7), _mm_extract_epi16(hi, 3),
                           _mm_extract_epi16(hi, 7)};
    for (int j = 0; j < count; ++j)
      if (alphas[j] != clear && alphas[j] != opaque) mixed_columns_[mixed++] = at + j;
  }

  static __m128i load128(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

  const canvas& source_;
  canvas& out_;
  const in_doubles& doubles_;
  int x0_ = 0, first_ = 0, n_ = 0;  // the first output column, the first source column, their count
  // Room for a row's sums and the places of its pixels whose samples mix alpha (from x0_), on
  // the stack for the widths of gauges: the window enlarges several small parts of frames at
  // every frame.
  scratch<uint16_t, 4 * 1027> sums_;
  scratch<int, 4 * 1024> places_;
  uint16_t* down_ = nullptr;
  int* mixed_columns_ = nullptr;
};

// The general code: the whole-number sums of any scale whose weights are multiples of 1/2^k,
// each column's weights looked up, made in 16-bit lanes, four channels a pixel, two pixels at a
// time, first down (each source column's two rows) and then across (the two columns): the same
// whole numbers as the four samples' sum. An opaque pixel's sums are at most
// 255 * 2^2k + 2^(2k-1) < 2^16, and the sum of alphas B tells an opaque pixel (255 * 2^2k) and a
// clear one (0); any other is mixed_in_whole_numbers'.
class general {
 public:
  general(const canvas& source, canvas& out, const pixel_box& box, const std::vector<whole_weights>& columns,
          const std::vector<whole_weights>& rows, int k, const in_doubles& doubles)
      : source_(source), out_(out), box_(box), rows_(rows), k_(k), doubles_(doubles), n_(box.x1 - box.x0) {
    across_.assign(columns.begin(), columns.end());
    across_.push_back(across_.back());  // one more, a copy of the last, for a last pair of one pixel
    left_.resize((n_ + 1) / 2), right_.resize((n_ + 1) / 2);
    for (int i = 0; i < n_; i += 2)
      for (int j = 0; j < 4; ++j)
        left_[i / 2].w[j] = uint16_t(across_[i].w0), left_[i / 2].w[4 + j] = uint16_t(across_[i + 1].w0),
        right_[i / 2].w[j] = uint16_t(across_[i].w1), right_[i / 2].w[4 + j] = uint16_t(across_[i + 1].w1);
    first_ = across_[0].i0, last_ = across_[n_ - 1].i1;
    down_.resize(size_t(last_ - first_ + 2));
  }

  void run() {
    mixed_columns_.resize(n_);
    for (int y = box_.y0; y < box_.y1; ++y) {
      const whole_weights& r = rows_[y - box_.y0];
      sum_down(r);
      rgba* to = out_.row(y) + box_.x0;
      const int mixed = sum_across(to);  // then the pixels whose samples mix alpha, as in kernel
      mix_row(source_, r, k_, mixed_columns_.data(), mixed, box_.x0, y, to,
              [&](int x) { return across_[x - box_.x0]; }, doubles_);
    }
  }

 private:
  static __m128i load(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }

  // Each source column read, its two rows weighted and summed: down_[x - first_].
  void sum_down(const whole_weights& r) {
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

  // A row's output pixels, two at a time; the number of those whose samples mix alpha, whose
  // places it lists in mixed_columns_.
  int sum_across(rgba* to) {
    const uint32_t shift = 2 * k_;
    const __m128i zero = _mm_setzero_si128(), rounding = _mm_set1_epi16(short(1u << (shift - 1)));
    const __m128i opaque = _mm_set1_epi16(short(255u << shift)), by = _mm_cvtsi32_si128(int(shift));
    int mixed = 0;
    for (int i = 0; i < n_; i += 2) {
      const whole_weights &c0 = across_[i], &c1 = across_[i + 1];
      __m128i l = _mm_unpacklo_epi64(load(&down_[c0.i0 - first_]), load(&down_[c1.i0 - first_]));
      __m128i h = _mm_unpacklo_epi64(load(&down_[c0.i1 - first_]), load(&down_[c1.i1 - first_]));
      __m128i sums = _mm_add_epi16(_mm_mullo_epi16(l, _mm_loadu_si128(reinterpret_cast<const __m128i*>(left_[i / 2].w))),
                                   _mm_mullo_epi16(h, _mm_loadu_si128(reinterpret_cast<const __m128i*>(right_[i / 2].w))));
      // Each pixel's alpha sum in its four lanes: opaque pixels kept, clear ones made 0.
      __m128i alphas = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sums, 0xFF), 0xFF);
      __m128i is_opaque = _mm_cmpeq_epi16(alphas, opaque);
      __m128i rounded = _mm_and_si128(_mm_srl_epi16(_mm_add_epi16(sums, rounding), by), is_opaque);
      __m128i pixels = _mm_packus_epi16(rounded, rounded);
      if (i + 1 < n_) _mm_storel_epi64(reinterpret_cast<__m128i*>(to + i), pixels);
      else to[i] = std::bit_cast<rgba>(uint32_t(_mm_cvtsi128_si32(pixels)));
      if (_mm_movemask_epi8(_mm_or_si128(is_opaque, _mm_cmpeq_epi16(alphas, zero))) == 0xFFFF) continue;
      for (int j = 0; j < 2 && i + j < n_; ++j) {
        const uint32_t alpha = uint32_t(j ? _mm_extract_epi16(sums, 7) : _mm_extract_epi16(sums, 3));
        if (alpha != 255u << shift && alpha != 0) mixed_columns_[mixed++] = i + j;
      }
    }
    return mixed;
  }

  struct lanes {
    uint16_t w[8];
  };
  const canvas& source_;
  canvas& out_;
  const pixel_box box_;
  const std::vector<whole_weights>& rows_;
  const int k_;
  const in_doubles& doubles_;
  const int n_;  // the output columns
  std::vector<whole_weights> across_;
  std::vector<lanes> left_, right_;  // a pair's w0s and w1s, four lanes a pixel
  int first_ = 0, last_ = 0;  // the source columns read
  std::vector<uint64_t> down_;  // a source column's two rows summed, four lanes
  std::vector<int> mixed_columns_;  // a row's pixels whose samples mix alpha, from box_.x0
};

}  // namespace

void upscale(const canvas& source, canvas& out, const pixel_box& box, int factor, const in_doubles& doubles) {
  if (box.empty()) return;
  if (factor == 2) kernel<2>(source, out, doubles).run(box);
  else kernel<4>(source, out, doubles).run(box);
}

void whole_number_bilinear(const canvas& source, canvas& out, const pixel_box& box,
                           const std::vector<whole_weights>& columns, const std::vector<whole_weights>& rows, int k,
                           const in_doubles& doubles) {
  if (!box.empty()) general(source, out, box, columns, rows, k, doubles).run();
}

}  // namespace panelhost
