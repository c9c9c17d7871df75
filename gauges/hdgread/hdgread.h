// The heading readout's numbers, shared by its records and the program that draws its bitmap.
#pragma once

#define READOUT_WIDTH 60   // background 0x1000, all pure black, drawn opaque
#define READOUT_HEIGHT 30
