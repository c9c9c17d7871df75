// bench.exe's 640 x 480 frame (upscale_frame.h) enlarged by 2 by the canvas's kernel, by its
// general whole-number code and by pixman's bilinear filter (premultiplied ARGB, the edges
// padded), into pictures made once, and a copy of the enlarged picture: the median of each
// over the rounds. pixman rounds in its own way (7-bit weights), so its pixels are not the
// canvas's; the figures are for information.
//
//   upscale_pixman [ROUNDS]
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "upscale_frame.h"

namespace {

double median_us(int rounds, const std::function<void()>& f) {
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
  return us[us.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using panelhost::canvas;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const canvas frame = upscale_frame();
  const int w = frame.width() * 2, h = frame.height() * 2;
  canvas out(w, h);
  const double kernel = median_us(rounds, [&] { canvas::rescale(frame, out, frame.bounds()); });
  const double general =
      median_us(rounds, [&] { canvas::rescale(frame, out, frame.bounds(), panelhost::scaling::whole_numbers); });

  std::vector<uint32_t> from(frame.pixels().size()), to(size_t(w) * h);
  for (size_t i = 0; i < from.size(); ++i) {
    const panelhost::rgba p = frame.pixels()[i];
    auto times_alpha = [&](unsigned c) { return (c * p.a + 127) / 255; };
    from[i] = uint32_t(p.a) << 24 | times_alpha(p.r) << 16 | times_alpha(p.g) << 8 | times_alpha(p.b);
  }
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, frame.width(), frame.height(), from.data(),
                                                    frame.width() * 4);
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, to.data(), w * 4);
  pixman_transform_t half;
  pixman_transform_init_scale(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(source, &half);
  pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
  const double pixman = median_us(rounds, [&] {
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, w, h);
  });
  pixman_image_unref(source);
  pixman_image_unref(target);
  const double copy = median_us(rounds, [&] { std::memcpy(to.data(), out.pixels().data(), to.size() * 4); });

  std::printf("x2 of a %d x %d frame, us (median of %d): kernel %.0f, general whole numbers %.0f, pixman bilinear %.0f, "
              "copy of the result %.0f\n",
              frame.width(), frame.height(), rounds, kernel, general, pixman, copy);
  return 0;
}
