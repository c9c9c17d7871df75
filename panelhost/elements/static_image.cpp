// Static image: the gauge's background. Install attaches the loaded bitmap's image record, whose
// size the module reads right after.
#include "elements/element.h"
#include "util/text.h"

namespace panelhost {
namespace {

struct static_image : element {
  loaded_image* image;
  static_image(element_host& g, ELEMENT_HEADER* r) : element(r), image(g.bitmap(r->resource_id)) {
    reinterpret_cast<ELEMENT_STATIC_IMAGE*>(r)->image = &image->record;
  }
  // Its bitmap is the one loaded at install; its place and flags are read at every draw.
  bool changed(const element_host&) const override { return !drawn_once || drawn_look != header_look(*record); }
  pixel_box extent() const override {
    return image_extent(*image, record->position.x, record->position.y, record->image_flags);
  }
  pixel_box covers() const override {
    return image_cover(*image, record->position.x, record->position.y, record->image_flags);
  }
  void draw(element_host&, canvas& target, const pixel_box& clip) override {
    drawn_once = true, drawn_look = header_look(*record);
    draw_image(target, *image, record->position.x, record->position.y, record->image_flags, clip);
  }
  bool drawn_once = false;
  header_look drawn_look;
  void kill(element_host&) override { reinterpret_cast<ELEMENT_STATIC_IMAGE*>(record)->image = nullptr; }
};

void sources(ELEMENT_HEADER*, const RECORD_LAYOUT&, element_sources&) {}  // a picture: no variable, no callback

}  // namespace

extern const element_kind static_image_kind = {
    .type = ELEMENT_TYPE_STATIC_IMAGE,
    .name = "static image",
    .install = install_as<static_image>,
    .describe = describe_static_image,
    .sources = sources,
    .bitmaps = header_bitmap,
};

}  // namespace panelhost
