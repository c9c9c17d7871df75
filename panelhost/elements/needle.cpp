// Needle: the callback's value becomes an angle through the calibration table, interpolated
// between neighbouring entries; the needle turns towards it by at most the declared degrees per
// update and is drawn rotated about its pivot, supersampled for smooth edges.
#include <cmath>

#include "host/gauge.h"
#include "inspect/record_fields.h"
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
  ELEMENT_NEEDLE* rec;
  loaded_image* image;
  std::vector<double> values, angles;  // degrees clockwise from +x, unwrapped
  double angle, goal;

  needle(gauge& g, ELEMENT_HEADER* r)
      : element(r), rec(reinterpret_cast<ELEMENT_NEEDLE*>(r)), image(g.bitmap(r->resource_id)) {
    std::string what = "needle " + hex(UINT32(r->resource_id)) + " calibration table";
    if (rec->nonlinearity_count < 1 || rec->nonlinearity_count > max_entries)
      throw host_error(what + " has " + std::to_string(rec->nonlinearity_count) + " entries");
    g.image().require_writable(rec->nonlinearity, rec->nonlinearity_count * sizeof(NONLINEARITY), what);
    if (rec->update_cb) g.image().require(reinterpret_cast<const void*>(rec->update_cb), 1, "needle callback");
    for (SINT32 i = 0; i < rec->nonlinearity_count; ++i) {
      const NONLINEARITY& n = rec->nonlinearity[i];
      if (!std::isfinite(n.value)) throw host_error(what + " entry " + std::to_string(i + 1) + " is not a number");
      double a = entry_angle(r, n, i > 0 ? &angles.back() : nullptr);
      if (i > 0 && (n.value - values.back()) * (values.size() > 1 ? values[1] - values[0] : 1) <= 0)
        throw host_error(what + " values are not in one order at entry " + std::to_string(i + 1));
      values.push_back(n.value), angles.push_back(a);
    }
    angle = goal = angles.front();  // at rest on the first entry until the first update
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

  void update(gauge& g) override {
    fill_source_var(g, rec->source_var);
    double v = rec->update_cb ? g.guarded("needle callback", [&] { return rec->update_cb(&rec->source_var); })
                               : rec->source_var.var_value;
    if (std::isfinite(v)) goal = angle_for(v);
    double step = goal - angle, limit = rec->max_degrees_per_update;
    if (limit > 0 && std::fabs(step) > limit) step = std::copysign(limit, step);
    angle += step;
  }

  bool settled() const override { return angle == goal; }

  void draw(gauge&, canvas& target) override {
    const canvas& src = image->pixels;
    bool transparent = record->image_flags & IMAGE_USE_TRANSPARENCY;
    double c = std::cos(angle * pi / 180), s = std::sin(angle * pi / 180);
    double px = record->offset.x + 0.5, py = record->offset.y + 0.5;   // pivot, pixel centre
    double rx = record->position.x + 0.5, ry = record->position.y + 0.5;
    double reach = std::hypot(std::max(px, src.width() - px), std::max(py, src.height() - py)) + 1;
    constexpr int n = 4;  // samples per axis
    for (int y = int(ry - reach); y <= int(ry + reach); ++y)
      for (int x = int(rx - reach); x <= int(rx + reach); ++x) {
        if (!target.inside(x, y)) continue;
        double sum[3] = {0, 0, 0};
        int hits = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) {
            double dx = x + (i + 0.5) / n - rx, dy = y + (j + 0.5) / n - ry;
            double fx = px + c * dx + s * dy, fy = py - s * dx + c * dy;
            if (fx < 0 || fy < 0) continue;  // then truncation is the floor
            int sx = int(fx), sy = int(fy);
            if (!src.inside(sx, sy)) continue;
            rgba p = src.at(sx, sy);
            if (p.a == 0 && transparent) continue;
            sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, ++hits;
          }
        if (hits)
          target.blend(x, y, {uint8_t(sum[0] / hits), uint8_t(sum[1] / hits), uint8_t(sum[2] / hits), 255},
                       double(hits) / (n * n));
      }
  }
};

constexpr SINT32 max_shown_entries = 4096;

json calibration(const module_image& m, const ELEMENT_NEEDLE& n) {
  if (n.nonlinearity_count < 0 || n.nonlinearity_count > max_shown_entries)
    return "unreadable: " + std::to_string(n.nonlinearity_count) + " entries";
  try {
    m.require(n.nonlinearity, n.nonlinearity_count * sizeof(NONLINEARITY), "calibration table");
  } catch (const host_error& e) {
    return std::string("unreadable: ") + e.what();
  }
  json table = json::array();
  double previous = 0;
  for (SINT32 i = 0; i < n.nonlinearity_count; ++i) {
    const NONLINEARITY& p = n.nonlinearity[i];
    previous = entry_angle(&n.header, p, i > 0 ? &previous : nullptr);
    table.push_back({{"point", point(p.point)}, {"value", p.value}, {"degrees", p.degrees},
                     {"host_degrees", std::round(previous * 100) / 100}});
  }
  return table;
}

void describe(json& j, const module_image& m, ELEMENT_HEADER* e) {
  auto& r = *reinterpret_cast<ELEMENT_NEEDLE*>(e);
  j["source_variable"] = r.source_var.id;
  j["update_callback_rva"] = address(m, r.update_cb);
  j["calibration_count"] = r.nonlinearity_count;
  j["calibration"] = calibration(m, r);
  j["max_degrees_per_update"] = r.max_degrees_per_update;
  panel_words(j, e, r.panel_fields_after_callback, std::size(r.panel_fields_after_callback));
  panel_words(j, e, r.panel_fields, std::size(r.panel_fields));
}

void sources(ELEMENT_HEADER* e, element_sources& out) {
  auto& r = *reinterpret_cast<ELEMENT_NEEDLE*>(e);
  out.add(r.source_var, r.update_cb);
}

// The calibration table; one that does not fit the module is install's to report.
void owned_records(ELEMENT_HEADER* e, const module_image& m, std::vector<owned_record>& out) {
  auto& r = *reinterpret_cast<ELEMENT_NEEDLE*>(e);
  if (r.nonlinearity_count > 0 && size_t(r.nonlinearity_count) <= m.size / sizeof(NONLINEARITY) &&
      m.contains(r.nonlinearity, r.nonlinearity_count * sizeof(NONLINEARITY)))
    out.push_back({r.nonlinearity, r.nonlinearity_count * sizeof(NONLINEARITY), "the calibration table"});
}

}  // namespace

extern const element_kind needle_kind = {
    ELEMENT_TYPE_NEEDLE, "needle", sizeof(ELEMENT_NEEDLE), install_as<needle>, describe, sources, owned_records};

}  // namespace panelhost
