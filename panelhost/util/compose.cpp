#include "util/compose.h"

#include <algorithm>
#include <bit>
#include <vector>

#include <emmintrin.h>

namespace panelhost {
namespace {

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Which of four pixels' alphas are 255, and which 0: a bit each.
inline int opaque_of(__m128i v) {
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)));
}
inline int clear_of(__m128i v) {
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), _mm_setzero_si128())));
}

// Four pixels `c` drawn over four opaque pixels `d`, as over() draws them: (c * a + d * (255 - a)
// + 127) / 255 in 16-bit lanes, the division by 255 as (x + 1 + x / 256) / 256, which is exact
// for every x up to 255 * 255 + 127; at an alpha of 255 or 0 it gives c or d, as over() does.
inline __m128i over_opaque(__m128i d, __m128i c) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), rounding = _mm_set1_epi16(127);
  const __m128i one = _mm_set1_epi16(1), alpha = _mm_set1_epi32(int(0xFF000000u));
  auto half = [&](__m128i c16, __m128i d16) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c16, 0xFF), 0xFF);
    const __m128i x = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(c16, a), _mm_mullo_epi16(d16, _mm_sub_epi16(full, a))), rounding);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
  };
  const __m128i mixed = _mm_packus_epi16(half(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)),
                                         half(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
  return _mm_or_si128(mixed, alpha);
}

// The picture's own order: as composed.
struct in_rgba {
  void put(rgba* to, rgba v) const { *to = v; }
  void put4(rgba* to, __m128i v) const { store(to, v); }
  void put4_opaque(rgba* to, __m128i v) const { store(to, v); }
};

// A window's: over the backdrop, red and blue in each other's place.
struct in_window {
  rgba backdrop;
  void put(bgra* to, rgba v) const {
    if (v.a != 255) v = over(backdrop, v);
    *to = {v.b, v.g, v.r, 255};
  }
  void put4(bgra* to, __m128i v) const {
    put4_opaque(to, opaque_of(v) == 0xF ? v : over_opaque(_mm_set1_epi32(int(std::bit_cast<uint32_t>(backdrop))), v));
  }
  void put4_opaque(bgra* to, __m128i v) const {
    // Red and blue: the bytes kept alone and their 16-bit halves turned.
    const __m128i red_blue = _mm_set1_epi32(0x00FF00FF);
    const __m128i turned = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_and_si128(v, red_blue), 0xB1), 0xB1);
    store(to, _mm_or_si128(_mm_andnot_si128(red_blue, v), turned));
  }
};

// Columns a .. b - 1 of a row where no layer lies: the background alone.
template <class pixel, class order>
void background_only(pixel* to, int a, int b, const rgba* base, const order& o) {
  int x = a;
  for (; x + 4 <= b; x += 4) o.put4(to + x, base ? load(base + x) : _mm_setzero_si128());
  for (; x < b; ++x) o.put(to + x, base ? base[x] : rgba{});
}

// A layer's row: the picture's column x is pixels[x - left].
struct layer_row {
  const rgba* pixels;
  int left;
};

// Columns a .. b - 1 of a row where one layer lies: four pixels at a time where they are all
// opaque (the layer's) or all clear (the background's).
template <class pixel, class order>
[[gnu::noinline]] void each_over(pixel* to, const rgba* base, const rgba* from, int n, const order& o) {
  for (int j = 0; j < n; ++j) o.put(to + j, over(base ? base[j] : rgba{}, from[j]));
}

template <class pixel, class order>
void one_layer(pixel* to, int a, int b, const rgba* base, layer_row layer, const order& o) {
  const rgba* from = layer.pixels + (a - layer.left);  // column a's
  int x = a;
  for (; x + 4 <= b; x += 4) {
    const __m128i v = load(from + (x - a));
    if (opaque_of(v) == 0xF) {
      o.put4_opaque(to + x, v);
    } else if (clear_of(v) == 0xF) {
      o.put4(to + x, base ? load(base + x) : _mm_setzero_si128());
    } else if (const __m128i under = base ? load(base + x) : _mm_setzero_si128(); opaque_of(under) == 0xF) {
      o.put4_opaque(to + x, over_opaque(under, v));  // a layer's edge over the background
    } else {
      each_over(to + x, base ? base + x : nullptr, from + (x - a), 4, o);
    }
  }
  each_over(to + x, base ? base + x : nullptr, from + (x - a), b - x, o);
}

// Columns a .. b - 1 of a row where several layers lie: composed in a few pixels' room, then put.
template <class pixel, class order>
void layers_over(pixel* to, int a, int b, const rgba* base, const std::vector<layer_row>& layers, const order& o) {
  constexpr int room = 64;
  alignas(16) rgba mixed[room];
  for (int start = a; start < b; start += room) {
    const int n = std::min(room, b - start);
    for (int j = 0; j < n; ++j) mixed[j] = base ? base[start + j] : rgba{};
    for (const layer_row& l : layers)
      for (int j = 0; j < n; ++j) mixed[j] = over(mixed[j], l.pixels[start + j - l.left]);
    int j = 0;
    for (; j + 4 <= n; j += 4) o.put4(to + start + j, load(mixed + j));
    for (; j < n; ++j) o.put(to + start + j, mixed[j]);
  }
}

// Each box in bands of rows and runs of columns over which the same layers lie, row by row.
template <class pixel, class order>
void compose_boxes(pixel* to, int width, std::span<const pixel_box> boxes, const canvas* base,
                   std::span<const layer> layers, const order& o) {
  std::vector<pixel_box> places(layers.size());  // each layer's, within the box
  std::vector<int> across, down;  // the edges of the places
  std::vector<size_t> over;  // the layers over a run, in order
  std::vector<layer_row> from;
  for (const pixel_box& box : boxes) {
    across = {box.x0, box.x1}, down = {box.y0, box.y1};
    for (size_t k = 0; k < layers.size(); ++k) {
      const layer& l = layers[k];
      places[k] = intersect(box, {l.x, l.y, l.x + l.picture->width(), l.y + l.picture->height()});
      if (places[k].empty()) continue;
      across.push_back(places[k].x0), across.push_back(places[k].x1);
      down.push_back(places[k].y0), down.push_back(places[k].y1);
    }
    for (std::vector<int>* edges : {&across, &down}) {
      std::sort(edges->begin(), edges->end());
      edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
    }
    for (size_t j = 0; j + 1 < down.size(); ++j)
      for (size_t i = 0; i + 1 < across.size(); ++i) {
        const pixel_box run{across[i], down[j], across[i + 1], down[j + 1]};
        over.clear();
        for (size_t k = 0; k < layers.size(); ++k)
          if (intersect(places[k], run) == run) over.push_back(k);
        for (int y = run.y0; y < run.y1; ++y) {
          pixel* row = to + size_t(y) * width;
          const rgba* under = base ? base->row(y) : nullptr;
          from.clear();
          for (size_t k : over) from.push_back({layers[k].picture->row(y - layers[k].y), layers[k].x});
          if (from.empty()) background_only(row, run.x0, run.x1, under, o);
          else if (from.size() == 1) one_layer(row, run.x0, run.x1, under, from[0], o);
          else layers_over(row, run.x0, run.x1, under, from, o);
        }
      }
  }
}

}  // namespace

void compose(rgba* to, int width, std::span<const pixel_box> boxes, const canvas* base, std::span<const layer> layers) {
  compose_boxes(to, width, boxes, base, layers, in_rgba{});
}

void compose(bgra* to, int width, std::span<const pixel_box> boxes, const canvas* base, std::span<const layer> layers,
             rgba backdrop) {
  compose_boxes(to, width, boxes, base, layers, in_window{backdrop});
}

}  // namespace panelhost
