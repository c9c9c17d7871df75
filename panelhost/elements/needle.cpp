// Needle: the callback's value becomes an angle through the calibration table, interpolated
// between neighbouring entries; the needle turns towards it by at most the declared degrees per
// update, and settles there. It is drawn turned about its pivot by pixels/turned_bitmap.
#include <cmath>
#include <limits>

#include "elements/element.h"
#include "pixels/turned_bitmap.h"
#include "util/text.h"

namespace panelhost {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr SINT32 max_entries = 256;

// The angle the host gives an entry: the direction from the rotation point to the entry's point,
// in degrees clockwise from +x (y grows downward), unwrapped to lie within half a turn of the
// previous entry's.
double entry_angle(const ELEMENT_HEADER* r, const NONLINEARITY& n, const double* previous) {
  double a = std::atan2(n.point.y - r->position.y, n.point.x - r->position.x) * 180 / pi;
  return previous ? *previous + std::remainder(a - *previous, 360.0) : a;
}

struct needle : element {
  ELEMENT_NEEDLE* rec;  // its fields before the layout's open choice (source variable, callback)
  const SINT32* max_degrees_per_update;  // where the layout puts it
  loaded_image* image;
  std::vector<double> values, angles;  // degrees clockwise from +x, unwrapped
  double angle, goal;

  needle(element_host& g, ELEMENT_HEADER* r)
      : element(r), rec(reinterpret_cast<ELEMENT_NEEDLE*>(r)), image(g.bitmap(r->resource_id)) {
    const NEEDLE_FIELDS f = needle_fields(g.layout());
    max_degrees_per_update = field_at<SINT32>(r, f.max_degrees_per_update);
    const SINT32 count = *field_at<SINT32>(r, f.nonlinearity_count);
    const NONLINEARITY* table = *field_at<NONLINEARITY*>(r, f.nonlinearity);
    std::string what = "needle " + hex(UINT32(r->resource_id)) + " calibration table";
    if (count < 1 || count > max_entries) throw host_error(what + " has " + std::to_string(count) + " entries");
    g.image().require_writable(table, count * sizeof(NONLINEARITY), what);
    if (rec->update_cb) g.image().require(reinterpret_cast<const void*>(rec->update_cb), 1, "needle callback");
    for (SINT32 i = 0; i < count; ++i) {
      const NONLINEARITY& n = table[i];
      if (!std::isfinite(n.value)) throw host_error(what + " entry " + std::to_string(i + 1) + " is not a number");
      double a = entry_angle(r, n, i > 0 ? &angles.back() : nullptr);
      if (i > 0 && (n.value - values.back()) * (values.size() > 1 ? values[1] - values[0] : 1) <= 0)
        throw host_error(what + " values are not in one order at entry " + std::to_string(i + 1));
      values.push_back(n.value), angles.push_back(a);
    }
    angle = goal = angles.front();  // at rest on the first entry until the first update
    prepare();
  }

  double angle_for(double v) const {
    size_t n = values.size();
    bool rising = n < 2 || values[1] > values[0];
    auto before = [&](double a, double b) { return rising ? a <= b : a >= b; };
    if (before(v, values.front())) return angles.front();
    if (before(values.back(), v)) return angles.back();
    for (size_t i = 1; i < n; ++i)
      if (before(v, values[i])) {
        double t = (v - values[i - 1]) / (values[i] - values[i - 1]);
        return angles[i - 1] + t * (angles[i] - angles[i - 1]);
      }
    return angles.back();
  }

  void update(element_host& g) override {
    g.fill_source_var(rec->source_var);
    double v = rec->update_cb ? guarded(g, "needle callback", [&] { return rec->update_cb(&rec->source_var); })
                               : rec->source_var.var_value;
    if (std::isfinite(v)) goal = angle_for(v);
    double step = goal - angle, limit = *max_degrees_per_update;
    if (limit > 0 && std::fabs(step) > limit) step = std::copysign(limit, step);
    angle += step;
  }

  bool settled() const override { return angle == goal; }

  // Its calibration angles are those worked out at install; its rotation point, pivot and flags
  // are read at every draw.
  bool changed(const element_host&) const override {
    return !drawn_once || angle != drawn_angle || drawn_look != header_look(*record);
  }

  pixel_box extent() const override { return turned_bitmap::reach(source_box(), rotation_now()); }

  void draw(element_host&, canvas& target, const pixel_box& clip) override {
    drawn_once = true, drawn_angle = angle, drawn_look = header_look(*record);
    // The table holds the drawn pixels under the transparency bit it was made for.
    if (transparent() != sampler.prepared_transparent()) prepare();
    sampler.draw(target, intersect(intersect(clip, target.bounds()), extent()), rotation_now());
  }

 private:
  turned_bitmap sampler;
  bool drawn_once = false;
  double drawn_angle = 0;
  header_look drawn_look;

  // Kept for the angle, rotation point and pivot it was made for: a tick asks for it several
  // times (extent and draw).
  turned_bitmap::turn rotation_now() const {
    const header_look now(*record);
    if (!(rotated_for == angle) || rotated_look != now)
      rotated = turned_bitmap::at(angle, now.offset.x, now.offset.y, now.position.x, now.position.y),
      rotated_for = angle, rotated_look = now;
    return rotated;
  }
  mutable turned_bitmap::turn rotated{};
  mutable double rotated_for = std::numeric_limits<double>::quiet_NaN();
  mutable header_look rotated_look;

  bool transparent() const { return record->image_flags & IMAGE_USE_TRANSPARENCY; }
  pixel_box source_box() const { return transparent() ? image->opaque : image->pixels.bounds(); }
  // The sampler's table, from the bitmap and the image flags (at install, and again when the
  // transparency bit changes).
  void prepare() { sampler.prepare(image->pixels, source_box(), transparent()); }
};

void sources(ELEMENT_HEADER* e, const RECORD_LAYOUT&, element_sources& out) {
  auto& r = *reinterpret_cast<ELEMENT_NEEDLE*>(e);
  out.add(r.source_var, r.update_cb);
}

// The calibration table; one that does not fit the module is install's to report.
void owned_records(ELEMENT_HEADER* e, const RECORD_LAYOUT& l, const module_image& m, std::vector<owned_record>& out) {
  const NEEDLE_FIELDS f = needle_fields(l);
  const SINT32 count = *field_at<SINT32>(e, f.nonlinearity_count);
  const NONLINEARITY* table = *field_at<NONLINEARITY*>(e, f.nonlinearity);
  if (count > 0 && size_t(count) <= m.size / sizeof(NONLINEARITY) && m.contains(table, count * sizeof(NONLINEARITY)))
    out.push_back({table, count * sizeof(NONLINEARITY), "the calibration table"});
}

}  // namespace

double needle_entry_angle(const ELEMENT_HEADER* needle, const NONLINEARITY& entry, const double* previous) {
  return entry_angle(needle, entry, previous);
}

extern const element_kind needle_kind = {
    .type = ELEMENT_TYPE_NEEDLE,
    .name = "needle",
    .install = install_as<needle>,
    .describe = describe_needle,
    .sources = sources,
    .owned_records = owned_records,
    .bitmaps = header_bitmap,
};

}  // namespace panelhost
