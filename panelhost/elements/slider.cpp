// Slider: a bitmap moved from its declared position by its two source variables, each times its
// scale: top-left corner at (x + h * sx, y + v * sy), drawn under the image flags.
//
// Fractional pixels: each of the two offsets h * sx and v * sy is truncated toward zero, the way
// the gauge format turns every floating value into an integer. A knob therefore stays on its
// declared position until its variable has moved it by one whole pixel, and moves by the same
// whole pixels on either side of it.
#include <cmath>
#include <cstring>

#include "elements/element.h"
#include "util/text.h"

namespace panelhost {
namespace {

// Far beyond any frame, so that a huge offset still converts to int safely: such a knob lies
// off the picture and is not drawn.
constexpr double max_offset = 1 << 24;

// Bounded first, then truncated by the conversion to int (exact within the bounds): no call into
// the C library at every tick.
double offset(double value, double scale) {
  double d = value * scale;
  if (std::isnan(d)) return 0;  // a value that is not a number leaves the knob where declared
  return double(int(d < -max_offset ? -max_offset : d > max_offset ? max_offset : d));
}

// A slider's axis: its variable, its callback and its scale, where the layout puts them.
struct axis {
  MODULE_VAR* var;
  MODULE_VAR_CB* cb;
  const BYTE* scale;  // a FLOAT64, aligned as the layout has it
  double scale_now() const {
    double s;
    std::memcpy(&s, scale, sizeof s);
    return s;
  }
};

axis horizontal(ELEMENT_HEADER* r, const SLIDER_FIELDS& f) {
  return {field_at<MODULE_VAR>(r, offsetof(ELEMENT_SLIDER, source_var_x)),
          field_at<MODULE_VAR_CB>(r, offsetof(ELEMENT_SLIDER, update_x_cb)), field_at<BYTE>(r, f.scale_x)};
}
axis vertical(ELEMENT_HEADER* r, const SLIDER_FIELDS& f) {
  return {field_at<MODULE_VAR>(r, f.source_var_y), field_at<MODULE_VAR_CB>(r, f.update_y_cb), field_at<BYTE>(r, f.scale_y)};
}

struct slider : element {
  axis x, y;
  loaded_image* image;
  double dx = 0, dy = 0;  // the offsets of the last update

  slider(element_host& g, ELEMENT_HEADER* r)
      : element(r), x(horizontal(r, slider_fields(g.layout()))), y(vertical(r, slider_fields(g.layout()))),
        image(g.bitmap(r->resource_id)) {
    std::string what = "slider " + hex(UINT32(r->resource_id));
    if (*x.cb) g.image().require(reinterpret_cast<const void*>(*x.cb), 1, what + " horizontal callback");
    if (*y.cb) g.image().require(reinterpret_cast<const void*>(*y.cb), 1, what + " vertical callback");
  }

  static double value_of(element_host& g, const axis& a) {
    g.fill_source_var(*a.var);
    MODULE_VAR_CB cb = *a.cb;
    MODULE_VAR* var = a.var;
    return cb ? guarded(g, "slider callback", [&] { return cb(var); }) : var->var_value;
  }

  void update(element_host& g) override {
    dx = offset(value_of(g, x), x.scale_now());
    dy = offset(value_of(g, y), y.scale_now());
  }

  bool changed(const element_host&) const override {
    return !drawn_once || dx != drawn_dx || dy != drawn_dy || drawn_look != header_look(*record);
  }

  // In double, where the declared position plus a bounded offset is exact; a knob that lies
  // wholly off every frame the host draws covers nothing.
  pixel_box extent() const override {
    double x = record->position.x + dx, y = record->position.y + dy;
    constexpr double beyond = 1 << 24;
    if (x <= -beyond || y <= -beyond || x >= beyond || y >= beyond) return {};
    return image_extent(*image, int(x), int(y), record->image_flags);
  }

  pixel_box covers() const override {
    if (extent().empty()) return {};
    return image_cover(*image, int(record->position.x + dx), int(record->position.y + dy), record->image_flags);
  }

  void draw(element_host&, canvas& target, const pixel_box& clip) override {
    drawn_once = true, drawn_dx = dx, drawn_dy = dy, drawn_look = header_look(*record);
    pixel_box at = extent();
    if (at.empty()) return;
    draw_image(target, *image, int(record->position.x + dx), int(record->position.y + dy), record->image_flags, clip);
  }

  bool drawn_once = false;
  double drawn_dx = 0, drawn_dy = 0;
  header_look drawn_look;  // its place and flags then
};

void sources(ELEMENT_HEADER* e, const RECORD_LAYOUT& l, element_sources& out) {
  const SLIDER_FIELDS f = slider_fields(l);
  const axis x = horizontal(e, f), y = vertical(e, f);
  out.add(*x.var, *x.cb, "horizontal callback");
  out.add(*y.var, *y.cb, "vertical callback");
}

}  // namespace

extern const element_kind slider_kind = {
    .type = ELEMENT_TYPE_SLIDER,
    .name = "slider",
    .install = install_as<slider>,
    .describe = describe_slider,
    .sources = sources,
    .bitmaps = header_bitmap,
};

}  // namespace panelhost
