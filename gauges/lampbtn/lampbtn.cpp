// Lamp push-button: a small lamp lit by token variable 104 in an area that is otherwise fully
// transparent; a left click anywhere in it makes the panel system send key event 0x100BF.
// Data only: the panel system draws the lamp and sends the event.
#include "frame.h"
#include "lampbtn.h"

constinit ELEMENT_ICON lamp = {
    .header = {
        .element_type = ELEMENT_TYPE_ICON,
        .resource_id = 0x2000,  // dark; lit under 0x2003
        .position = {LAMP_X, LAMP_Y},
        .gauge_header = &gauge_header,
        .image_flags = IMAGE_USE_TRANSPARENCY | IMAGE_USE_ERASE | IMAGE_USE_BRIGHT,
    },
    .source_var = {104},
    .update_cb = nullptr,
    .image_count = 2,
};

constinit ELEMENT_HEADER* background_children[] = {&lamp.header, nullptr};

constinit ELEMENT_STATIC_IMAGE background = background_element(background_children, IMAGE_USE_TRANSPARENCY | IMAGE_USE_LUMINOUS);

constinit MOUSERECT mouse_rectangles[] = {
    {MOUSE_RECT_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0xAD80, 0, 0, nullptr, 0},
    {MOUSE_RECT_CHILD, {0, 0, BUTTON_WIDTH, BUTTON_HEIGHT}, CURSOR_HAND, 0, MOUSE_LEFTSINGLE, 0x100BF, nullptr, 0},
    {MOUSE_RECT_END_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_RECT_EOL, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
};
