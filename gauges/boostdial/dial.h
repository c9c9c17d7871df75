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
