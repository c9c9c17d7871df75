// What the panel tests share (panel_test.cpp, panel_config_test.cpp, scenario_test.cpp): a
// folder of files for each test, the sample panel's six gauges with a scenario that moves them,
// and the picture composed whole to compare the panel's own with.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "panel/panel.h"
#include "test_support.h"
#include "util/canvas.h"

namespace panel_tests {

using namespace panelhost;

// Files of one test, in a folder of its own (test_folder).
class files {
 public:
  files() : dir_(test_folder("panel_test")) {}
  ~files() { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // A 24-bit BMP of one colour.
  std::string bitmap(const std::string& name, int width, int height, rgba c) const {
    int stride = (width * 3 + 3) & ~3;
    std::string b(54 + size_t(stride) * height, '\0');
    auto put = [&](size_t at, uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) b[at + i] = char(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, uint32_t(b.size()), 4), put(10, 54, 4), put(14, 40, 4), put(18, width, 4), put(22, height, 4);
    put(26, 1, 2), put(28, 24, 2);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) put(54 + size_t(y) * stride + x * 3, c.b | c.g << 8 | c.r << 16, 3);
    return write(name, b);
  }

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// The sample panel's six gauges over a background, levrack overlapping litesw, tachread drawn
// smaller than its frame (72 x 65: shrunk at scale 1, stretched at scale 2, neither by a whole
// factor), and a scenario that moves some of them at a time, rests, and moves others.
inline const char* const six_gauges =
    "[Window00]\nfile=back.bmp\nsize_mm=400,340\n"
    "gauge00=boostdial!boostdial, 24, 30, 108, 108\ngauge01=tachread!tachread, 180, 52, 50, 45\n"
    "gauge02=hdgread!hdgread, 308, 69, 60, 30\ngauge03=litesw!litesw, 90, 184, 40, 61\n"
    "gauge04=levrack!levrack, 100, 174, 277, 150\ngauge05=lampbtn!lampbtn, 37, 286, 34, 20\n";
inline const char* const moving =
    "0 set manifold_pressure=12inHg engine_speed=780 heading=90\n"
    "1 ramp manifold_pressure=28inHg over 6\n"
    "2 drag levrack:48,136 levrack:48,22 over 5\n"
    "9 ramp heading=135 engine_speed=2350 over 4\n"
    "10 click litesw:20,40\n"
    "11 click lampbtn:17,10\n"
    "16 ramp manifold_pressure=20inHg heading=80 over 3\n";

// What a picture is: the background stretched to the window, then each running gauge's frame
// scaled to its place, in line order; composed here from nothing.
inline canvas composed_whole(panel& p, int scale) {
  const canvas& bg = p.layout().background;
  int w = p.layout().width * scale, h = p.layout().height * scale;
  canvas out = bg.width() == w && bg.height() == h ? bg : canvas::scaled(bg, w, h);
  for (auto& g : p.gauges()) {
    if (g.g->stopped()) continue;
    const canvas& frame = g.g->frame();
    int gw = g.box.width * scale, gh = g.box.height * scale;
    out.draw(frame.width() == gw && frame.height() == gh ? frame : canvas::scaled(frame, gw, gh), g.box.x * scale,
             g.box.y * scale);
  }
  return out;
}

inline size_t pixels_differing(const canvas& a, const canvas& b) {
  if (a.width() != b.width() || a.height() != b.height()) return SIZE_MAX;
  size_t n = 0;
  for (size_t i = 0; i < a.pixels().size(); ++i) n += !(a.pixels()[i] == b.pixels()[i]);
  return n;
}

}  // namespace panel_tests
