#include "util/upscale.h"

#include <algorithm>
#include <bit>
#include <vector>

#include <emmintrin.h>

namespace panelhost {
namespace {

// The two source rows (or columns) an output row (or column) reads and their weights, in
// 1 / (2 * factor) parts: the nearer one and the one on the side of the output pixel's centre,
// which is that of its place within the source pixel (first half: the one before).
struct tap {
  int toward;  // -1 or +1: where the farther source pixel lies
  int near_weight, far_weight;
};
constexpr tap taps_by_2[] = {{-1, 3, 1}, {+1, 3, 1}};
constexpr tap taps_by_4[] = {{-1, 5, 3}, {-1, 7, 1}, {+1, 7, 1}, {+1, 5, 3}};

inline __m128i load64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline __m128i load32(const rgba* p) { return _mm_cvtsi32_si128(int(std::bit_cast<uint32_t>(*p))); }
inline __m128i widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }

template <int factor>
class kernel {
 public:
  kernel(const canvas& source, canvas& out, const mixed_pixel& mixed)
      : source_(source), out_(out), mixed_(mixed) {}

  void run(const pixel_box& box) {
    x0_ = box.x0 / factor * factor;
    first_ = x0_ / factor;
    n_ = (std::min(out_.width(), (box.x1 + factor - 1) / factor * factor) - x0_) / factor;
    down_.assign(size_t(n_ + 3) * 4, 0);
    for (int y = box.y0; y < box.y1; ++y) {
      sum_down(y);
      sum_across(y);
    }
  }

 private:
  static constexpr const tap* taps = factor == 2 ? taps_by_2 : taps_by_4;
  static constexpr int shift = factor == 2 ? 4 : 6;  // the weights add up to 2^shift
  static constexpr short opaque = short(255 << shift);

  // down_[k]: source column first_ - 1 + k (bounded to the picture) of the two rows output row
  // y reads, weighted and summed: four 16-bit lanes a pixel.
  void sum_down(int y) {
    const tap& t = taps[y % factor];
    const int nearer = y / factor, farther = std::clamp(nearer + t.toward, 0, source_.height() - 1);
    const rgba* top = source_.row(nearer) + first_;
    const rgba* bottom = source_.row(farther) + first_;
    const __m128i wn = _mm_set1_epi16(short(t.near_weight)), wf = _mm_set1_epi16(short(t.far_weight));
    auto sum = [&](__m128i a, __m128i b) { return _mm_add_epi16(_mm_mullo_epi16(a, wn), _mm_mullo_epi16(b, wf)); };
    uint16_t* to = down_.data() + 4;
    int i = 0;
    for (; i + 4 <= n_; i += 4) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * i), sum(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * i + 8), sum(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
    }
    auto one = [&](int k, uint16_t* at) { _mm_storel_epi64(reinterpret_cast<__m128i*>(at), sum(widen(load32(top + k)), widen(load32(bottom + k)))); };
    for (; i < n_; ++i) one(i, to + 4 * i);
    const int last = source_.width() - 1;
    one(std::max(first_ - 1, 0) - first_, down_.data());
    one(std::min(first_ + n_, last) - first_, to + 4 * n_);
  }

  // The output pixels of row y from source columns first_ .. first_ + n_ - 1, two at a time.
  void sum_across(int y) {
    rgba* to = out_.row(y) + x0_;
    const uint16_t* d = down_.data();
    for (int i = 0; i < n_; i += 2) {
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i + 4));
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i + 8));
      const bool two = i + 1 < n_;
      const int x = x0_ + factor * i;
      if constexpr (factor == 2) {  // 3/4 of the column, 1/4 of the one before or after
        const __m128i c3 = _mm_add_epi16(_mm_slli_epi16(c, 1), c);
        const __m128i before = _mm_add_epi16(c3, l), after = _mm_add_epi16(c3, r);
        put(to + 2 * i, two ? 4 : 2, _mm_unpacklo_epi64(before, after), _mm_unpackhi_epi64(before, after), x, y);
      } else {  // 5/8 and 3/8, 7/8 and 1/8 of the column and the one before, then after
        const __m128i c5 = _mm_add_epi16(_mm_slli_epi16(c, 2), c), c7 = _mm_sub_epi16(_mm_slli_epi16(c, 3), c);
        const __m128i p0 = _mm_add_epi16(c5, _mm_add_epi16(_mm_slli_epi16(l, 1), l)), p1 = _mm_add_epi16(c7, l);
        const __m128i p2 = _mm_add_epi16(c7, r), p3 = _mm_add_epi16(c5, _mm_add_epi16(_mm_slli_epi16(r, 1), r));
        put(to + 4 * i, 4, _mm_unpacklo_epi64(p0, p1), _mm_unpacklo_epi64(p2, p3), x, y);
        if (two) put(to + 4 * i + 4, 4, _mm_unpackhi_epi64(p0, p1), _mm_unpackhi_epi64(p2, p3), x + 4, y);
      }
    }
  }

  // Four pixels' sums (two in each of lo and hi), rounded and stored (the first `count`): as
  // they are where all four are opaque; else each made clear where its samples are all clear,
  // and given by mixed_ where they mix alpha.
  void put(rgba* to, int count, __m128i lo, __m128i hi, int x, int y) {
    const __m128i half = _mm_set1_epi16(short(1 << (shift - 1)));
    const __m128i alpha_opaque = _mm_set_epi16(opaque, 0, 0, 0, opaque, 0, 0, 0);
    auto rounded = [&](__m128i v) { return _mm_srli_epi16(_mm_add_epi16(v, half), shift); };
    auto store = [&](__m128i pixels) {
      if (count == 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(to), pixels);
      else _mm_storel_epi64(reinterpret_cast<__m128i*>(to), pixels);
    };
    if ((_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(lo, alpha_opaque), _mm_cmpeq_epi16(hi, alpha_opaque))) & 0xC0C0) == 0xC0C0)
      return store(_mm_packus_epi16(rounded(lo), rounded(hi)));
    // Each pixel's alpha sum in its four lanes: opaque pixels kept, the others made clear.
    const __m128i all_opaque = _mm_set1_epi16(opaque), zero = _mm_setzero_si128();
    const __m128i alpha_lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
    const __m128i alpha_hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
    const __m128i opaque_lo = _mm_cmpeq_epi16(alpha_lo, all_opaque), opaque_hi = _mm_cmpeq_epi16(alpha_hi, all_opaque);
    store(_mm_packus_epi16(_mm_and_si128(rounded(lo), opaque_lo), _mm_and_si128(rounded(hi), opaque_hi)));
    const __m128i settled = _mm_and_si128(_mm_or_si128(opaque_lo, _mm_cmpeq_epi16(alpha_lo, zero)),
                                          _mm_or_si128(opaque_hi, _mm_cmpeq_epi16(alpha_hi, zero)));
    if (_mm_movemask_epi8(settled) == 0xFFFF) return;
    const int alphas[4] = {_mm_extract_epi16(lo, 3), _mm_extract_epi16(lo, 7), _mm_extract_epi16(hi, 3),
                           _mm_extract_epi16(hi, 7)};
    for (int j = 0; j < count; ++j)
      if (alphas[j] != 0 && alphas[j] != (255 << shift)) to[j] = mixed_(x + j, y);
  }

  const canvas& source_;
  canvas& out_;
  const mixed_pixel& mixed_;
  int x0_ = 0, first_ = 0, n_ = 0;  // the first output column, the first source column, their count
  std::vector<uint16_t> down_;
};

}  // namespace

void upscale(const canvas& source, canvas& out, const pixel_box& box, int factor, const mixed_pixel& mixed) {
  if (box.empty()) return;
  if (factor == 2) kernel<2>(source, out, mixed).run(box);
  else kernel<4>(source, out, mixed).run(box);
}

}  // namespace panelhost
