// The dial's numbers, shared by its records and by the program that draws its bitmaps, so that
// the scale on the face and the calibration table cannot drift apart.
#pragma once

#define DIAL_WIDTH 108
#define DIAL_HEIGHT 108
#define NEEDLE_WIDTH 51
#define NEEDLE_HEIGHT 37

#define ROTATION_X 53  // the dial's centre, about which the needle turns
#define ROTATION_Y 56
#define PIVOT_X 18     // the needle bitmap's point kept on the rotation point
#define PIVOT_Y 17

#define SCALE_LOW 10   // inches of mercury
#define SCALE_HIGH 42
#define SCALE_RED 38   // the red mark

// Calibration table: the outer end of the scale mark for each value, (x, y) and inches of mercury.
#define CALIBRATION_TABLE   \
  {{43, 93}, 10, 0},        \
  {{23, 82}, 15, 0},        \
  {{14, 61}, 20, 0},        \
  {{16, 39}, 25, 0},        \
  {{30, 23}, 30, 0},        \
  {{71, 17}, 40, 0},        \
  {{80, 21}, 42, 0}

// Art only (tools/art and tests/art_test.cpp), in the same pixel-centred coordinates: the bezel
// ring is centred on the bitmap, the face inside it; pure black lies only outside the bezel.
#define BEZEL_CENTER_X 53.5
#define BEZEL_CENTER_Y 53.5
#define BEZEL_OUTER_RADIUS 53.8
#define FACE_RADIUS 46.5          // the bezel ring's inner edge
#define SCREW_INSET 8             // screw heads centred on (8, 8), (99, 8), (8, 99) and (99, 99)
#define SCREW_RADIUS 5.2
#define HUB_CENTER_X 18           // the needle's round hub, columns and rows 1 to 35
#define HUB_CENTER_Y 18
#define HUB_RADIUS 17.5
#define POINTER_TOP 15            // the needle's white pointer, rows 15 to 21, to column 49
#define POINTER_BOTTOM 21
#define POINTER_TIP 49
