// Engine speed readout: revolutions per minute, right-aligned in four red characters.
#include "frame.h"
#include "readout.h"
#include "tachread.h"

static FLOAT64 __stdcall engine_speed_text_update(FLOAT64 ignored);

constinit ELEMENT_STRING engine_speed_text = {
    .header = {
        .element_type = ELEMENT_TYPE_STRING,
        .resource_id = -1,
        .position = {TEXT_X, TEXT_Y},
        .gauge_header = &gauge_header,
        .failure_records = nullptr,
        .image_flags = IMAGE_USE_TRANSPARENCY | IMAGE_USE_ERASE | IMAGE_USE_LUMINOUS,
    },
    .source_var = {{429}, {0}, {5}},
    .update_cb = engine_speed_text_update,
    .string = nullptr,
    .box_size = {TEXT_WIDTH, TEXT_HEIGHT},
    .fg_color = 0x0000FF,  // red: a COLORREF holds red in its lowest byte
    .bg_color = 0x000000,
    .highlight_color = 0x5C5C5C,
    .font_name = "Courier New",
    .font_weight = FW_NORMAL,
    .font_charset = DEFAULT_CHARSET,
    .draw_text_flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE,
    .max_chars = 4,
};

constinit ELEMENT_HEADER* background_children[] = {&engine_speed_text.header, nullptr};

constinit ELEMENT_STATIC_IMAGE background = background_element(background_children, IMAGE_USE_TRANSPARENCY);

constinit MOUSERECT mouse_rectangles[] = {
    {MOUSE_RECT_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0xAB58, 0, 0, nullptr, 0},
    {MOUSE_RECT_END_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_RECT_EOL, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
};

// The engine speed is token variable 429, read from the record whatever the argument; "%4d"
// shows -999 to 9999, so -1000 or less and 10000 or more show dashes.
static FLOAT64 __stdcall engine_speed_text_update(FLOAT64) {
  return readout_text(engine_speed_text, engine_speed_text.source_var[0].var_value, -1000, 10000, "%4d", "----");
}
