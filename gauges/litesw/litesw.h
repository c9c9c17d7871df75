// The panel light switch's numbers, shared by its records and the program that draws its
// bitmaps.
#pragma once

#define SWITCH_WIDTH 40    // background 0x1000 (all transparent) and the rocker 0x2000 / 0x2003
#define SWITCH_HEIGHT 61
#define ROCKER_TRANSPARENT_PIXELS 172  // the one-pixel margin and the rounded corners, each image
