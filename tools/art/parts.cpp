/*
 * Paints a screw head as a shaded dome with a dark rim, then lays one slot over it, or two at
 * right angles for a cross head.
 */
#include "parts.h"

namespace art {

void screw(picture& pic, vec2 c, double r, double slot_angle, bool cross_head) {
  const vec3 l = light();
  pic.paint(bounds(c, r + 1), disc(c, r), [&](vec2 p) {
    vec2 d = (p - c) * (1 / r);
    double rr = std::min(dot(d, d), 1.0);
    // Inside the disc this has unit length already, as 0.64 * rr + (1 - 0.64 * rr) = 1; at the rim
    // z is 0.6.
    vec3 n = normalised({d.x * 0.8, d.y * 0.8, std::sqrt(1 - 0.64 * rr)});
    double diffuse = std::max(0.0, dot(n, l));
    double specular = std::pow(std::max(0.0, 2 * dot(n, l) * n.z - l.z), 18);
    colour metal = rgb(138, 138, 135) * (0.4 + 0.75 * diffuse) + grey(90) * specular;
    double edge = smoothstep(r - 1.1, r, length(p - c));  // the head's dark rim
    return mix(metal, metal * 0.45, edge);
  });
  auto slot = [&](double angle) {
    vec2 d = direction(angle), nrm{-d.y, d.x};
    // The slot stops short of the rim, and is at least one pixel wide however small the screw.
    double s = r * 0.78;
    pic.paint(bounds(c, r), stroke(c - d * s, c + d * s, std::max(1.0, r * 0.27)), [&](vec2 p) {
      // The slot's wall that faces the light is lighter than its floor.
      double side = cross(d, p - c) * (dot(nrm, vec2{0.55, -0.6}) > 0 ? 1 : -1);
      return side > 0.2 ? rgb(78, 78, 76) : rgb(30, 30, 30);
    });
  };
  slot(slot_angle);
  if (cross_head) slot(slot_angle + 90);
}

}  // namespace art
