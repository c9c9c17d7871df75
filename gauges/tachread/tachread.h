// The engine speed readout's numbers, shared by its records and the program that draws its
// bitmap.
#pragma once

#define PLATE_WIDTH 72      // background 0x1000
#define PLATE_HEIGHT 65

#define TEXT_X 15           // the string element's box
#define TEXT_Y 14
#define TEXT_WIDTH 48
#define TEXT_HEIGHT 18

// The recessed window around the text: its thin dark frame (outer edge) and the dark field.
#define FRAME_LEFT 7
#define FRAME_TOP 6
#define FRAME_RIGHT 65
#define FRAME_BOTTOM 39
#define FIELD_LEFT 10
#define FIELD_TOP 7
#define FIELD_RIGHT 62      // the text box is flush with it: TEXT_X + TEXT_WIDTH - 1
#define FIELD_BOTTOM 38

// The RPM label below the window.
#define LABEL_LEFT 28
#define LABEL_TOP 42
#define LABEL_RIGHT 42
#define LABEL_BOTTOM 48
