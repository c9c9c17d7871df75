// What a gauge's own source file sees of the frame: the format, the gauge header to point back
// to, and the two records every gauge must define for the frame.
#pragma once
#include "gauge_format.h"

extern GAUGEHDR gauge_header;  // defined by the frame, named by every element header
// Exported by the frame; the panel system keeps its service table's address in it.
extern "C" IMPORT_TABLE ImportTable;

// Defined by each gauge:
extern ELEMENT_STATIC_IMAGE background;  // the one entry of the element list
extern MOUSERECT mouse_rectangles[];     // the gauge's mouse rectangle list
