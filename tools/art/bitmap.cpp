/*
 * Turns a drawn picture into palette indices and writes them as a BMP. Pixels are first rounded to
 * 8 bits and marked clear or opaque, then a histogram of the opaque ones decides whether the
 * palette is exact or cut down to 255 colours. Entry 0 stays reserved for transparency throughout,
 * so opaque colours start at entry 1 and are kept off pure black. Sorts and ties are settled by
 * colour value or position, so equal input gives equal output.
 */
#include "bitmap.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace art {

std::vector<pixel8> finish(const picture& pic, colour backdrop) {
  std::vector<pixel8> out;
  out.reserve(size_t(pic.width()) * pic.height());
  auto channel = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
  for (int y = 0; y < pic.height(); ++y)
    for (int x = 0; x < pic.width(); ++x) {
      double a = pic.alpha(x, y);
      if (a < 0.5) {
        out.push_back({transparent_black, true});
        continue;
      }
      colour c = mix(backdrop, pic.at(x, y), a);
      rgb8 p{channel(c.r), channel(c.g), channel(c.b)};
      if (p == transparent_black) p = {1, 1, 1};
      out.push_back({p, false});
    }
  return out;
}

namespace {

struct entry {
  rgb8 c;
  uint64_t count;
};

uint8_t component(rgb8 c, int k) { return k == 0 ? c.r : k == 1 ? c.g : c.b; }
constexpr double weight[3] = {2, 4, 3};  // rough perceptual weights of red, green, blue

// Squared and without a root, since results are only compared with each other. A difference of 10
// gives 200 in red, 400 in green and 300 in blue.
double distance(rgb8 a, rgb8 b) {
  double d = 0;
  for (int k = 0; k < 3; ++k) {
    double e = double(component(a, k)) - component(b, k);
    d += weight[k] * e * e;
  }
  return d;
}

struct cut_box {
  std::vector<entry> colours;
  double error = 0;  // weighted squared distance of the colours from their mean
  rgb8 mean;

  // Needs at least one counted colour, because the total count is the divisor. Reds 10 (three
  // pixels) and 20 (one pixel), otherwise equal, give a mean of 12.5, stored as 13, and an error
  // of 2 * (3 * 6.25 + 56.25) = 150, taken from the unrounded mean.
  void measure() {
    double sum[3] = {0, 0, 0}, n = 0;
    for (auto& e : colours)
      for (int k = 0; k < 3; ++k) sum[k] += double(component(e.c, k)) * e.count;
    for (auto& e : colours) n += e.count;
    double m[3];
    for (int k = 0; k < 3; ++k) m[k] = sum[k] / n;
    error = 0;
    for (auto& e : colours)
      for (int k = 0; k < 3; ++k) {
        double d = component(e.c, k) - m[k];
        error += weight[k] * d * d * e.count;
      }
    mean = {uint8_t(std::lround(m[0])), uint8_t(std::lround(m[1])), uint8_t(std::lround(m[2]))};
    // Averaging can bring black back: one pixel each of (1, 0, 0), (0, 1, 0) and (0, 0, 1) has a
    // mean of 1/3 per channel, which rounds to 0.
    if (mean == transparent_black) mean = {1, 1, 1};
  }

  // Splits at the weighted median of the channel with the largest weighted spread.
  cut_box split() {
    int best = 0;
    double spread[3];
    for (int k = 0; k < 3; ++k) {
      double sum = 0, sq = 0, n = 0;
      for (auto& e : colours) {
        double v = component(e.c, k);
        sum += v * e.count, sq += v * v * e.count, n += e.count;
      }
      // Weighted variance, as mean of squares less square of the mean; on a tie the earlier
      // channel wins.
      spread[k] = weight[k] * (sq / n - (sum / n) * (sum / n));
      if (spread[k] > spread[best]) best = k;
    }
    std::sort(colours.begin(), colours.end(), [best](const entry& a, const entry& b) {
      if (component(a.c, best) != component(b.c, best)) return component(a.c, best) < component(b.c, best);
      // Colours in a box are distinct, so this tie-break fixes one order even though std::sort is
      // not stable.
      return a.c < b.c;
    });
    uint64_t total = 0, run = 0;
    for (auto& e : colours) total += e.count;
    size_t at = 1;
    // Stopping one short of the end leaves both parts non-empty, given at least two colours.
    // Counts 1, 1, 5 never reach half of 7 before the last entry, so the cut falls at 2.
    for (size_t i = 0; i + 1 < colours.size(); ++i) {
      run += colours[i].count;
      at = i + 1;
      if (2 * run >= total) break;
    }
    cut_box other;
    // The tail must be copied out before resize drops it; both parts are then measured again, as
    // their old figures covered the whole box.
    other.colours.assign(colours.begin() + at, colours.end());
    colours.resize(at);
    measure();
    other.measure();
    return other;
  }
};

// The opaque palette entries for more than 255 colours: the colours to keep as they are, then
// the means of boxes cut from the others, the box with the largest error cut first.
std::vector<rgb8> cut_palette(const std::map<rgb8, uint64_t>& histogram, const std::vector<rgb8>& keep) {
  std::vector<rgb8> kept;
  cut_box first;
  for (auto& [c, n] : histogram) {
    if (std::find(keep.begin(), keep.end(), c) != keep.end())
      kept.push_back(c);
    else
      first.colours.push_back({c, n});
  }
  first.measure();
  std::vector<cut_box> boxes{first};
  // Only kept colours that occur in the histogram take a slot: three of them leave 252 boxes.
  size_t slots = 255 - kept.size();
  while (boxes.size() < slots) {
    // The box count serves as "none found"; single-colour boxes are passed over, and the loop ends
    // early when no others remain.
    size_t worst = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].colours.size() > 1 && (worst == boxes.size() || boxes[i].error > boxes[worst].error))
        worst = i;
    if (worst == boxes.size()) break;
    // split() shrinks the chosen box in place and returns the rest by value, before push_back can
    // move the vector's storage.
    boxes.push_back(boxes[worst].split());
  }
  std::vector<rgb8> colours = kept;
  for (auto& b : boxes) colours.push_back(b.mean);
  return colours;
}

}  // namespace

indexed_image to_indexed(int width, int height, const std::vector<pixel8>& pixels, const std::vector<rgb8>& keep) {
  if (pixels.size() != size_t(width) * height) throw std::runtime_error("to_indexed: wrong pixel count");
  std::map<rgb8, uint64_t> histogram;
  for (auto& p : pixels)
    if (!p.clear) ++histogram[p.c];

  std::vector<rgb8> colours;  // the opaque palette entries
  if (histogram.size() <= 255)
    for (auto& [c, n] : histogram) colours.push_back(c);
  else
    colours = cut_palette(histogram, keep);
  std::sort(colours.begin(), colours.end(), [](rgb8 a, rgb8 b) {
    int la = 2 * a.r + 4 * a.g + 3 * a.b, lb = 2 * b.r + 4 * b.g + 3 * b.b;
    return la != lb ? la < lb : a < b;
  });
  // A box's mean may equal a kept colour or another mean; the sort has put such duplicates side by
  // side.
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());

  indexed_image image;
  image.width = width, image.height = height;
  image.palette[0] = transparent_black;
  for (size_t i = 0; i < colours.size(); ++i) image.palette[i + 1] = colours[i];
  // Caches the palette entry of each distinct colour, so the search below runs once per colour.
  std::map<rgb8, uint8_t> lookup;
  image.index.reserve(pixels.size());
  for (auto& p : pixels) {
    if (p.clear) {
      image.index.push_back(0);
      continue;
    }
    auto found = lookup.find(p.c);
    if (found == lookup.end()) {
      size_t best = 0;
      for (size_t i = 0; i < colours.size(); ++i)
        if (distance(colours[i], p.c) < distance(colours[best], p.c)) best = i;
      // With at most 255 opaque colours, best + 1 stays within 1 to 255 and fits the byte.
      found = lookup.emplace(p.c, uint8_t(best + 1)).first;
    }
    image.index.push_back(found->second);
  }
  return image;
}

void write_bmp(const std::string& path, const indexed_image& image) {
  // Rounds up to a multiple of 4: a width of 13 gives 16, and 16 stays 16.
  const uint32_t stride = (uint32_t(image.width) + 3) & ~3u;
  const uint32_t pixels_at = 14 + 40 + 256 * 4;
  const uint32_t image_size = stride * uint32_t(image.height);
  std::vector<uint8_t> out;
  auto u16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  out.push_back('B'), out.push_back('M');
  u32(pixels_at + image_size);  // file size
  u32(0);                       // reserved
  u32(pixels_at);
  u32(40);  // BITMAPINFOHEADER
  u32(uint32_t(image.width));
  u32(uint32_t(image.height));  // positive: bottom-up
  u16(1);                       // planes
  u16(8);                       // bits per pixel
  u32(0);                       // BI_RGB, uncompressed
  u32(image_size);
  u32(2835), u32(2835);  // 72 dpi
  u32(256), u32(0);      // colours used, colours important (all)
  for (auto& c : image.palette) out.push_back(c.b), out.push_back(c.g), out.push_back(c.r), out.push_back(0);
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) out.push_back(image.index[size_t(y) * image.width + x]);
    for (uint32_t x = uint32_t(image.width); x < stride; ++x) out.push_back(0);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose comes first in the condition so that it runs even after a short write; it can also
  // report a failed flush of buffered data.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

void save(const std::string& path, const picture& pic, colour backdrop, const std::vector<rgb8>& keep) {
  write_bmp(path, to_indexed(pic.width(), pic.height(), finish(pic, backdrop), keep));
}

}  // namespace art
