// The lamp push-button's numbers, shared by its records and the program that draws its bitmaps.
#pragma once

#define BUTTON_WIDTH 34   // background 0x1000, all transparent; the whole area takes clicks
#define BUTTON_HEIGHT 20

#define LAMP_X 26         // icon 0x2000 (dark) and 0x2003 (lit)
#define LAMP_Y 4
#define LAMP_WIDTH 5
#define LAMP_HEIGHT 11
#define LAMP_DARK_ROWS 6  // transparent rows at the top of the lit image

// The lit image's rows below the transparent ones, as RGB.
#define LAMP_EDGE_RGB 66, 66, 33        // dark olive
#define LAMP_FIRST_RGB 231, 247, 132    // pale yellow-green, first lit row
#define LAMP_GLOW_RGB 239, 247, 132     // the three rows below it
