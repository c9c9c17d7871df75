#include "util/canvas.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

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

canvas canvas::scaled(const canvas& source, int width, int height) {
  canvas out(width, height);
  rescale(source, out, source.bounds());
  return out;
}

// Premultiplied sampling, so that transparent pixels do not darken the edges they border. The
// pixels redrawn are those whose samples may fall in `changed`, found with a margin: each
// depends on at most the source pixels from one before its area (or bilinear pair) to one after.
pixel_box canvas::rescale(const canvas& source, canvas& out, const pixel_box& changed) {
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
  // The source pixels the samples can read (clamped to the picture), premultiplied once: each is
  // read by several samples. The same products as made sample by sample, so the same result.
  const int sw = source.width(), sh = source.height();
  const pixel_box reads = intersect({int(box.x0 * fx) - 2, int(box.y0 * fy) - 2, int(box.x1 * fx) + 3, int(box.y1 * fy) + 3},
                                    source.bounds());
  struct premultiplied {
    double r, g, b, a;
  };
  const int rw = reads.x1 - reads.x0;
  std::vector<premultiplied> pre(size_t(rw) * (reads.y1 - reads.y0));
  for (int sy = reads.y0; sy < reads.y1; ++sy)
    for (int sx = reads.x0; sx < reads.x1; ++sx) {
      const rgba& p = source.at(sx, sy);
      double a = p.a / 255.0;
      pre[size_t(sy - reads.y0) * rw + (sx - reads.x0)] = {p.r * a, p.g * a, p.b * a, a};
    }
  auto at = [&](int sx, int sy) -> const premultiplied& { return pre[size_t(sy - reads.y0) * rw + (sx - reads.x0)]; };
  auto put = [&](int x, int y, const double sum[4], double weight) {
    if (sum[3] == 1 && weight == 1) {  // opaque, weights of exactly 1 in all (scales 2 and 4): no division changes a thing
      auto c = [](double v) { return uint8_t(std::min(int(v + 0.5), 255)); };
      out.at(x, y) = {c(sum[0]), c(sum[1]), c(sum[2]), 255};
      return;
    }
    double a = sum[3] / weight;
    if (a <= 0) {
      out.at(x, y) = {};
      return;
    }
    // Rounding of non-negative values by hand: the library's calls cost more than the rest.
    auto c = [&](double v) { return uint8_t(std::min(int(v / sum[3] + 0.5), 255)); };
    out.at(x, y) = {c(sum[0]), c(sum[1]), c(sum[2]), uint8_t(a * 255 + 0.5)};
  };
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
        put(x, y, sum, weight);
      }
    return box;
  }
  // Bilinear: the two source columns and rows of each output pixel and their weights, once a
  // column and once a row (the same numbers as worked out pixel by pixel).
  struct axis {
    int i0, i1;  // bounded to the source
    double t;
  };
  auto axis_of = [](int v, double f, int size) {
    double s = (v + 0.5) * f - 0.5;
    int i = int(s + 1) - 1;  // floor: s >= -0.5 here
    return axis{std::clamp(i, 0, size - 1), std::clamp(i + 1, 0, size - 1), s - i};
  };
  std::vector<axis> columns(box.x1 - box.x0);
  for (int x = box.x0; x < box.x1; ++x) columns[x - box.x0] = axis_of(x, fx, sw);
  for (int y = box.y0; y < box.y1; ++y) {
    const axis r = axis_of(y, fy, sh);
    for (int x = box.x0; x < box.x1; ++x) {
      const axis& c = columns[x - box.x0];
      double sum[4] = {0, 0, 0, 0}, weight = 0;
      auto add = [&](const premultiplied& p, double w) {
        sum[0] += p.r * w, sum[1] += p.g * w, sum[2] += p.b * w, sum[3] += p.a * w;
        weight += w;
      };
      add(at(c.i0, r.i0), (1 - c.t) * (1 - r.t)), add(at(c.i1, r.i0), c.t * (1 - r.t));
      add(at(c.i0, r.i1), (1 - c.t) * r.t), add(at(c.i1, r.i1), c.t * r.t);
      put(x, y, sum, weight);
    }
  }
  return box;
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
