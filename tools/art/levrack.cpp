// The engine lever quadrant's bitmaps, from levrack.h: a fully transparent background (0x1000)
// and the three knobs, throttle (0x2000), propeller (0x3000) and mixture (0x4000).
#include <string>

#include "bitmap.h"
#include "drawings.h"
#include "levrack/levrack.h"

namespace art {
namespace {

const colour quadrant_backdrop = rgb(34, 34, 36);  // the panel the knobs are seen against
const rgb8 throttle_shadow{8, 8, 8};               // the throttle's lower half, exactly

// Throttle grip: a grey bar across the upper half, a cylinder lying across the lever, lit from
// the right so its right end shines; the lower half a uniform near-black, wholly opaque.
void draw_throttle(const std::string& path) {
  picture pic(THROTTLE_WIDTH, THROTTLE_HEIGHT);
  pic.fill(rgb(throttle_shadow.r, throttle_shadow.g, throttle_shadow.b));
  const double x0 = -0.5, x1 = THROTTLE_WIDTH - 0.5, y0 = 0.0, y1 = THROTTLE_HEIGHT / 2 - 0.5;
  const double end = 5.0, mid = (y0 + y1) / 2, half = (y1 - y0) / 2;
  const vec3 l = normalised({0.85, -0.35, 0.75});  // from the right
  pic.paint({0, 0, THROTTLE_WIDTH - 1, THROTTLE_HEIGHT / 2 - 1}, rounded_rect(x0, y0, x1, y1, 4.0), [&](vec2 p) {
    double ny = std::clamp((p.y - mid) / half, -0.97, 0.97);
    double nx = 0;
    if (p.x > x1 - end) nx = (p.x - (x1 - end)) / end * 0.85;
    if (p.x < x0 + end) nx = -((x0 + end) - p.x) / end * 0.85;
    vec3 n = normalised({nx, ny, std::sqrt(std::max(0.05, 1 - ny * ny - nx * nx))});
    double diffuse = std::max(0.0, dot(n, l));
    double specular = std::pow(std::max(0.0, 2 * dot(n, l) * n.z - l.z), 12);
    double along = (p.x - x0) / (x1 - x0);  // more light reaches the right
    colour c = grey(150) * ((0.22 + 0.95 * diffuse) * (0.6 + 0.5 * along)) + grey(120) * specular * along;
    return c;
  });
  // A few fine grip grooves across the bar, and the wear of hands on it.
  pic.each({0, 0, THROTTLE_WIDTH - 1, THROTTLE_HEIGHT / 2 - 1}, [&](int x, int y, colour& c) {
    if (y > 0 && y < THROTTLE_HEIGHT / 2 - 1 && x > 4 && x < THROTTLE_WIDTH - 7 && x % 4 == 2) c = c * 0.9;
    c = c * (1 + 0.06 * (random01(x, y, 41) - 0.5));
  });
  save(path, pic, quadrant_backdrop, {throttle_shadow});
}

// A ribbed knob with a rounded outline: a block with bevelled edges and horizontal ribs, in
// anodised `base` colour.
void draw_ribbed_knob(const std::string& path, int width, int height, double radius, colour base, uint32_t seed) {
  picture pic(width, height);
  const double x0 = -0.5, y0 = -0.5, x1 = width - 0.5, y1 = height - 0.5;
  const vec3 l = light();
  const double period = 3.0;
  pic.paint(pic.all(), rounded_rect(x0, y0, x1, y1, radius), [&](vec2 p) {
    // Distance inside the outline, for the bevel.
    double cx = std::clamp(p.x, x0 + radius, x1 - radius), cy = std::clamp(p.y, y0 + radius, y1 - radius);
    vec2 out = p - vec2{cx, cy};
    double edge;
    vec2 outward;
    if (length(out) > 1e-9) {
      edge = radius - length(out), outward = out * (1 / length(out));
    } else {
      double dl = p.x - x0, dr = x1 - p.x, dt = p.y - y0, db = y1 - p.y;
      edge = std::min({dl, dr, dt, db});
      outward = edge == dl ? vec2{-1, 0} : edge == dr ? vec2{1, 0} : edge == dt ? vec2{0, -1} : vec2{0, 1};
    }
    double bevel = smoothstep(3.2, 0.0, edge) * 1.5;
    // Ribs: a rounded ridge every `period` pixels, fading out into the bevel.
    double phase = std::fmod(p.y - y0, period) / period;
    double rib = std::sin(phase * 2 * pi) * 0.9 * (1 - smoothstep(0.5, 2.5, 3.2 - edge));
    vec3 n = normalised({outward.x * bevel, outward.y * bevel + rib, 1});
    double diffuse = std::max(0.0, dot(n, l));
    double specular = std::pow(std::max(0.0, 2 * dot(n, l) * n.z - l.z), 16);
    double groove = phase > 0.78 ? 0.72 : 1.0;  // the dark line between two ribs
    return base * ((0.3 + 0.85 * diffuse) * groove) + grey(150) * specular;
  });
  pic.each(pic.all(), [&](int x, int y, colour& c) { c = c * (1 + 0.06 * (random01(x, y, seed) - 0.5)); });
  save(path, pic, quadrant_backdrop);
}

}  // namespace

void draw_levrack(const std::string& gauges) {
  save_transparent(gauges + "/levrack/background.bmp", QUADRANT_WIDTH, QUADRANT_HEIGHT);
  draw_throttle(gauges + "/levrack/throttle.bmp");
  draw_ribbed_knob(gauges + "/levrack/propeller.bmp", PROPELLER_WIDTH, PROPELLER_HEIGHT, PROPELLER_CORNER_RADIUS,
                   rgb(46, 88, 205), 42);
  draw_ribbed_knob(gauges + "/levrack/mixture.bmp", MIXTURE_WIDTH, MIXTURE_HEIGHT, MIXTURE_CORNER_RADIUS,
                   rgb(200, 36, 30), 43);
}

}  // namespace art
