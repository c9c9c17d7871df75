/*
 * Turns parsed windows and scenarios back into text, and compares two parsed results field by
 * field. Each printer is paired with a comparison, and the two must agree: a gauge that
 * print_layout skips must also be skipped by same_windows, and a field added to one usually
 * belongs in the other. Scenario line numbers are kept and compared, those of a layout are
 * neither. Nothing is stored between calls.
 */
#include "printers.h"

#include <cmath>
#include <cstdio>

using namespace panelhost;

namespace {

// 17 significant digits are enough for any finite double to read back exactly. The longest such
// text, with sign, point and exponent, is 24 characters, so 40 is ample. Negative zero prints as
// "-0".
std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A point on a gauge prints as "NAME:3,4", one without a gauge as "3,4".
std::string point(const scenario_point& p) {
  return (p.gauge.empty() ? "" : p.gauge + ":") + std::to_string(p.p.x) + "," + std::to_string(p.p.y);
}

// Each pair brings its own leading space, so callers add none after the word: "set 5=1.5".
std::string assignments(const scenario_line& l) {
  std::string out;
  for (auto [id, v] : l.vars) out += " " + std::to_string(id) + "=" + number(v);
  return out;
}

bool same_point(const scenario_point& a, const scenario_point& b) {
  return a.gauge == b.gauge && a.p.x == b.p.x && a.p.y == b.p.y;
}

}  // namespace

std::string print_layout(const std::vector<window_layout>& windows) {
  std::string out = "\xEF\xBB\xBF";  // UTF-8, as the reader takes a file marked so, even with bytes that are not
  for (const window_layout& w : windows) {
    out += "[" + w.name + "]\n";
    // Only the part after the last slash of either kind is printed. Without a slash, find_last_of
    // gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    if (!w.background_file.empty())
      out += "file=" + w.background_file.substr(w.background_file.find_last_of("/\\") + 1) + "\n";
    if (const auto& c = w.background_color)
      out += "background_color=" + std::to_string(c->r) + "," + std::to_string(c->g) + "," + std::to_string(c->b) + "\n";
    // A window sized from its gauges prints its width alone if it has one, otherwise no size line
    // at all.
    if (!w.size_from_gauges()) out += "size_mm=" + std::to_string(w.width) + "," + std::to_string(w.height) + "\n";
    else if (w.width) out += "size_mm=" + std::to_string(w.width) + "\n";
    for (const placement& g : w.gauges) {
      if (!g.left_out.empty()) continue;
      out += g.key + "=" + g.module + "!" + g.gauge + ", " + std::to_string(g.x) + ", " + std::to_string(g.y);
      // The fields go by position, so a zero before a later field is printed as an empty one:
      // width 0 and height 20 give ", , 20". With both zero and nothing extra, the line ends after
      // the position.
      if (g.width || g.height || !g.extra.empty()) out += ", " + (g.width ? std::to_string(g.width) : "");
      if (g.height || !g.extra.empty()) out += ", " + (g.height ? std::to_string(g.height) : "");
      for (const std::string& e : g.extra) out += ", " + e;
      out += "\n";
    }
  }
  return out;
}

std::string print_scenario(const scenario& s) {
  using k = scenario_line;
  std::string out;
  int at = 1;
  for (const scenario_line& l : s.lines) {
    for (; at < l.line; ++at) out += "\n";
    out += std::to_string(l.tick) + " ";
    switch (l.kind) {
      case k::set: out += "set" + assignments(l); break;
      case k::ramp: out += "ramp" + assignments(l) + " over " + std::to_string(l.over); break;
      case k::press: out += "press " + point(l.from); break;
      case k::move: out += "move " + point(l.from); break;
      // has_point decides, not the coordinates, because 0,0 is a point like any other.
      case k::release: out += l.has_point ? "release " + point(l.from) : "release"; break;
      case k::click: out += "click " + point(l.from); break;
      case k::drag: out += "drag " + point(l.from) + " " + point(l.to) + " over " + std::to_string(l.over); break;
      case k::hover: out += "hover " + point(l.from); break;
      case k::frame: out += "frame " + l.name; break;
      // A zero interval stands for frames being off.
      case k::frames: out += l.over ? "frames every " + std::to_string(l.over) : "frames off"; break;
      case k::end: out += "end"; break;
    }
    out += "\n";
    ++at;
  }
  return out;
}

bool same_windows(const std::vector<window_layout>& a, const std::vector<window_layout>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const window_layout &u = a[i], &v = b[i];
    // Gauges left out are filtered from both sides first, so the rest pair up by position even if
    // only one side has such gauges. The pointers refer into a and b, and nothing is copied.
    std::vector<const placement*> placed_u, placed_v;
    for (const placement& g : u.gauges)
      if (g.left_out.empty()) placed_u.push_back(&g);
    for (const placement& g : v.gauges)
      if (g.left_out.empty()) placed_v.push_back(&g);
    if (u.name != v.name || u.width != v.width || u.height != v.height || u.background_file != v.background_file ||
        u.background_color.has_value() != v.background_color.has_value() ||
        u.background.pixels() != v.background.pixels() || placed_u.size() != placed_v.size())
      return false;
    // The counts were found equal above, so j is valid in both lists.
    for (size_t j = 0; j < placed_u.size(); ++j) {
      const placement &g = *placed_u[j], &h = *placed_v[j];
      if (g.key != h.key || g.module != h.module || g.gauge != h.gauge || g.file != h.file || g.x != h.x ||
          g.y != h.y || g.width != h.width || g.height != h.height || g.extra != h.extra)
        return false;
    }
  }
  return true;
}

bool same_scenario(const scenario& a, const scenario& b) {
  if (a.file != b.file || a.last_tick != b.last_tick || a.lines.size() != b.lines.size()) return false;
  for (size_t i = 0; i < a.lines.size(); ++i) {
    const scenario_line &l = a.lines[i], &m = b.lines[i];
    if (l.kind != m.kind || l.line != m.line || l.tick != m.tick || l.over != m.over || l.has_point != m.has_point ||
        !same_point(l.from, m.from) || !same_point(l.to, m.to) || l.name != m.name || l.vars.size() != m.vars.size())
      return false;
    // The signs are compared separately because 0.0 == -0.0 is true. A value that is not a number
    // differs even from itself, so a scenario holding one never compares equal.
    for (size_t j = 0; j < l.vars.size(); ++j)  // bit for bit: -0 stays -0
      if (l.vars[j].first != m.vars[j].first || l.vars[j].second != m.vars[j].second ||
          std::signbit(l.vars[j].second) != std::signbit(m.vars[j].second))
        return false;
  }
  return true;
}
