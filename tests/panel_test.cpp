// Composed panel windows against the built modules: where the picture puts each gauge and how the
// mouse finds it, a gauge stopped alone, the picture composed again where frames changed and
// scaled in whole numbers, and gauges drawing only where their elements changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <cstring>
#include <map>
#include <string>

#include "host/gauge.h"
#include "model/model.h"
#include "panel/panel.h"
#include "panel/scenario.h"
#include "util/text.h"
#include "util/upscale.h"

#include "in_process.h"
#include "panel_support.h"
#include "test_support.h"

using namespace panelhost;
using namespace panel_tests;
using testing::HasSubstr;

namespace {

// The smallest box that holds every pixel differing from `background`.
PIXBOX changed_box(const canvas& c, rgba background) {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (!(c.at(x, y) == background)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  return x1 < 0 ? PIXBOX{} : PIXBOX{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

std::vector<int> box_of(PIXBOX b) { return {b.x, b.y, b.width, b.height}; }

// Each gauge drawn alone over the background lands exactly in its declared box, at its own size
// and scaled, at every picture scale. (The readout and the dial are opaque to their edges.)
TEST(panel_picture, puts_each_gauge_in_its_box) {
  ASSERT_TRUE(module_built("hdgread"));
  files f;
  const rgba blue{20, 90, 160, 255};
  f.bitmap("back.bmp", 30, 20, blue);  // stretched to 300 x 200
  struct place {
    const char* line;
    PIXBOX box;
  };
  const place cases[] = {
      {"hdgread!hdgread, 10, 20", {10, 20, 60, 30}},
      {"hdgread!hdgread, 150, 90, 120", {150, 90, 120, 60}},
      {"boostdial!boostdial, 30, 40, 36, 130", {30, 40, 36, 130}},
      {"boostdial!boostdial, 250, 20, 54", {250, 20, 54, 54}},
      {"boostdial!boostdial, 230, 150", {230, 150, 108, 108}},  // partly outside the window: cut off
  };
  for (const place& c : cases) {
    for (int scale : {1, 2}) {
      SCOPED_TRACE(std::string(c.line) + " at scale " + std::to_string(scale));
      panel p(read_layout(f.write("panel.cfg", "[Window00]\nfile=back.bmp\nsize_mm=300,200\ngauge00=" +
                                                   std::string(c.line) + "\n"), {"."}).window(""));
      p.run(1);
      canvas picture = p.picture(scale);
      ASSERT_EQ(picture.width(), 300 * scale);
      PIXBOX b = c.box;
      int right = std::min(b.x + b.width, 300), bottom = std::min(b.y + b.height, 200);
      EXPECT_EQ(box_of(changed_box(picture, blue)),
                box_of({b.x * scale, b.y * scale, (right - b.x) * scale, (bottom - b.y) * scale}));
    }
  }
}

// A host error in a gauge's install (here it hands over a bitmap the host refuses) leaves that
// gauge out with a warning naming the line, as panel, scenario and a window all load it, and the
// rest goes on; strict, it is the error. A host error later ends panel and scenario; a window
// (host_errors::stop_gauge) stops that gauge alone then, as a fault would.
TEST(panel_stops, a_host_error_at_install_leaves_the_gauge_out) {
  ASSERT_TRUE(module_built("boostdial"));
  files f;
  std::string module = file_bytes("boostdial.gau");
  size_t at = needle_bitmap_at(module);
  ASSERT_NE(at, std::string::npos);
  module[at + 14] = 24;
  f.write("boostdial.gau", module);
  std::string config = f.write("panel.cfg", "[Window00]\nsize_mm=400,200\ngauge00=boostdial!boostdial, 0, 0\n"
                                            "gauge01=hdgread!hdgread, 200, 20\n");
  window_layout w = read_layout(config, {f.dir(), "."}).window("");
  const std::string problem = "panel.cfg:3: gauge00 (boostdial!boostdial): " + f.dir() +
                              "/boostdial.gau: gauge \"boostdial\" install: element_list_install: bitmap 0x2000 has 24 "
                              "bits per pixel; gauge bitmaps are 8 bits a pixel";
  EXPECT_THAT(message_of([&] { panel strict(w); }), HasSubstr(problem));
  for (panel::host_errors errors : {panel::host_errors::end, panel::host_errors::stop_gauge}) {
    std::vector<std::string> warnings, stops;
    panel p(w, [&](const panel::placed& g, const module_stopped& e) { stops.push_back(left_out(g, e)); }, errors,
            [&](const layout_warning& w) { warnings.push_back(w.text()); });
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr(problem));
    EXPECT_THAT(warnings[0], testing::EndsWith("; gauge00 is left out of the panel"));
    EXPECT_TRUE(stops.empty());
    EXPECT_EQ(p.stopped_by(), stop_cause::none);
    ASSERT_EQ(p.gauges().size(), 1u);
    ASSERT_EQ(p.left_out_gauges().size(), 1u);
    EXPECT_EQ(p.left_out_gauges()[0].where.key, "gauge00");
    EXPECT_EQ(p.find_left_out("BoostDial"), &p.left_out_gauges()[0]);
    p.run(3);
    EXPECT_EQ(p.at({10, 10}).gauge, nullptr);
    EXPECT_EQ(p.at({210, 30}).gauge, &p.gauges()[0]);
  }
}

// Line order is drawing order, and the mouse finds the gauge drawn last at a point, in the
// gauge's own pixels.
TEST(panel_picture, later_lines_lie_on_top_for_the_eye_and_the_mouse) {
  ASSERT_TRUE(module_built("litesw"));
  files f;
  // hdgread doubled to 120 x 60 at (10, 10); litesw (40 x 61, opaque but its rounded corners)
  // over its right part at (100, 20).
  panel p(read_layout(f.write("panel.cfg", "[Window00]\nsize_mm=200,100\ngauge00=hdgread, 10, 10, 120\n"
                                           "gauge01=litesw, 100, 20\n"), {"."}).window(""));
  p.run(1);
  canvas picture = p.picture();
  const canvas& rocker = p.find("litesw")->g->frame();
  const canvas& readout = p.find("hdgread")->g->frame();
  EXPECT_EQ(picture.at(120, 40), rocker.at(20, 20));  // inside both: the rocker
  EXPECT_EQ(picture.at(10, 10), readout.at(0, 0));    // the readout's corner, alone

  struct point_case {
    PIXPOINT window;
    const char* gauge;  // nullptr: none
    PIXPOINT point;
  };
  const point_case points[] = {
      {{10, 10}, "hdgread", {0, 0}},
      {{11, 11}, "hdgread", {0, 0}},  // half a gauge pixel
      {{12, 13}, "hdgread", {1, 1}},
      {{99, 69}, "hdgread", {44, 29}},
      {{100, 20}, "litesw", {0, 0}},  // where both are: the one drawn last
      {{129, 69}, "litesw", {29, 49}},
      {{139, 80}, "litesw", {39, 60}},
      {{140, 50}, nullptr, {}},
      {{9, 10}, nullptr, {}},
      {{10, 70}, nullptr, {}},
  };
  for (const point_case& c : points) {
    SCOPED_TRACE(std::to_string(c.window.x) + "," + std::to_string(c.window.y));
    panel::hit h = p.at(c.window);
    if (!c.gauge) {
      EXPECT_EQ(h.gauge, nullptr);
      continue;
    }
    ASSERT_NE(h.gauge, nullptr);
    EXPECT_EQ(h.gauge->g->name(), c.gauge);
    EXPECT_EQ((std::vector{h.point.x, h.point.y}), (std::vector{c.point.x, c.point.y}));
  }
  // Beyond a gauge (a drag that leaves it) the mapping goes on, rounding down.
  PIXPOINT beyond = panel::to_gauge(*p.find("hdgread"), {7, 5});
  EXPECT_EQ((std::vector{beyond.x, beyond.y}), (std::vector{-2, -3}));
}

// The panel's mouse: a press goes to the gauge under it, which keeps the mouse wherever the
// pointer goes until the release; the key events come stamped with the rounds run when sent.
TEST(panel_mouse, the_gauge_pressed_on_has_the_mouse_until_the_release) {
  ASSERT_TRUE(module_built("levrack"));
  files f;
  panel p(read_layout(f.write("panel.cfg", "[Window00]\nsize_mm=400,200\ngauge00=levrack!levrack, 20, 30\n"
                                           "gauge01=litesw!litesw, 320, 40\n"), {"."}).window(""));
  p.vars().set(163, 0);  // the right throttle at the bottom: its knob at the quadrant's foot
  p.run(2);
  EXPECT_EQ(p.take_events().size(), 0u);
  ASSERT_NE(p.press_at({106, 165}), nullptr) << "the right throttle's knob";
  EXPECT_EQ(p.captured(), p.find("levrack"));
  p.move_at({330, 10});  // above the quadrant, over the rocker's column: still the lever's
  p.release_at({330, 10});
  EXPECT_EQ(p.captured(), nullptr);
  std::vector<sent_event> sent = p.take_events();
  ASSERT_FALSE(sent.empty());
  for (const sent_event& e : sent) EXPECT_EQ(e.tick, 2) << "sent before the third round";
  EXPECT_EQ(sent.back().gauge, "levrack");
  EXPECT_EQ(sent.back().event, 0x1011Du);
  EXPECT_EQ(sent.back().value, 16384u) << "pulled past the top";
  EXPECT_TRUE(p.take_events().empty()) << "handed out once";

  EXPECT_EQ(p.press_at({5, 5}), nullptr);  // where no gauge is: nothing has the mouse
  EXPECT_EQ(p.captured(), nullptr);
  p.move_at({106, 100});
  p.release_at({106, 100});
  EXPECT_TRUE(p.take_events().empty());
}

TEST(help_texts, cover_every_tooltip_our_gauges_declare) {
  for (const gauge_size& s : our_gauges) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(module_built(s.name));
    auto g = gauge::load(std::string(s.name) + ".gau");
    g->run(1);
    int tooltips = 0;
    for (const mouse_node& n : g->mouse_nodes()) {
      if (!n.record->help_id) continue;
      ++tooltips;
      EXPECT_NE(model().tooltip(n.record->help_id), nullptr) << hex(n.record->help_id);
    }
    EXPECT_GT(tooltips, 0);
  }
}

// A picture composes again only the gauges whose frames changed, and is every time what the
// whole composition gives: ticks that move one gauge, several, or none, at scale 1 and 2.
TEST(panel_picture, composed_again_where_frames_changed_is_the_whole_composition) {
  ASSERT_TRUE(module_built("levrack"));
  files f;
  f.bitmap("back.bmp", 100, 85, {60, 64, 70, 255});
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    panel p(read_layout(f.write("panel.cfg", six_gauges), {"."}).window(""));
    int compared = 0;
    scenario_options o;
    o.before_round = [&](variables&) {  // the picture of the tick before
      canvas got = p.picture(scale);
      EXPECT_EQ(pixels_differing(got, composed_whole(p, scale)), 0u) << "before the round of picture " << compared;
      ++compared;
    };
    run_scenario(p, parse_scenario(std::string(moving) + "22 end\n", "t"), o);
    EXPECT_EQ(pixels_differing(p.picture(scale), composed_whole(p, scale)), 0u);
    EXPECT_EQ(compared, 23);
  }
}

// The window's picture, composed again where frames changed, is every time the whole composition
// over the backdrop in the window's byte order: over a background and over none (where the
// backdrop shows through the gauges' transparent and antialiased edges), at scale 1 and 2.
TEST(panel_picture, for_a_window_is_the_whole_composition_over_the_backdrop) {
  ASSERT_TRUE(module_built("levrack"));
  files f;
  f.bitmap("back.bmp", 100, 85, {60, 64, 70, 255});
  std::string without_background = six_gauges;
  without_background.erase(without_background.find("file=back.bmp\n"), std::strlen("file=back.bmp\n"));
  const rgba backdrop{72, 76, 80, 255};
  for (const std::string& config : {std::string(six_gauges), without_background})
    for (int scale : {1, 2}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + (config == six_gauges ? " over a background" : " over none"));
      panel p(read_layout(f.write("panel.cfg", config), {"."}).window(""));
      std::vector<bgra> pixels;
      int compared = 0, seen_through = 0;
      scenario_options o;
      o.before_round = [&](variables&) {
        p.picture_for_window(scale, backdrop, pixels);
        canvas whole = composed_whole(p, scale);
        ASSERT_EQ(pixels.size(), whole.pixels().size());
        size_t differing = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
          const rgba c = over(backdrop, whole.pixels()[i]);
          differing += !(pixels[i] == bgra{c.b, c.g, c.r, 255});
          seen_through += whole.pixels()[i].a < 255;
        }
        EXPECT_EQ(differing, 0u) << "before the round of picture " << compared;
        ++compared;
      };
      run_scenario(p, parse_scenario(std::string(moving) + "22 end\n", "t"), o);
      EXPECT_EQ(compared, 23);
      EXPECT_EQ(seen_through > 0, config == without_background);
    }
}

// The fixed-weight kernels at scales 2 and 4 give the pixels of the general whole-number code
// and of the doubles: for the frames of every built gauge through a run of changing variables
// (opaque faces, needles, knobs and texts, and their transparent and antialiased edges), and
// for pictures of opaque and clear pixels alone or with partly transparent ones, down to one
// pixel wide or high; scaled whole, and again where a box of them changed, the box's edges at
// every place within a source pixel's span.
TEST(scaling, fixed_kernels_give_the_pixels_of_the_general_code) {
  std::vector<canvas> frames, pictures;
  for (const char* name : {"boostdial", "tachread", "hdgread", "levrack", "litesw", "lampbtn"}) {
    ASSERT_TRUE(module_built(name)) << name;
    auto g = gauge::load(std::string(name) + ".gau");
    for (int i = 0; i < 12; ++i) {
      variables& v = g->vars();
      v.set(187, 3000 + i * 4100), v.set(81, i * 31), v.set(429, i * 830), v.set(10, i % 2), v.set(104, i / 2 % 2);
      for (UINT32 lever : {128, 163, 129, 164, 130, 165}) v.set(lever, (i * 3001 + lever * 97) % 16385);
      g->run(i % 3 + 1);  // the needle on its way, too
      frames.push_back(g->frame());
    }
  }
  uint32_t seed = 977;
  auto next = [&] { return seed = seed * 1103515245 + 12345, seed >> 16; };
  for (auto [w, h] : {std::pair{1, 1}, {1, 6}, {7, 1}, {2, 3}, {3, 2}, {13, 9}, {61, 37}})
    for (bool partly : {false, true}) {
      canvas c(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t kind = next() % 10, alpha = next() % 254 + 1;
          c.at(x, y) = {uint8_t(next()), uint8_t(next()), uint8_t(next()),
                        uint8_t(kind < 5 ? 255 : kind < 8 || !partly ? 0 : alpha)};
        }
      pictures.push_back(c);
    }
  auto check = [](const canvas& picture, int scale, bool in_doubles) {
    const int w = picture.width() * scale, h = picture.height() * scale;
    SCOPED_TRACE(std::to_string(picture.width()) + " x " + std::to_string(picture.height()) + " at scale " +
                 std::to_string(scale));
    const canvas general = canvas::scaled(picture, w, h, scaling::whole_numbers);
    ASSERT_EQ(pixels_differing(canvas::scaled(picture, w, h), general), 0u);
    if (in_doubles) ASSERT_EQ(pixels_differing(general, canvas::scaled(picture, w, h, scaling::doubles)), 0u);
    // Boxes of the kernel's own, their edges at every place within a source pixel's span: each
    // pixel in the box as the general code gives it, any other one it wrote as well.
    const rgba untouched{1, 2, 3, 4};
    for (int edge = 0; edge < scale; ++edge) {
      canvas out(w, h, untouched);
      const pixel_box box{edge, h / 3, std::max(edge + 1, w - edge), h};
      upscale(picture, out, box, scale, [&](int x, int y) { return general.at(x, y); });
      size_t wrong = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          wrong += !(out.at(x, y) == general.at(x, y)) && (intersect(box, {x, y, x + 1, y + 1}) == pixel_box{x, y, x + 1, y + 1} || !(out.at(x, y) == untouched));
      EXPECT_EQ(wrong, 0u) << "edge " << edge;
    }
    // Part of the picture changed (a box turned upside down), scaled again there.
    canvas changed = picture, fast = canvas::scaled(picture, w, h);
    pixel_box box{picture.width() / 5, picture.height() / 3, picture.width() * 3 / 4 + 1, picture.height()};
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x) changed.at(x, y) = picture.at(x, picture.height() - 1 - y);
    canvas::rescale(changed, fast, box);
    EXPECT_EQ(pixels_differing(fast, canvas::scaled(changed, w, h, scaling::whole_numbers)), 0u);
  };
  for (int scale : {2, 4}) {
    for (const canvas& frame : frames) check(frame, scale, false);
    for (const canvas& picture : pictures) check(picture, scale, true);
  }
}

// Scaling up 2, 4 and 8 times is worked out in whole numbers, and gives the pixels of the
// doubles: for the built gauges' frames (opaque faces, antialiased and transparent edges, the
// panel lights off and on) and for a picture of clear, opaque and partly transparent pixels side
// by side (where rounding colour over alpha meets its half-way cases), scaled whole and again
// where part of it changed.
TEST(scaling, in_whole_numbers_gives_the_pixels_of_doubles) {
  std::vector<canvas> pictures;
  for (const char* name : {"boostdial", "tachread", "hdgread", "levrack", "litesw", "lampbtn"}) {
    ASSERT_TRUE(module_built(name)) << name;
    auto g = gauge::load(std::string(name) + ".gau");
    for (int i = 0; i < 3; ++i) {
      variables& v = g->vars();
      v.set(187, 9000 + i * 17000), v.set(81, 37 + i * 140), v.set(429, 700 + i * 1300), v.set(10, i % 2),
          v.set(104, i % 2);
      for (UINT32 lever : {128, 163, 129, 164, 130, 165}) v.set(lever, (i * 7001 + lever * 97) % 16385);
      g->run(30);
      pictures.push_back(g->frame());
    }
  }
  canvas mixed(61, 37);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245 + 12345, seed >> 16; };
  for (int y = 0; y < mixed.height(); ++y)
    for (int x = 0; x < mixed.width(); ++x) {
      uint32_t kind = next() % 10, alpha = next() % 254 + 1;
      mixed.at(x, y) = {uint8_t(next()), uint8_t(next()), uint8_t(next()), uint8_t(kind < 4 ? 255 : kind < 7 ? 0 : alpha)};
    }
  pictures.push_back(mixed);
  size_t partly = 0;
  for (const canvas& picture : pictures)
    for (int scale : {2, 4, 8}) {
      const int w = picture.width() * scale, h = picture.height() * scale;
      SCOPED_TRACE(std::to_string(picture.width()) + " x " + std::to_string(picture.height()) + " at scale " +
                   std::to_string(scale));
      canvas fast = canvas::scaled(picture, w, h);
      ASSERT_EQ(pixels_differing(fast, canvas::scaled(picture, w, h, scaling::doubles)), 0u);
      for (const rgba& p : fast.pixels()) partly += p.a > 0 && p.a < 255;
      // A box of the picture turned upside down, scaled again there.
      canvas changed = picture;
      pixel_box box{picture.width() / 4, picture.height() / 3, picture.width() * 3 / 4, picture.height() * 2 / 3};
      for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) changed.at(x, y) = picture.at(x, picture.height() - 1 - y);
      canvas::rescale(changed, fast, box);
      EXPECT_EQ(pixels_differing(fast, canvas::scaled(changed, w, h, scaling::doubles)), 0u);
    }
  EXPECT_GT(partly, 100000u);  // the pixels where the whole numbers round colour over alpha
}

// A gauge draws only where its elements' pictures changed (a knob's two places, the glyphs of a
// text that differ, the pixels where an icon's images differ, nothing below what an element
// covers): after every tick its frame is the one a copy of the module draws whole from the same
// state (its own records, its readout's coverage composed whole for each text). Each variable
// the six gauges show steps, jumps within or past its range, takes a fraction or stays put, in a
// fixed random order; the heading readout's blanking failure comes and goes.
TEST(gauge_frames, drawn_where_they_changed_are_the_frames_drawn_whole) {
  struct shown {
    UINT32 variable;
    int low, high;  // a little past what the gauges show
  };
  const shown variables[] = {{187, 0, 52000}, {81, -3, 1003},    {429, -1003, 10003}, {104, 0, 2},
                             {10, 0, 2},      {128, -200, 16600}, {163, -200, 16600},  {129, -200, 16600},
                             {164, -200, 16600}, {130, -200, 16600}, {165, -200, 16600}};
  for (const gauge_size& m : our_gauges) {
    SCOPED_TRACE(m.name);
    ASSERT_TRUE(module_built(m.name));
    files f;
    const std::string copy = f.dir() + "/" + m.name + "_whole.gau";
    std::filesystem::copy_file(std::string(m.name) + ".gau", copy);
    auto g = gauge::load(std::string(m.name) + ".gau"), whole = gauge::load(copy);
    uint32_t random = 14;
    auto next = [&](int n) { return int((random = random * 1103515245u + 12345u) / 65536 % uint32_t(n)); };
    std::map<UINT32, double> value;
    int redrawn = 0, in_part = 0;
    for (int tick = 0; tick < 400; ++tick) {
      for (const shown& v : variables) {
        double& x = value[v.variable];
        const int range = v.high - v.low;
        switch (next(8)) {
          case 0: x += 1; break;
          case 1: x += next(2 * (range / 40) + 1) - range / 40; break;
          case 2: x = v.low + next(range + 1); break;
          case 3: x = v.low + next(range * 8 + 1) / 8.0; break;
          default: break;
        }
        g->vars().set(v.variable, x), whole->vars().set(v.variable, x);
      }
      if (next(20) == 0) g->set_failure(1, !g->failure_active(1)), whole->set_failure(1, g->failure_active(1));
      g->run(1);
      whole->redraw_all(), whole->run(1);
      pixel_box changed = g->take_frame_changes();
      ASSERT_EQ(pixels_differing(g->frame(), whole->frame()), 0u) << "tick " << tick;
      redrawn += !changed.empty();
      in_part += !changed.empty() && !(changed == g->frame().bounds());
    }
    EXPECT_GT(redrawn, 20) << "ticks that drew";
    EXPECT_GT(in_part, redrawn * 3 / 4) << "of " << redrawn << " ticks that drew, those that drew a part of the frame";
  }
}

// A module may write into an element's record after install what changes its picture as the
// host draws it whole: the header's position and image flags (transparency, the flag the host
// draws by), a needle's pivot, a slider's scale. For every element of the built modules but
// their readouts' strings (readouts_test has those), each such change shows at the next tick as
// the gauge's picture drawn whole shows it, and so does every tick after it while the element's
// variables move it; written back, the record shows the picture of before again.
TEST(gauge_frames, a_record_written_after_install_shows_at_the_next_tick) {
  constexpr UINT32 every_kind = UINT32(-1);
  struct record_change {
    const char* what;
    UINT32 kind;  // the element type it is written to
    bool moves;   // it moves the picture and no more: an element that draws nothing shows nothing
    void (*change)(ELEMENT_HEADER&);
  };
  const record_change changes[] = {
      {"position", every_kind, true, [](ELEMENT_HEADER& e) { e.position.x += 3, e.position.y += 2; }},
      {"position off the frame", every_kind, true, [](ELEMENT_HEADER& e) { e.position.x -= 4000; }},
      {"transparency bit", every_kind, false, [](ELEMENT_HEADER& e) { e.image_flags ^= IMAGE_USE_TRANSPARENCY; }},
      {"pivot", ELEMENT_TYPE_NEEDLE, true, [](ELEMENT_HEADER& e) { e.offset.x += 4, e.offset.y -= 3; }},
      {"vertical scale", ELEMENT_TYPE_SLIDER, true, [](ELEMENT_HEADER& e) { reinterpret_cast<ELEMENT_SLIDER&>(e).scale_y *= 0.5; }},
  };
  // Each gauge's variables, all set to one value and then to the other, and where a change can
  // not show: its bitmaps all pure black (under the transparency bit nothing of them is drawn,
  // wherever they lie), those with no pure black pixel (drawn the same under either value of
  // the bit), and whether its background lies wholly below its readout's opaque box.
  struct driven {
    const char* name;
    std::vector<UINT32> variables;
    double first, second;
    std::vector<ID> all_black, no_black;
    bool background_hidden = false;
  };
  const driven gauges[] = {
      {"boostdial", {187}, 30 * 1040, 17 * 1040, {}, {}},
      {"levrack", {128, 163, 129, 164, 130, 165}, 9000, 13500, {0x1000}, {0x2000}},
      {"lampbtn", {104}, 1, 0, {0x1000}, {}},  // its lamp lit: 0x2003 shows
      {"litesw", {10}, 1, 0, {0x1000}, {}},
      {"hdgread", {81}, 123, 45, {}, {}, true},
      {"tachread", {429}, 2400, 800, {}, {}},
  };
  auto record_bytes = [](UINT32 type) -> size_t {
    switch (type) {
      case ELEMENT_TYPE_STATIC_IMAGE: return sizeof(ELEMENT_STATIC_IMAGE);
      case ELEMENT_TYPE_NEEDLE: return sizeof(ELEMENT_NEEDLE);
      case ELEMENT_TYPE_SLIDER: return sizeof(ELEMENT_SLIDER);
      case ELEMENT_TYPE_ICON: return sizeof(ELEMENT_ICON);
      default: return 0;
    }
  };
  std::set<UINT32> kinds_changed;
  for (const driven& d : gauges) {
    SCOPED_TRACE(d.name);
    ASSERT_TRUE(module_built(d.name));
    auto g = gauge::load(std::string(d.name) + ".gau");
    auto set = [&](double v) {
      for (UINT32 id : d.variables) g->vars().set(id, v);
    };
    auto drawn_whole = [&] {
      g->redraw_all(), g->draw();
      return g->frame();
    };
    // Ticks until every element shows its variables, each the picture drawn whole.
    auto ticks_to = [&](double v, const char* when) {
      set(v);
      int tick = 0;
      do {
        g->run(1);
        const canvas drawn = g->frame();
        ASSERT_EQ(pixels_differing(drawn, drawn_whole()), 0u) << when << ", tick " << tick;
      } while (!g->settled() && ++tick < 100);
    };
    ELEMENT_HEADER* background = g->header()->element_list[0];
    std::vector<ELEMENT_HEADER*> elements{background};
    for (ELEMENT_HEADER** c = background->child_list; c && *c; ++c) elements.push_back(*c);
    for (ELEMENT_HEADER* e : elements) {
      const size_t bytes = record_bytes(e->element_type);
      if (!bytes) continue;  // a string
      for (const record_change& c : changes) {
        if (c.kind != every_kind && c.kind != e->element_type) continue;
        SCOPED_TRACE(std::string(c.what) + " of the " + element_type_name(e->element_type) + " " +
                     std::to_string(e->resource_id));
        kinds_changed.insert(e->element_type);
        ticks_to(d.first, "before the change");
        const canvas before = g->frame();
        const std::vector<BYTE> installed(reinterpret_cast<BYTE*>(e), reinterpret_cast<BYTE*>(e) + bytes);
        c.change(*e);
        g->run(1);
        const canvas drawn = g->frame(), whole = drawn_whole();
        auto among = [&](const std::vector<ID>& ids) { return std::find(ids.begin(), ids.end(), e->resource_id) != ids.end(); };
        const bool shows = !(e == background && d.background_hidden) && !among(c.moves ? d.all_black : d.no_black);
        EXPECT_EQ(pixels_differing(whole, before) != 0, shows) << "the change shows in the picture drawn whole";
        EXPECT_EQ(pixels_differing(drawn, whole), 0u) << "the tick after the change";
        ticks_to(d.second, "then the other values");
        ticks_to(d.first, "then the first values again");
        std::copy(installed.begin(), installed.end(), reinterpret_cast<BYTE*>(e));
        g->run(1);
        EXPECT_EQ(pixels_differing(g->frame(), before), 0u) << "the record written back";
      }
    }
  }
  EXPECT_EQ(kinds_changed, (std::set<UINT32>{ELEMENT_TYPE_STATIC_IMAGE, ELEMENT_TYPE_NEEDLE, ELEMENT_TYPE_SLIDER,
                                              ELEMENT_TYPE_ICON}));
}

// A partly transparent pixel drawn over an opaque one is mixed in whole numbers: the pixel
// blend gives, for every colour and alpha over a range of colours under it.
TEST(drawing, over_an_opaque_pixel_is_what_blend_gives) {
  canvas over(256, 254);  // colour x (each channel its own), alpha y + 1
  for (int y = 0; y < over.height(); ++y)
    for (int x = 0; x < over.width(); ++x) over.at(x, y) = {uint8_t(x), uint8_t(255 - x), uint8_t(x * 7), uint8_t(y + 1)};
  for (int under : {0, 1, 2, 63, 127, 128, 129, 200, 253, 254, 255}) {
    SCOPED_TRACE("under " + std::to_string(under));
    rgba u{uint8_t(under), uint8_t(255 - under), uint8_t(under * 5), 255};
    canvas drawn(over.width(), over.height(), u), blended(over.width(), over.height(), u);
    drawn.draw(over, 0, 0);
    for (int y = 0; y < over.height(); ++y)
      for (int x = 0; x < over.width(); ++x) blended.blend(x, y, over.at(x, y));
    ASSERT_EQ(pixels_differing(drawn, blended), 0u);
  }
}

// A gauge drawn alone that leaves most of itself transparent looks as it is meant to only over a
// panel's background: render notes it after the picture, for the quadrant (its slots are the
// panel's) and the lamp, dark (all of it is) or lit (its button is); not for the dial (its
// corners only) or the heading readout (its text box fills it).
TEST(drawn_alone, render_notes_a_gauge_whose_look_needs_the_panels_background) {
  files f;
  struct note_case {
    std::string command;
    std::string note;  // "" for none
  };
  const note_case cases[] = {
      {"render levrack.gau", "note: levrack leaves 86% of its 277 x 150 pixels transparent: its look depends on the panel "
                             "background under it, which a gauge drawn alone does not have (panelhost panel draws it in its window)\r\n"},
      {"render lampbtn.gau", "note: lampbtn leaves 100% of its 34 x 20 pixels transparent: "},
      {"render lampbtn.gau --var indicator_lamp=on", "note: lampbtn leaves 96% of its 34 x 20 pixels transparent: "},
      {"render boostdial.gau", ""},
      {"render hdgread.gau", ""},
  };
  for (const note_case& c : cases) {
    SCOPED_TRACE(c.command);
    in_process::result r = in_process::run(split(c.command + " -o " + f.dir() + "/alone.png", ' '));
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.note.empty()) EXPECT_EQ(r.out.find("note: "), std::string::npos) << r.out;
    else EXPECT_THAT(r.out, HasSubstr(c.note));
  }
}

}  // namespace
