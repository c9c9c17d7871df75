// Panel light switch: a rocker showing token variable 10 (panel lights) as its position; a left
// click anywhere on it makes the panel system send key event 0x100D6. Data only: the panel
// system draws the rocker and sends the event.
#include "frame.h"
#include "litesw.h"

constinit ELEMENT_ICON rocker = {
    .header = {
        .element_type = ELEMENT_TYPE_ICON,
        .resource_id = 0x2000,  // off; on under 0x2003
        .position = {0, 0},
        .gauge_header = &gauge_header,
        .image_flags = IMAGE_USE_TRANSPARENCY | IMAGE_USE_ERASE,
    },
    .source_var = {10},
    .update_cb = nullptr,
    .image_count = 2,
};

constinit ELEMENT_HEADER* background_children[] = {&rocker.header, nullptr};

constinit ELEMENT_STATIC_IMAGE background = background_element(background_children, IMAGE_USE_TRANSPARENCY);

constinit MOUSERECT mouse_rectangles[] = {
    {MOUSE_RECT_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0xAB40, 0, 0, nullptr, 0},
    {MOUSE_RECT_CHILD, {0, 0, SWITCH_WIDTH, SWITCH_HEIGHT}, CURSOR_HAND, 0, MOUSE_LEFTSINGLE, 0x100D6, nullptr, 0},
    {MOUSE_RECT_END_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_RECT_EOL, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
};
