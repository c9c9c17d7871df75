// What a gauge's own source file sees of the frame: the format, the gauge header to point back
// to, and the two records every gauge must define for the frame.
#pragma once
#include "gauge_format.h"

extern GAUGEHDR gauge_header;  // defined by the frame, named by every element header
// Exported by the frame; the panel system keeps its service table's address in it.
extern "C" IMPORT_TABLE ImportTable;

// The background element every gauge has, the one entry of its element list: bitmap 0x1000 at
// (0, 0) under the gauge's image flags, carrying the gauge's other elements as its children.
constexpr ELEMENT_STATIC_IMAGE background_element(ELEMENT_HEADER** child_list, FLAGS32 image_flags) {
  return {.header = {
              .element_type = ELEMENT_TYPE_STATIC_IMAGE,
              .resource_id = 0x1000,
              .gauge_header = &gauge_header,
              .child_list = child_list,
              .image_flags = image_flags,
          }};
}

// Defined by each gauge:
extern ELEMENT_STATIC_IMAGE background;  // the one entry of the element list
extern MOUSERECT mouse_rectangles[];     // the gauge's mouse rectangle list
