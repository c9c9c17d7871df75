// A pixel engine: boxes of a panel's picture composed from its layers (the background, then the
// gauges' scaled frames over it in line order), written straight in its destination's byte
// order: the picture's own RGBA, or a window's 32-bit BGRA over a backdrop colour.
//
// What it promises: each pixel is what drawing every layer in turn over the background gives
// (over(), pixel by pixel, as canvas::draw draws), and in a window's order that pixel drawn over
// the backdrop (where it is not opaque) with red and blue in each other's place. Each pixel of
// the boxes is written once, and each layer's pixel read once.
//
// Why: the window's picture was composed in RGBA (the background copied, each gauge drawn over
// it) and then copied into the window's order. In one pass, four pixels at a time (a gauge's
// edge over the background too, in whole numbers), the sample panel's whole window at scale 2
// (544,000 pixels) is composed in 0.17 ms, where the two passes took 0.33 ms (bench.exe's full
// frame, the composition timed alone, under Wine).
#pragma once

#include <cstdint>
#include <span>

#include "util/canvas.h"

namespace panelhost {

// A pixel as a window's 32-bit bitmap holds it: blue, green, red, and a byte it does not show.
struct bgra {
  uint8_t b = 0, g = 0, r = 0, a = 0;
  bool operator==(const bgra&) const = default;
};

// A layer: a picture with its top-left corner at (x, y) of the picture composed.
struct layer {
  const canvas* picture;
  int x, y;
};

// Boxes `boxes` (apart from each other) of a picture `width` pixels wide (rows top-down from
// `to`): `base` (a picture of the same size; none: clear), and over it `layers` in order, each
// where it has pixels.
void compose(rgba* to, int width, std::span<const pixel_box> boxes, const canvas* base, std::span<const layer> layers);
// The same over `backdrop` (opaque), in a window's byte order.
void compose(bgra* to, int width, std::span<const pixel_box> boxes, const canvas* base, std::span<const layer> layers,
             rgba backdrop);

}  // namespace panelhost
