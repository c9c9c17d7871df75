// The manifold pressure dial (0x1000) and its needle (0x2000), from dial.h: the scale marks lie
// on the directions in which the needle points, value by value, through the calibration table.
#include <cstdio>
#include <string>

#include "bitmap.h"
#include "boostdial/dial.h"
#include "font.h"
#include "gauge_format.h"
#include "drawings.h"
#include "parts.h"

namespace art {
namespace {

constinit NONLINEARITY calibration[] = {CALIBRATION_TABLE};
constexpr int entries = sizeof calibration / sizeof calibration[0];
const vec2 rotation{ROTATION_X, ROTATION_Y};
const vec2 centre{BEZEL_CENTER_X, BEZEL_CENTER_Y};

vec2 point(int i) { return {double(calibration[i].point.x), double(calibration[i].point.y)}; }

// An entry's direction from the rotation point, degrees clockwise from +x in [0, 360).
double entry_angle(int i) {
  vec2 d = point(i) - rotation;
  double a = std::atan2(d.y, d.x) * 180 / pi;
  return a < 0 ? a + 360 : a;
}
double entry_radius(int i) { return length(point(i) - rotation); }

// The needle's direction for value v: piecewise linear in angle between neighbouring entries.
double angle_of(double v) {
  int i = 0;
  while (i + 2 < entries && v > calibration[i + 1].value) ++i;
  double t = (v - calibration[i].value) / (calibration[i + 1].value - calibration[i].value);
  return entry_angle(i) + t * (entry_angle(i + 1) - entry_angle(i));
}

// The outer edge of the scale at an angle: a smooth curve (cubic Hermite, tangents from the
// neighbouring secants) through the entries' points, so every mark's outer end at an entry's
// value is that entry's point.
double outer_radius(double angle) {
  auto slope = [](int i) {
    auto secant = [](int a, int b) { return (entry_radius(b) - entry_radius(a)) / (entry_angle(b) - entry_angle(a)); };
    if (i == 0) return secant(0, 1);
    if (i == entries - 1) return secant(entries - 2, entries - 1);
    double h0 = entry_angle(i) - entry_angle(i - 1), h1 = entry_angle(i + 1) - entry_angle(i);
    return (secant(i - 1, i) * h1 + secant(i, i + 1) * h0) / (h0 + h1);
  };
  int i = 0;
  while (i + 2 < entries && angle > entry_angle(i + 1)) ++i;
  double a0 = entry_angle(i), a1 = entry_angle(i + 1), h = a1 - a0;
  double t = (angle - a0) / h;
  double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * entry_radius(i) + (t3 - 2 * t2 + t) * h * slope(i) +
         (-2 * t3 + 3 * t2) * entry_radius(i + 1) + (t3 - t2) * h * slope(i + 1);
}

double polar_angle(vec2 p, vec2 origin) {
  double a = std::atan2(p.y - origin.y, p.x - origin.x) * 180 / pi;
  return a < 0 ? a + 360 : a;
}

const colour face_grey = rgb(60, 61, 64);
const colour marking = rgb(236, 236, 228);
const colour red_marking = rgb(222, 38, 28);
const colour panel_backdrop = rgb(40, 41, 43);  // what the dial's edge is seen against

// Face: dark grey, a little lighter towards the light, mottled, with the bezel's shadow along its
// edge on the side of the light.
void paint_face(picture& pic, vec2 light_xy) {
  pic.paint(bounds(centre, FACE_RADIUS + 1), disc(centre, FACE_RADIUS + 0.6), [&](vec2 p) {
    vec2 d = (p - centre) * (1.0 / FACE_RADIUS);
    double k = 1 + 0.08 * dot(d, vec2{0.6, -0.7});
    vec2 cast = p + light_xy * 2.6;
    double shadow = smoothstep(FACE_RADIUS - 1.6, FACE_RADIUS + 0.8, length(cast - centre));
    return face_grey * (k * (1 - 0.45 * shadow));
  });
}

// The scale arc, its marks and the red 38.
void paint_scale(picture& pic) {
  const double arc_width = 1.3;
  const double a_low = angle_of(SCALE_LOW), a_high = angle_of(SCALE_HIGH);
  pic.paint(bounds(centre, FACE_RADIUS), [&](vec2 p) {
    double a = polar_angle(p, rotation);
    vec2 q = p - rotation;
    double half = 0.6 / length(q) * 180 / pi;  // half a minor mark's width, in degrees
    if (a < a_low - half || a > a_high + half) return false;
    double r = length(q), outer = outer_radius(std::clamp(a, a_low, a_high));
    return r < outer && r >= outer - arc_width;
  }, marking);
  for (int v = SCALE_LOW; v <= SCALE_HIGH; ++v) {
    bool major = v % 5 == 0, red = v == SCALE_RED;
    double a = angle_of(v), outer = outer_radius(a);
    double len = major || red ? 7.0 : 3.8, width = major ? 1.6 : red ? 1.7 : 1.15;
    pic.paint(bounds(rotation, outer + 1), radial_bar(rotation, a, outer - len, outer, width),
              red ? red_marking : marking);
  }
  // The red mark crosses the arc as well, so it reads as a limit line.
  double a = angle_of(SCALE_RED), outer = outer_radius(a);
  pic.paint(bounds(rotation, outer + 2), radial_bar(rotation, a, outer - 7.0, outer + 0.9, 1.7), red_marking);
}

// Numerals inside the long marks, upright, a constant gap from each mark's inner end; the legend
// in the lower right quarter, clear of the hub and of the scale.
void paint_lettering(picture& pic) {
  for (int v = SCALE_LOW; v <= 40; v += 5) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", v);
    double a = angle_of(v), outer = outer_radius(a);
    vec2 d = direction(a);
    double w = text_width(dial_digits, text), h = dial_digits.height;
    double reach = std::fabs(d.x) * w / 2 + std::fabs(d.y) * h / 2;
    vec2 at = rotation + d * (outer - 7.0 - 2.2 - reach);
    draw_text_centred(pic, dial_digits, text, at.x, at.y, marking);
  }
  draw_text_centred(pic, caps_3x5, "MAN PRESS", 74, 76, marking);
  draw_text_centred(pic, caps_3x5, "IN HG", 74, 84, marking);
}

// Wear: a faint mottling of the paint and a few fine scratches on the face.
void wear_face(picture& pic) {
  pic.each(pic.all(), [&](int x, int y, colour& c) {
    if (length(vec2{double(x), double(y)} - centre) > FACE_RADIUS + 0.5) return;
    double mottle = value_noise(x, y, 7, 11) - 0.5, grain = random01(x, y, 12) - 0.5;
    c = c * (1 + 0.07 * mottle + 0.035 * grain);
  });
  scratches(pic, {16, 16, 92, 92}, 9, 0.10, 13, 4, 14);
}

// The black bezel: a rounded ring, glossy, catching the light on its upper right and on the inner
// wall at its lower left; the twelve o'clock index on it, and the four screws at the corners.
void paint_bezel(picture& pic, vec3 l) {
  pic.paint(bounds(centre, BEZEL_OUTER_RADIUS + 1), ring(centre, FACE_RADIUS, BEZEL_OUTER_RADIUS), [&](vec2 p) {
    vec2 q = p - centre;
    double r = length(q);
    vec2 u = q * (1 / r);
    double t = (r - FACE_RADIUS) / (BEZEL_OUTER_RADIUS - FACE_RADIUS);
    double slope = t < 0.22 ? 2.2 : 0.7 - 2.2 * (t - 0.22) / 0.78;
    vec3 n = normalised({-slope * u.x, -slope * u.y, 1});
    double diffuse = std::max(0.0, dot(n, l));
    double specular = std::pow(std::max(0.0, 2 * dot(n, l) * n.z - l.z), 9);
    double grain = 0.9 + 0.2 * random01(int(std::floor(p.x)), int(std::floor(p.y)), 21);
    return rgb(13, 13, 15) * ((0.5 + 1.1 * diffuse) * grain) + grey(150) * specular;
  });
  pic.paint(bounds(centre, BEZEL_OUTER_RADIUS), radial_bar(centre, 270, FACE_RADIUS + 0.8, BEZEL_OUTER_RADIUS - 2.2, 2.0),
            marking);

  const double s = SCREW_INSET, opposite = DIAL_WIDTH - 1 - SCREW_INSET;
  screw(pic, {s, s}, SCREW_RADIUS, 35, false);
  screw(pic, {opposite, s}, SCREW_RADIUS, 110, false);
  screw(pic, {s, opposite}, SCREW_RADIUS, 160, false);
  screw(pic, {opposite, opposite}, SCREW_RADIUS, 70, false);
}

void draw_dial(const std::string& path) {
  picture pic(DIAL_WIDTH, DIAL_HEIGHT);
  const vec3 l = light();
  paint_face(pic, {l.x, l.y});
  paint_scale(pic);
  paint_lettering(pic);
  wear_face(pic);
  paint_bezel(pic, l);
  save(path, pic, panel_backdrop);
}

void draw_needle(const std::string& path) {
  picture pic(NEEDLE_WIDTH, NEEDLE_HEIGHT);
  const vec3 l = light();
  const vec2 hub{HUB_CENTER_X, HUB_CENTER_Y};
  const double mid = (POINTER_TOP + POINTER_BOTTOM) / 2.0;
  const double top = POINTER_TOP - 0.5, bottom = POINTER_BOTTOM + 0.5, tip = POINTER_TIP + 0.5;

  // The pointer: a white blade from under the hub, square-shouldered, tapering to a blunt tip.
  pic.paint(pic.all(),
            polygon({{hub.x, top}, {tip - 6.5, top}, {tip, mid - 1.4}, {tip, mid + 1.4}, {tip - 6.5, bottom},
                     {hub.x, bottom}}),
            [&](vec2 p) {
              // A faint ridge along the blade: the upper half a touch brighter.
              return p.y < mid ? rgb(246, 246, 240) : rgb(222, 222, 216);
            });

  // The hub: dark grey, domed, with turned rings and a small raised cap over the pivot.
  pic.paint(pic.all(), disc(hub, HUB_RADIUS), [&](vec2 p) {
    vec2 d = (p - hub) * (1 / HUB_RADIUS);
    double rr = std::min(dot(d, d), 1.0), r = std::sqrt(rr);
    double tilt = r > 0.86 ? 1.6 : 0.25;  // a gentle dome with a rounded edge
    vec3 n = normalised({d.x * tilt, d.y * tilt, 1});
    double diffuse = std::max(0.0, dot(n, l));
    double rings = 1 + 0.035 * std::sin(r * HUB_RADIUS * 2.4);
    colour c = rgb(54, 55, 58) * ((0.55 + 0.6 * diffuse) * rings);
    if (r > 0.94) c = c * 0.55;  // the dark edge of the hub against the face
    return c;
  });
  const vec2 cap{PIVOT_X, PIVOT_Y + 0.5};
  pic.paint(bounds(cap, 6), disc(cap, 4.6), [&](vec2 p) {
    vec2 d = (p - cap) * (1 / 4.6);
    double rr = std::min(dot(d, d), 1.0);
    vec3 n = normalised({d.x * 0.8, d.y * 0.8, std::sqrt(1 - 0.64 * rr)});
    double diffuse = std::max(0.0, dot(n, l));
    double specular = std::pow(std::max(0.0, 2 * dot(n, l) * n.z - l.z), 20);
    colour c = rgb(60, 61, 64) * (0.5 + 0.7 * diffuse) + grey(45) * specular;
    return rr > 0.8 ? c * 0.6 : c;
  });

  save(path, pic, face_grey);
}

}  // namespace

void draw_boostdial(const std::string& gauges) {
  draw_dial(gauges + "/boostdial/dial.bmp");
  draw_needle(gauges + "/boostdial/needle.bmp");
}

}  // namespace art
