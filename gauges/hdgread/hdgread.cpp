// Heading readout: the heading as three digits with leading zeros, light grey on black.
#include "frame.h"
#include "hdgread.h"
#include "readout.h"

static FLOAT64 __stdcall heading_text_update(FLOAT64 heading);

constinit FAILURE_RECORD heading_failures[] = {
    {1, 3},
    {0, 0},
};

constinit ELEMENT_STRING heading_text = {
    .header = {
        .element_type = ELEMENT_TYPE_STRING,
        .resource_id = -1,
        .position = {0, 0},
        .gauge_header = &gauge_header,
        .failure_records = heading_failures,
        .image_flags = IMAGE_USE_ERASE | IMAGE_USE_LUMINOUS,
    },
    .source_var = {{81}, {0}, {0}},
    .update_cb = heading_text_update,
    .string = nullptr,
    .box_size = {READOUT_WIDTH, READOUT_HEIGHT},
    .fg_color = 0xC8C8C8,
    .bg_color = 0x000000,
    .highlight_color = 0x5C5C5C,
    .font_name = "Courier New Bold",
    .font_weight = FW_NORMAL,
    .font_charset = DEFAULT_CHARSET,
    .draw_text_flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE,
    .max_chars = 3,
};

constinit ELEMENT_HEADER* background_children[] = {&heading_text.header, nullptr};

constinit ELEMENT_STATIC_IMAGE background = background_element(background_children, 0);

constinit MOUSERECT mouse_rectangles[] = {
    {MOUSE_RECT_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0xAB77, 0, 0, nullptr, 0},
    {MOUSE_RECT_END_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_RECT_EOL, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
};

// The argument is the heading; "%.3d" shows 0 to 999, so -1 or less and 1000 or more show dashes.
static FLOAT64 __stdcall heading_text_update(FLOAT64 heading) {
  return readout_text(heading_text, heading, -1, 1000, "%.3d", "---");
}
