// panelart: draws the sample twin panel's background bitmap around the places its panel
// configuration gives the gauges, so every bezel, recess and placard sits where its gauge is.
//   panelart <panel.cfg> <font.ttf> <background.bmp>
// The gauges draw little or nothing of their own surroundings (the quadrant and the lamp
// button are transparent but for their knobs and lamp), so the panel draws them: the lever
// housing with its slots and labels, the button's cap and lens, the switch's bezel, the
// readout's frame. Light comes from the upper right, as in every gauge bitmap.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap.h"
#include "parts.h"
#include "raster.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#pragma GCC diagnostic pop

#include "lampbtn/lampbtn.h"
#include "levrack/levrack.h"

using namespace art;

namespace {

// A gauge's place in the window, in pixels.
struct place {
  double x = 0, y = 0, w = 0, h = 0;
};

struct panel_places {
  int width = 0, height = 0;
  std::map<std::string, place> gauges;  // by gauge name
};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Our own configuration's size_mm and gauge lines, each gauge with all four numbers.
panel_places read_places(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  panel_places p;
  for (std::string line; std::getline(in, line);) {
    line = trim(line);
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '/' || line[0] == '[' || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::vector<std::string> f;
    std::stringstream value(line.substr(eq + 1));
    for (std::string part; std::getline(value, part, ',');) f.push_back(trim(part));
    if (key == "size_mm" && f.size() == 2) {
      p.width = std::stoi(f[0]), p.height = std::stoi(f[1]);
    } else if (key.rfind("gauge", 0) == 0) {
      if (f.size() != 5) throw std::runtime_error(path + ": " + key + " needs x, y, width and height here");
      std::string name = f[0].substr(f[0].find('!') + 1);
      p.gauges[name] = {std::stod(f[1]), std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
    }
  }
  if (p.width <= 0 || p.height <= 0) throw std::runtime_error(path + ": no size_mm=W,H");
  return p;
}

const place& at(const panel_places& p, const std::string& gauge) {
  auto it = p.gauges.find(gauge);
  if (it == p.gauges.end()) throw std::runtime_error("the panel configuration places no " + gauge);
  return it->second;
}

// A rounded rectangle in the picture's continuous coordinates, pixel centres on integers.
struct rrect {
  double x0, y0, x1, y1, r;
  // Around a gauge's pixels, grown by `by` on every side.
  static rrect around(const place& g, double by, double r) {
    return {g.x - 0.5 - by, g.y - 0.5 - by, g.x + g.w - 0.5 + by, g.y + g.h - 0.5 + by, r};
  }
  // Signed distance: negative inside.
  double distance(vec2 p) const {
    double hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
    double qx = std::fabs(p.x - (x0 + x1) / 2) - hx, qy = std::fabs(p.y - (y0 + y1) / 2) - hy;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
  }
  // The outward direction of the nearest edge at p.
  vec2 outward(vec2 p) const {
    const double e = 0.25;
    vec2 g{distance({p.x + e, p.y}) - distance({p.x - e, p.y}), distance({p.x, p.y + e}) - distance({p.x, p.y - e})};
    double l = length(g);
    return l > 0 ? g * (1 / l) : vec2{};
  }
  box pixels(double margin = 2) const {
    return {int(std::floor(x0 - margin)), int(std::floor(y0 - margin)), int(std::ceil(x1 + margin)),
            int(std::ceil(y1 + margin))};
  }
  auto inside() const {
    return [*this](vec2 p) { return distance(p) < 0; };
  }
};

// Towards the light, on the panel's plane.
const vec2 toward_light = vec2{0.55, -0.6} * (1 / length(vec2{0.55, -0.6}));

const colour panel_paint = rgb(40, 41, 43);  // what the gauges' own art is seen against
const colour placard_white = rgb(226, 226, 218);

// Wrinkle-finish paint: fine crinkle, a faint mottle, grain.
colour crinkle(colour base, int x, int y, uint32_t seed) {
  double fine = value_noise(x, y, 1.7, seed) - 0.5;
  double mottle = value_noise(x, y, 37, seed + 1) - 0.5;
  double grain = random01(x, y, seed + 2) - 0.5;
  return base + grey(fine * 8 + mottle * 5 + grain * 3);
}

// Darkens what lies below and to the left of a raised shape, as its shadow.
void drop_shadow(picture& pic, const rrect& shape, double lift, double blur, double strength) {
  pic.each(shape.pixels(lift + blur + 2), [&](int x, int y, colour& c) {
    double d = shape.distance(vec2{double(x), double(y)} + toward_light * lift);
    c = c * (1 - strength * (1 - smoothstep(-blur, blur, d)));
  });
}

// A raised plate: its edges slope away, lit on the sides that face the light.
void raised(picture& pic, const rrect& shape, colour base, double bevel, uint32_t seed) {
  pic.paint(shape.pixels(), shape.inside(), [&](vec2 p) {
    colour c = crinkle(base, int(p.x + 0.5), int(p.y + 0.5), seed);
    double d = -shape.distance(p);
    if (d < bevel) c = c + grey(34 * dot(shape.outward(p), toward_light) * (1 - d / bevel));
    return c;
  });
}

// A recess: its walls slope inward, lit on the sides that face the light (the lower left); the
// walls on the light's side shade the floor next to them.
void recessed(picture& pic, const rrect& shape, colour floor, double wall, double depth, uint32_t seed) {
  pic.paint(shape.pixels(), shape.inside(), [&](vec2 p) {
    colour c = crinkle(floor, int(p.x + 0.5), int(p.y + 0.5), seed);
    double d = -shape.distance(p);
    if (d < wall) c = c + grey(-30 * dot(shape.outward(p), toward_light) * (1 - d / wall));
    double shade = smoothstep(-1.2, 1.2, shape.distance(p + toward_light * depth));
    return c * (1 - 0.45 * shade);
  });
}

class font {
 public:
  explicit font(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    data_.assign(std::istreambuf_iterator<char>(in), {});
    if (data_.empty() || !stbtt_InitFont(&info_, data_.data(), stbtt_GetFontOffsetForIndex(data_.data(), 0)))
      throw std::runtime_error(path + ": not a TrueType font");
  }

  // `text` in capitals `size` pixels tall (the em), centred on cx, its baseline on row `baseline`.
  void centred(picture& pic, const std::string& text, double size, double cx, int baseline, colour c,
               double tracking = 0.6) const {
    float scale = stbtt_ScaleForPixelHeight(&info_, float(size));
    double width = 0;
    for (char ch : text) width += advance(ch, scale) + tracking;
    double x = cx - (width - tracking) / 2;
    for (char ch : text) {
      int ix = int(std::floor(x));
      float shift = float(x - ix);
      int x0, y0, x1, y1;
      stbtt_GetCodepointBitmapBoxSubpixel(&info_, ch, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
      int w = x1 - x0, h = y1 - y0;
      if (w > 0 && h > 0) {
        std::vector<unsigned char> cover(size_t(w) * h);
        stbtt_MakeCodepointBitmapSubpixel(&info_, cover.data(), w, h, w, scale, scale, shift, 0, ch);
        for (int j = 0; j < h; ++j)
          for (int i = 0; i < w; ++i) pic.blend(ix + x0 + i, baseline + y0 + j, c, cover[size_t(j) * w + i] / 255.0);
      }
      x += advance(ch, scale) + tracking;
    }
  }

 private:
  double advance(char ch, float scale) const {
    int adv, lsb;
    stbtt_GetCodepointHMetrics(&info_, ch, &adv, &lsb);
    return adv * scale;
  }

  std::vector<unsigned char> data_;
  stbtt_fontinfo info_{};
};

// The padded glareshield over the panel's top edge, and its shadow on the panel.
void glareshield(picture& pic, int bottom) {
  pic.each(pic.all(), [&](int x, int y, colour& c) {
    if (y <= bottom) {
      double lip = smoothstep(bottom - 7, bottom, y);  // the rounded lower edge turns away
      double hue = 25 + 6 * (value_noise(x, y, 2.2, 31) - 0.5) + 3 * (random01(x, y, 32) - 0.5);
      c = grey(hue * (1 + 0.5 * std::sin(lip * pi * 0.9)) * (1 - 0.5 * lip * lip));
    } else {
      double t = (y - bottom) / 14.0;
      if (t < 1) c = c * (0.55 + 0.45 * t * t * (3 - 2 * t));
    }
  });
}

// The lever housing: a dark well around the quadrant, a slot in each lever's column, the
// pair's name above it and its travel's ends marked.
void quadrant(picture& pic, const place& g, const font& f) {
  rrect well{g.x - 6.5, g.y - 14.5, g.x + g.w + 5.5, g.y + g.h + 4.5, 5};
  raised(pic, rrect{well.x0 - 3, well.y0 - 3, well.x1 + 3, well.y1 + 3, 7}, rgb(50, 51, 54), 2.5, 41);
  recessed(pic, well, rgb(33, 33, 35), 2, 3, 42);

  // Each knob's column: centre and width of the knob, from the quadrant's numbers.
  struct lever {
    double left, width;
  };
  const lever levers[] = {
      {32, THROTTLE_WIDTH}, {69, THROTTLE_WIDTH}, {121, PROPELLER_WIDTH},
      {147, PROPELLER_WIDTH}, {198, MIXTURE_WIDTH}, {226, MIXTURE_WIDTH},
  };
  for (int i = 0; i < 6; ++i) {
    double cx = g.x + levers[i].left + levers[i].width / 2 - 0.5;
    double half = i < 2 ? 4.5 : 3;
    rrect slot{cx - half, g.y + 4, cx + half, g.y + g.h - 4, half};
    recessed(pic, slot, rgb(9, 9, 10), 1.2, 3, 50 + i);
  }
  struct label {
    const char* text;
    double from, to;  // the pair's columns
  };
  const label labels[] = {{"THROTTLE", 32, 69 + THROTTLE_WIDTH},
                          {"PROP", 121, 147 + PROPELLER_WIDTH},
                          {"MIXTURE", 198, 226 + MIXTURE_WIDTH}};
  for (const label& l : labels) {
    double cx = g.x + (l.from + l.to) / 2 - 0.5;
    f.centred(pic, l.text, 10, cx, int(g.y) - 4, placard_white);
    // Ticks at the top and the bottom of the travel, between the pair's slots.
    for (double y : {g.y + 8, g.y + g.h - 10})
      pic.paint({int(cx - 4), int(y - 1), int(cx + 4), int(y + 1)},
                [&](vec2 p) { return std::fabs(p.x - cx) < 3.5 && std::fabs(p.y - y) < 0.6; }, placard_white, 0.8);
  }
}

// A screwed frame around the heading readout's window.
void readout_bezel(picture& pic, const place& g, const font& f) {
  rrect frame = rrect::around(g, 8, 4);
  drop_shadow(pic, frame, 2.5, 2, 0.5);
  raised(pic, frame, rgb(54, 55, 58), 2.5, 61);
  recessed(pic, rrect::around(g, 1.5, 1.5), rgb(12, 12, 13), 1, 1.5, 62);
  for (double sx : {g.x - 4.5, g.x + g.w + 3.5})
    for (double sy : {g.y - 4.5, g.y + g.h + 3.5}) screw(pic, {sx, sy}, 2.4, 35, false);
  f.centred(pic, "HDG", 10, g.x + g.w / 2 - 0.5, int(g.y) - 12, placard_white);
}

// The switch's black surround, set into the panel.
void switch_bezel(picture& pic, const place& g) {
  rrect rim = rrect::around(g, 5, 6);
  drop_shadow(pic, rim, 2, 1.5, 0.45);
  raised(pic, rim, rgb(30, 30, 32), 2, 71);
  recessed(pic, rrect::around(g, 1.5, 4), rgb(10, 10, 11), 1.5, 2.5, 72);
}

// The lamp push-button's cap (the gauge draws only the lit lamp): a square cap standing out of
// the panel, its lens dark glass where the lamp sits.
void lamp_button(picture& pic, const place& g, const font& f) {
  rrect cap = rrect::around(g, 0, 3);
  drop_shadow(pic, rrect::around(g, 2, 4), 1.5, 1.5, 0.5);
  recessed(pic, rrect::around(g, 2, 4), rgb(12, 12, 13), 1, 1, 81);
  raised(pic, cap, rgb(66, 67, 70), 2.5, 82);
  rrect lens{g.x + LAMP_X - 1.5, g.y + LAMP_Y - 1.5, g.x + LAMP_X + LAMP_WIDTH - 0.5 + 1,
             g.y + LAMP_Y + LAMP_HEIGHT - 0.5 + 1, 1.2};
  recessed(pic, lens, rgb(44, 46, 30), 1, 1, 83);
  // Two grip lines across the cap's face, left of the lens.
  for (double y : {g.y + 7.5, g.y + 11.5})
    pic.paint({int(g.x + 3), int(y - 1), int(g.x + 21), int(y + 1)},
              [&](vec2 p) { return p.x > g.x + 4 && p.x < g.x + 20 && std::fabs(p.y - y) < 0.5; }, grey(34));
  f.centred(pic, "LAMP", 10, g.x + g.w / 2 - 0.5, int(g.y) - 6, placard_white);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: panelart <panel.cfg> <font.ttf> <background.bmp>\n");
    return 2;
  }
  try {
    panel_places p = read_places(argv[1]);
    font f(argv[2]);
    picture pic(p.width, p.height);
    pic.fill(panel_paint);
    pic.each(pic.all(), [](int x, int y, colour& c) { c = crinkle(c, x, y, 1); });

    const place& quadrant_place = at(p, "levrack");
    // The pedestal's plate: a separate, lighter panel below the instrument row.
    rrect pedestal{7.5, quadrant_place.y - 24.5, p.width - 8.5, p.height - 4.5, 4};
    drop_shadow(pic, pedestal, 2, 2, 0.5);
    raised(pic, pedestal, rgb(45, 46, 49), 2.5, 21);
    for (double sx : {pedestal.x0 + 7, pedestal.x1 - 7})
      for (double sy : {pedestal.y0 + 7, pedestal.y1 - 7}) screw(pic, {sx, sy}, 3.5, 20, true);

    for (const char* round : {"boostdial", "tachread"}) {
      const place& g = at(p, round);
      drop_shadow(pic, rrect::around(g, -1, 6), 3, 2.5, 0.55);
    }
    readout_bezel(pic, at(p, "hdgread"), f);
    quadrant(pic, quadrant_place, f);
    switch_bezel(pic, at(p, "litesw"));
    lamp_button(pic, at(p, "lampbtn"), f);
    glareshield(pic, 15);
    save(argv[3], pic, panel_paint);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "panelart: %s\n", e.what());
    return 1;
  }
  return 0;
}
