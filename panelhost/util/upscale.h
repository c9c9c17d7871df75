// A pixel engine: bilinear upscaling in whole numbers, where every weight is a multiple of
// 1/2^k: a fixed-weight kernel for each of the scales 2 and 4 (the window's and the pictures'
// usual scales), and the general code for any other such scale (8, or 2 across and 4 down).
//
// What it promises: every pixel it writes is the pixel canvas::scaled gives for it in doubles
// (premultiplied bilinear sampling, pixel centres aligned, the edges clamped), the doubles
// themselves being asked (`in_doubles`) only for the half-way cases whole numbers cannot decide.
// Each output pixel is four source pixels weighted by whole numbers; where the four are opaque,
// their weighted sum rounded to the nearest is that pixel exactly, where all four are clear it
// is clear, and a pixel between (alpha mixed: antialiased and transparent edges) is worked out
// by one exact rule (upscale.cpp: mixed_in_whole_numbers) whichever code reaches it.
//
// Why kernels of their own: the general code looks up each column's weights and source columns,
// pixel by pixel; a kernel knows them from the column's place, and makes its sums by shifts.
// Enlarging bench.exe's 640 x 480 frame (gauge faces with antialiased edges on clear ground) by
// 2 takes 0.97 ms here against 1.5 ms for the general code and 10 ms in doubles, by 4 3.5 ms
// against 5.4 (its upscale rows, under Wine). The pixels whose samples mix alpha are a few in a
// hundred, and take a quarter to a half of the time (the lever quadrant's frame 25 of 101 us, the
// dial's 23 of 48). Enlarging the frames' changed parts is most of what the window does at
// scale 2 when every gauge moves.
#pragma once

#include <functional>
#include <vector>

#include "util/canvas.h"

namespace panelhost {

// One axis of an output pixel: the two source columns (or rows) it reads, bounded to the
// picture, and their weights in 1/2^k.
struct whole_weights {
  int i0, i1;
  uint32_t w0, w1;
};

// The pixel of `out` at (x, y) worked out in doubles.
using in_doubles = std::function<rgba(int x, int y)>;

// Redraws the pixels of `out` in `box` (and at most the few beside it up to a whole source
// pixel's span, which come out as they are) as `source` scaled to out's size, which is exactly
// `factor` (2 or 4) times source's on both axes.
void upscale(const canvas& source, canvas& out, const pixel_box& box, int factor, const in_doubles& doubles);

// Redraws the pixels of `out` in `box`, each column's and row's weights given (from box.x0 and
// box.y0 on) in 1/2^k, k from 1 to 4.
void whole_number_bilinear(const canvas& source, canvas& out, const pixel_box& box,
                           const std::vector<whole_weights>& columns, const std::vector<whole_weights>& rows, int k,
                           const in_doubles& doubles);

}  // namespace panelhost
