// Engine lever quadrant: throttle, propeller and mixture levers for both engines. Each knob
// follows its lever's token variable; a drag in a lever's column sends that lever's key event
// with the value of the pointer's row.
#include "default_fpu.h"
#include "frame.h"
#include "levrack.h"

static BOOL __stdcall throttle_left_drag(PIXPOINT* position, FLAGS32 mouse_flags);
static BOOL __stdcall throttle_right_drag(PIXPOINT* position, FLAGS32 mouse_flags);
static BOOL __stdcall propeller_left_drag(PIXPOINT* position, FLAGS32 mouse_flags);
static BOOL __stdcall propeller_right_drag(PIXPOINT* position, FLAGS32 mouse_flags);
static BOOL __stdcall mixture_left_drag(PIXPOINT* position, FLAGS32 mouse_flags);
static BOOL __stdcall mixture_right_drag(PIXPOINT* position, FLAGS32 mouse_flags);

// A knob: its top-left corner at lever value 0, moved up by `scale` pixels per lever unit.
static constexpr ELEMENT_SLIDER knob(ID bitmap, SINT32 x, SINT32 y, UINT32 lever_variable, FLOAT64 scale) {
  return {
      .header = {
          .element_type = ELEMENT_TYPE_SLIDER,
          .resource_id = bitmap,
          .position = {x, y},
          .gauge_header = &gauge_header,
          .image_flags = IMAGE_USE_TRANSPARENCY | IMAGE_USE_ERASE | IMAGE_USE_LUMINOUS,
      },
      .source_var_x = {0},
      .scale_x = 0,
      .source_var_y = {lever_variable},
      .scale_y = scale,
  };
}

constexpr FLOAT64 THROTTLE_SCALE = -FLOAT64(THROTTLE_TRAVEL) / LEVER_TOP;    // -29/4096
constexpr FLOAT64 PROPELLER_SCALE = -FLOAT64(PROPELLER_TRAVEL) / LEVER_TOP;  // -115/16384
constexpr FLOAT64 MIXTURE_SCALE = -FLOAT64(MIXTURE_TRAVEL) / LEVER_TOP;      // -7/1024

constinit ELEMENT_SLIDER knobs[] = {
    //   bitmap  x    y at lever value 0                  variable scale
    knob(0x2000, 32,  QUADRANT_HEIGHT - THROTTLE_HEIGHT,  128, THROTTLE_SCALE),   // left throttle
    knob(0x2000, 69,  QUADRANT_HEIGHT - THROTTLE_HEIGHT,  163, THROTTLE_SCALE),   // right throttle
    knob(0x3000, 121, QUADRANT_HEIGHT - PROPELLER_HEIGHT, 129, PROPELLER_SCALE),  // left propeller
    knob(0x3000, 147, QUADRANT_HEIGHT - PROPELLER_HEIGHT, 164, PROPELLER_SCALE),  // right propeller
    knob(0x4000, 198, QUADRANT_HEIGHT - MIXTURE_HEIGHT,   130, MIXTURE_SCALE),    // left mixture
    knob(0x4000, 226, QUADRANT_HEIGHT - MIXTURE_HEIGHT,   165, MIXTURE_SCALE),    // right mixture
};

constinit ELEMENT_HEADER* background_children[] = {
    &knobs[0].header, &knobs[1].header, &knobs[2].header,
    &knobs[3].header, &knobs[4].header, &knobs[5].header, nullptr,
};

// All transparent: it gives the gauge its extent and carries the knobs.
constinit ELEMENT_STATIC_IMAGE background = background_element(background_children, IMAGE_USE_TRANSPARENCY | IMAGE_USE_LUMINOUS);

// Each child column lies in its pair's box (relative to it), over the gauge's full height.
constinit MOUSERECT mouse_rectangles[] = {
    // type                 box                            cursor       tooltip flags           event function           data
    {MOUSE_RECT_PARENT,     {0, 0, 0, 0},                  CURSOR_NONE, 0,       0,              0, nullptr,              0},  // whole gauge
    {MOUSE_RECT_PARENT,     {32, 0, 72, QUADRANT_HEIGHT},  CURSOR_NONE, 0xA019,  0,              0, nullptr,              0},  // throttle pair
    {MOUSE_RECT_CHILD,      {0, 0, 29, QUADRANT_HEIGHT},   CURSOR_HAND, 0,       MOUSE_LEFTDRAG, 0, throttle_left_drag,   0},
    {MOUSE_RECT_CHILD,      {43, 0, 29, QUADRANT_HEIGHT},  CURSOR_HAND, 0,       MOUSE_LEFTDRAG, 0, throttle_right_drag,  0},
    {MOUSE_RECT_END_PARENT, {0, 0, 0, 0},                  CURSOR_NONE, 0,       0,              0, nullptr,              0},
    {MOUSE_RECT_PARENT,     {121, 0, 50, QUADRANT_HEIGHT}, CURSOR_NONE, 0xA024,  0,              0, nullptr,              0},  // propeller pair
    {MOUSE_RECT_CHILD,      {0, 0, 20, QUADRANT_HEIGHT},   CURSOR_HAND, 0,       MOUSE_LEFTDRAG, 0, propeller_left_drag,  0},
    {MOUSE_RECT_CHILD,      {30, 0, 20, QUADRANT_HEIGHT},  CURSOR_HAND, 0,       MOUSE_LEFTDRAG, 0, propeller_right_drag, 0},
    {MOUSE_RECT_END_PARENT, {0, 0, 0, 0},                  CURSOR_NONE, 0,       0,              0, nullptr,              0},
    {MOUSE_RECT_PARENT,     {198, 0, 54, QUADRANT_HEIGHT}, CURSOR_NONE, 0xA025,  0,              0, nullptr,              0},  // mixture pair
    {MOUSE_RECT_CHILD,      {0, 0, 22, QUADRANT_HEIGHT},   CURSOR_HAND, 0,       MOUSE_LEFTDRAG, 0, mixture_left_drag,    0},
    {MOUSE_RECT_CHILD,      {32, 0, 22, QUADRANT_HEIGHT},  CURSOR_HAND, 0,       MOUSE_LEFTDRAG, 0, mixture_right_drag,   0},
    {MOUSE_RECT_END_PARENT, {0, 0, 0, 0},                  CURSOR_NONE, 0,       0,              0, nullptr,              0},
    {MOUSE_RECT_END_PARENT, {0, 0, 0, 0},                  CURSOR_NONE, 0,       0,              0, nullptr,              0},
    {MOUSE_RECT_EOL,        {0, 0, 0, 0},                  CURSOR_NONE, 0,       0,              0, nullptr,              0},
};

// Sends `event` with the lever value of the pointer's row: the background's full height H spread
// over the lever's range, row 0 the top, (H - y) * LEVER_TOP / H truncated toward zero and bounded
// above at LEVER_TOP. The height is read anew on every call, from the panel system's image record.
//
// Worked in doubles, in the default x87 state: H - y and its product with LEVER_TOP (a power of two) are exact, and the
// quotient of two integers below 2^53 lies so close to its true value that truncating it gives
// the integer quotient. So every 32-bit y is safe, where a 32-bit product would overflow once
// |H - y| reaches 2^17. Far below the gauge the value would pass the most negative 32-bit number;
// it is held there, which no row within 2^17 of H ever reaches. A height of 0 or less gives no
// lever value, and nothing is sent.
static void send_lever_value(UINT32 event, const PIXPOINT* position) {
  SINT32 height = background.image->dim.y;
  if (height <= 0) return;
  default_fpu fpu;
  FLOAT64 value = (FLOAT64(height) - position->y) * LEVER_TOP / height;
  if (value > LEVER_TOP) value = LEVER_TOP;
  if (value < -2147483648.0) value = -2147483648.0;
  SINT32 lever = fpu.leave(SINT32(value));  // truncates toward zero
  ImportTable.panels.table->trigger_key_event(event, UINT32(lever));
}

static BOOL __stdcall throttle_left_drag(PIXPOINT* position, FLAGS32) {
  send_lever_value(0x1011C, position);
  return FALSE;
}
static BOOL __stdcall throttle_right_drag(PIXPOINT* position, FLAGS32) {
  send_lever_value(0x1011D, position);
  return FALSE;
}
static BOOL __stdcall propeller_left_drag(PIXPOINT* position, FLAGS32) {
  send_lever_value(0x10183, position);
  return FALSE;
}
static BOOL __stdcall propeller_right_drag(PIXPOINT* position, FLAGS32) {
  send_lever_value(0x10184, position);
  return FALSE;
}
static BOOL __stdcall mixture_left_drag(PIXPOINT* position, FLAGS32) {
  send_lever_value(0x1017F, position);
  return FALSE;
}
static BOOL __stdcall mixture_right_drag(PIXPOINT* position, FLAGS32) {
  send_lever_value(0x10180, position);
  return FALSE;
}
