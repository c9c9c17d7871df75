// Manifold pressure dial: a needle over a calibrated face, 10 to 42 inches of mercury.
#include "frame.h"
#include "default_fpu.h"
#include "dial.h"

static FLOAT64 __stdcall manifold_pressure_value(MODULE_VAR* source_var);

constinit NONLINEARITY pressure_calibration[] = {CALIBRATION_TABLE};

constinit ELEMENT_NEEDLE needle = {
    .header = {
        .element_type = ELEMENT_TYPE_NEEDLE,
        .resource_id = 0x2000,
        .position = {ROTATION_X, ROTATION_Y},
        .offset = {PIVOT_X, PIVOT_Y},
        .gauge_header = &gauge_header,
        .image_flags = IMAGE_USE_TRANSPARENCY | IMAGE_USE_ERASE | IMAGE_USE_LUMINOUS,
    },
    .source_var = {187},
    .update_cb = manifold_pressure_value,
    .nonlinearity = pressure_calibration,
    .nonlinearity_count = sizeof pressure_calibration / sizeof pressure_calibration[0],
    .max_degrees_per_update = 6,
};

constinit ELEMENT_HEADER* background_children[] = {&needle.header, nullptr};

constinit ELEMENT_STATIC_IMAGE background = background_element(background_children, IMAGE_USE_TRANSPARENCY | IMAGE_USE_LUMINOUS);

constinit MOUSERECT mouse_rectangles[] = {
    {MOUSE_RECT_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0xA86E, 0, 0, nullptr, 0},
    {MOUSE_RECT_END_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_RECT_EOL, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
};

// Inches of mercury from the variable, bounded to the scale. Written so that a value that is
// not a number fails both tests and rests on the low end.
static FLOAT64 __stdcall manifold_pressure_value(MODULE_VAR* source_var) {
  default_fpu fpu;
  FLOAT64 pressure = fpu.load(source_var->var_value) / 1040;
  if (pressure > SCALE_HIGH) pressure = SCALE_HIGH;
  if (!(pressure >= SCALE_LOW)) pressure = SCALE_LOW;
  return fpu.leave(pressure);
}
