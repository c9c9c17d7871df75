// Icon: a picture with several equally sized images, one shown by the source variable's value.
//
// Image rule: image k (k = 0 .. image_count - 1) is the bitmap resource_id + 3 * k. So a
// two-state icon declared with 0x2000 shows 0x2000 while off and 0x2003 while on.
//
// State rule: the value 0 shows image 0 (off); any other value shows image 1 (on), or, for an
// icon with more images, the value truncated toward zero and bounded to 1 .. image_count - 1.
#include <algorithm>
#include <cmath>
#include <optional>

#include "elements/element.h"
#include "util/text.h"

namespace panelhost {
namespace {

constexpr SINT32 max_images = 16;
constexpr ID id_step = 3;

// The image rule: image k (from 0) of an icon is its resource id + 3k.
ID image_id(const ELEMENT_HEADER* icon, SINT32 k) { return icon->resource_id + id_step * k; }

struct icon : element {
  ELEMENT_ICON* rec;
  std::vector<loaded_image*> images;
  size_t shown = 0;

  icon(element_host& g, ELEMENT_HEADER* r) : element(r), rec(reinterpret_cast<ELEMENT_ICON*>(r)) {
    std::string what = "icon " + hex(UINT32(r->resource_id));
    SINT32 count = rec->image_count;
    if (count < 1 || count > max_images)
      throw host_error(what + " declares " + std::to_string(count) + " images (image count at +112); "
                       "an icon has 1 to " + std::to_string(max_images));
    if (r->resource_id < 1 || r->resource_id > 0xFFFF - id_step * (count - 1))
      throw host_error(what + " with " + std::to_string(count) +
                       " images lies outside the resource ids 1 to 0xFFFF");
    if (rec->update_cb) g.image().require(reinterpret_cast<const void*>(rec->update_cb), 1, what + " callback");
    for (SINT32 k = 0; k < count; ++k) {
      ID id = image_id(r, k);
      std::string image_what = what + " image " + std::to_string(k + 1) + " of " + std::to_string(count);
      try {
        images.push_back(g.bitmap(id));
      } catch (const host_error& e) {
        throw host_error(image_what + ": " + e.what());
      }
      PIXPOINT first = images.front()->record.dim, dim = images.back()->record.dim;
      if (dim.x != first.x || dim.y != first.y)
        throw host_error(image_what + " (bitmap " + hex(UINT32(id)) + ") is " + std::to_string(dim.x) +
                         " x " + std::to_string(dim.y) + ", the first is " + std::to_string(first.x) +
                         " x " + std::to_string(first.y) + "; an icon's images have one size");
    }
    differences.resize(images.size() * images.size());
  }

  // Truncated by the conversion, below the last image: no call into the C library at every tick.
  size_t image_for(double value) const {
    if (value == 0) return 0;
    const size_t last = images.size() - 1;
    if (!(value >= 1)) return std::min<size_t>(1, last);  // fractions, negatives, NaN
    return value >= double(last) ? last : size_t(value);
  }

  void update(element_host& g) override {
    g.fill_source_var(rec->source_var);
    shown = image_for(rec->update_cb ? guarded(g, "icon callback", [&] { return rec->update_cb(&rec->source_var); })
                                 : rec->source_var.var_value);
  }

  bool changed(const element_host&) const override { return shown != drawn_image || drawn_at != header_look(*record); }
  pixel_box extent() const override {
    return image_extent(*images[shown], record->position.x, record->position.y, record->image_flags);
  }
  pixel_box covers() const override {
    return image_cover(*images[shown], record->position.x, record->position.y, record->image_flags);
  }
  // Another image at the same place under the same flags changes only the pixels where the two
  // images differ (alpha included, so under either flag): the box around them.
  void changed_boxes(const element_host& g, std::vector<pixel_box>& out) override {
    if (!changed(g)) return;
    if (drawn_image == size_t(-1) || drawn_at != header_look(*record)) {
      out.push_back(drawn), out.push_back(extent());
      return;
    }
    std::optional<pixel_box>& d = differences[drawn_image * images.size() + shown];
    if (!d) d = differing(images[drawn_image]->pixels, images[shown]->pixels);
    const PIXPOINT at = drawn_at.position;
    if (!d->empty()) out.push_back({d->x0 + at.x, d->y0 + at.y, d->x1 + at.x, d->y1 + at.y});
  }
  void draw(element_host&, canvas& target, const pixel_box& clip) override {
    drawn_image = shown, drawn_at = header_look(*record);
    draw_image(target, *images[shown], record->position.x, record->position.y, record->image_flags, clip);
  }
  // The box of pixels where two pictures of one size differ.
  static pixel_box differing(const canvas& a, const canvas& b) {
    pixel_box box;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (!(a.at(x, y) == b.at(x, y))) box = unite(box, {x, y, x + 1, y + 1});
    return box;
  }
  size_t drawn_image = size_t(-1);  // none yet
  header_look drawn_at;  // the place and flags it was drawn under
  std::vector<std::optional<pixel_box>> differences;  // by pair of images, once worked out
};

void sources(ELEMENT_HEADER* e, const RECORD_LAYOUT&, element_sources& out) {
  auto& r = *reinterpret_cast<ELEMENT_ICON*>(e);
  out.add(r.source_var, r.update_cb);
}

// Every image, as many as it declares (bounded as install bounds them).
void bitmaps(const ELEMENT_HEADER* e, std::vector<named_bitmap>& out) {
  const SINT32 count = std::clamp(reinterpret_cast<const ELEMENT_ICON*>(e)->image_count, 1, max_images);
  for (SINT32 k = 0; k < count; ++k) out.push_back({image_id(e, k), int(k + 1), int(count)});
}

}  // namespace

extern const element_kind icon_kind = {
    .type = ELEMENT_TYPE_ICON,
    .name = "icon",
    .install = install_as<icon>,
    .describe = describe_icon,
    .sources = sources,
    .bitmaps = bitmaps,
};

}  // namespace panelhost
