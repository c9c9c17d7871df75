// A pixel engine: bilinear upscaling by exactly 2 and by exactly 4 on both axes, with fixed
// weights, the window's and the pictures' usual scales.
//
// What it promises: every pixel it writes is the pixel canvas::scaled in doubles gives for it
// (premultiplied bilinear sampling, pixel centres aligned, the edges clamped). Each output pixel
// is four source pixels weighted by fixed whole numbers (1, 3, 3 and 9 sixteenths at 2; 1, 3,
// 5 or 7 eighths times 1, 3, 5 or 7 eighths at 4); where the four are opaque, their weighted
// sum rounded to the nearest is that pixel exactly, and where all four are clear it is clear.
// Every other pixel (alpha mixed: antialiased and transparent edges) is left to `mixed`, the
// canvas's general code.
//
// Why a kernel of its own: the general whole-number code looks up each column's weights and
// source columns, pixel by pixel; these know them from the column's place. Scaling a 640 x 480
// frame by 2 takes 0.6 ms here against 2.3 ms for the general code (bench.exe's "upscale" rows),
// and it is half of what the window does at every frame at scale 2.
#pragma once

#include <functional>

#include "util/canvas.h"

namespace panelhost {

// The pixel of `out` at (x, y), for a pixel whose four samples mix alpha.
using mixed_pixel = std::function<rgba(int x, int y)>;

// Redraws the pixels of `out` in `box` (and at most the few beside it up to a whole source
// pixel's span, which come out as they are) as `source` scaled to out's size, which is exactly
// `factor` (2 or 4) times source's on both axes.
void upscale(const canvas& source, canvas& out, const pixel_box& box, int factor, const mixed_pixel& mixed);

}  // namespace panelhost
