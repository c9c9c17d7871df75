// The quadrant's numbers, shared by its records and by the program that draws its bitmaps.
#pragma once

#define QUADRANT_WIDTH 277   // background 0x1000, all transparent
#define QUADRANT_HEIGHT 150

#define THROTTLE_WIDTH 35    // knob 0x2000
#define THROTTLE_HEIGHT 32
#define PROPELLER_WIDTH 24   // knob 0x3000
#define PROPELLER_HEIGHT 33
#define MIXTURE_WIDTH 26     // knob 0x4000
#define MIXTURE_HEIGHT 36

#define LEVER_TOP 16384      // lever value with the lever at its top; 0 at its bottom

// Each knob's lowest row lies on the gauge's lowest row at lever value 0, its top row on row 2
// at LEVER_TOP.
#define KNOB_TOP_AT_FULL 2
#define THROTTLE_TRAVEL (QUADRANT_HEIGHT - THROTTLE_HEIGHT - KNOB_TOP_AT_FULL)    // 116
#define PROPELLER_TRAVEL (QUADRANT_HEIGHT - PROPELLER_HEIGHT - KNOB_TOP_AT_FULL)  // 115
#define MIXTURE_TRAVEL (QUADRANT_HEIGHT - MIXTURE_HEIGHT - KNOB_TOP_AT_FULL)      // 112

// Art only (tools/art and tests/art_test.cpp): the radius of the propeller and mixture knobs'
// rounded corners; pure black lies only in the corners outside them.
#define PROPELLER_CORNER_RADIUS 5
#define MIXTURE_CORNER_RADIUS 8
