// Scenarios against the built modules: drags, clicks, hovers and ramps that reach the right
// gauges, variables and log; the frames, stills and animation they write; the errors of a
// scenario, which name its line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <zlib.h>

#include "model/model.h"
#include "panel/panel.h"
#include "panel/scenario.h"

#include "in_process.h"
#include "panel_support.h"
#include "test_support.h"

using namespace panelhost;
using namespace panel_tests;
using testing::HasSubstr;

namespace {

// A panel of the quadrant and the light switch, with no background: transparent but for what
// the gauges draw.
const char* const lever_panel =
    "[Window00]\nsize_mm=400,200\ngauge00=levrack!levrack, 20, 30\ngauge01=litesw!litesw, 320, 40\n";

// The window row of a column's first drawn pixel from the top, inside the quadrant's box.
int top_drawn_row(const canvas& c, int x) {
  for (int y = 30; y < 180; ++y)
    if (c.at(x, y).a) return y;
  return -1;
}

TEST(scenario, drags_the_lever_under_the_pointer_and_logs_what_was_sent) {
  ASSERT_TRUE(module_built("levrack"));
  files f;
  panel p(read_layout(f.write("panel.cfg", lever_panel), {"."}).window(""));
  // The right throttle's column is x 75 to 103 of the quadrant, at window x 95 to 123. Rows 75
  // down to 0 command 8192 to 16384.
  scenario s = parse_scenario(
      "0 set 128=0 163=0 10=0\n"
      "1 hover 106,130          # window point: the quadrant's 86,100\n"
      "2 drag 106,105 106,30 over 5\n"
      "10 click litesw:20,30\n"
      "11 hover 10,10\n"
      "12 end\n",
      "test.scn");
  scenario_result r = run_scenario(p, s, {});

  struct logged {
    int tick;
    std::string gauge;
    UINT32 event, value;
    bool operator==(const logged&) const = default;
  };
  std::vector<logged> log;
  for (const sent_event& e : r.events) log.push_back({e.tick, e.gauge, e.event, e.value});
  const std::vector<logged> expected = {
      {2, "levrack", 0x1011D, 8192},   // pressed at row 75
      {3, "levrack", 0x1011D, 9830},   // row 60: 90 x 16384 / 150, truncated
      {4, "levrack", 0x1011D, 11468},  // row 45
      {5, "levrack", 0x1011D, 13107},  // row 30
      {6, "levrack", 0x1011D, 14745},  // row 15
      {7, "levrack", 0x1011D, 16384},  // row 0, then released
      {10, "litesw", 0x100D6, 0},
  };
  EXPECT_EQ(log, expected) << testing::PrintToString(r.events.size());

  EXPECT_EQ(p.vars().get(163), 16384);
  EXPECT_EQ(p.vars().get(128), 0);
  EXPECT_EQ(p.vars().get(10), 1);
  // The right throttle's knob went to the top (its top row on the quadrant's row 2); the left
  // one stayed at the bottom (row 118).
  canvas picture = p.picture();
  EXPECT_EQ(top_drawn_row(picture, 20 + 86), 30 + 2);
  EXPECT_EQ(top_drawn_row(picture, 20 + 49), 30 + 118);

  ASSERT_EQ(r.hovers.size(), 2u);
  EXPECT_EQ(r.hovers[0].gauge, "levrack");
  EXPECT_EQ((std::vector{r.hovers[0].point.x, r.hovers[0].point.y}), (std::vector{86, 100}));
  EXPECT_EQ(r.hovers[0].cursor, CURSOR_HAND);
  EXPECT_EQ(r.hovers[0].help_id, 0xA019u);
  EXPECT_EQ(model().tooltip(0xA019)->text, "Throttle levers");
  EXPECT_EQ(r.hovers[1].gauge, "");  // nothing at 10,10
}

// While the button is down the gauge pressed keeps the mouse, even past its edge.
TEST(scenario, a_drag_beyond_the_gauge_stays_with_it) {
  ASSERT_TRUE(module_built("levrack"));
  files f;
  panel p(read_layout(f.write("panel.cfg", lever_panel), {"."}).window(""));
  scenario_result r = run_scenario(p, parse_scenario("0 press levrack:50,75\n1 move 70,190\n2 move 330,0\n3 release\n", "t"), {});
  ASSERT_EQ(r.events.size(), 3u);
  // Window row 190 is the quadrant's row 160 (below it: negative, bounded by the model); window
  // row 0 is its row -30 (above it: 16384). The pointer crossed the switch: it got nothing.
  EXPECT_EQ(SINT32(r.events[1].value), (150 - 160) * 16384 / 150);
  EXPECT_EQ(r.events[2].value, 16384u);
  for (const sent_event& e : r.events) EXPECT_EQ(e.event, 0x1011Cu);
}

TEST(scenario, ramps_and_sets_change_variables_on_their_ticks) {
  ASSERT_TRUE(module_built("levrack"));
  files f;
  panel p(read_layout(f.write("panel.cfg", lever_panel), {"."}).window(""));
  struct ramp_case {
    const char* text;
    double expected;  // variable 187 after the last tick
  };
  const ramp_case cases[] = {
      {"0 set 187=100\n0 ramp 187=500 over 4\n0 end\n", 100},  // the ramp starts after its tick
      {"0 set 187=100\n0 ramp 187=500 over 4\n1 end\n", 200},
      {"0 set 187=100\n0 ramp 187=500 over 4\n3 end\n", 400},
      {"0 set 187=100\n0 ramp 187=500 over 4\n9 end\n", 500},
      {"0 set 187=100\n0 ramp 187=500 over 4\n2 set 187=7\n9 end\n", 7},         // a set ends the ramp
      {"0 set 187=100\n0 ramp 187=500 over 4\n2 ramp 187=0 over 3\n3 end\n", 200},  // from 300
  };
  for (const ramp_case& c : cases) {
    SCOPED_TRACE(c.text);
    run_scenario(p, parse_scenario(c.text, "t"), {});
    EXPECT_DOUBLE_EQ(p.vars().get(187), c.expected);
  }
}

// Without an end line a scenario runs until its last ramp or drag is done: a frame at every
// tick to the ramp's last, the variable at the ramp's goal; the drag's release sent at its end.
TEST(scenario, without_an_end_runs_to_the_end_of_its_last_ramp_or_drag) {
  ASSERT_TRUE(module_built("levrack"));
  files f;
  panel p(read_layout(f.write("panel.cfg", lever_panel), {"."}).window(""));
  scenario_result r = run_scenario(p, parse_scenario("0 frames every 1\n0 set 128=100\n1 ramp 128=500 over 4\n", "t"),
                                   {f.dir(), 1, true});
  EXPECT_EQ(r.files.size(), 6u + 1) << "frames of ticks 0 to 5, and the log";
  EXPECT_EQ(std::filesystem::path(r.files[5]).filename(), "frame-00005.png");
  EXPECT_DOUBLE_EQ(p.vars().get(128), 500);

  r = run_scenario(p, parse_scenario("0 set 163=0\n1 drag 106,105 106,30 over 5\n", "t"), {});
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.back().tick, 6);
  EXPECT_EQ(r.events.back().value, 16384u);
  EXPECT_EQ(p.vars().get(163), 16384);
}

TEST(scenario, writes_frames_stills_and_the_log) {
  ASSERT_TRUE(module_built("levrack"));
  files f;
  panel p(read_layout(f.write("panel.cfg", lever_panel), {"."}).window(""));
  scenario s = parse_scenario("1 frames every 2\n2 click litesw:1,1\n3 frame still\n5 frames off\n6 end\n", "t");
  scenario_result r = run_scenario(p, s, {f.dir(), 2, true});
  std::vector<std::string> names;
  for (const std::string& file : r.files) names.push_back(std::filesystem::path(file).filename().string());
  // Frames from tick 1 every 2 ticks, the still before the frame of its tick; "frames off"
  // comes before tick 5's pictures.
  EXPECT_EQ(names, (std::vector<std::string>{"frame-00001.png", "still.png", "frame-00003.png", "events.log"}));
  for (const std::string& file : r.files) EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
  std::ifstream log(f.dir() + "/events.log");
  std::string header, line;
  std::getline(log, header), std::getline(log, line);
  EXPECT_EQ(line, "2 litesw 0x100D6 panel_lights_toggle 0");
}

// scenario --animation: one file, "panelhost-frames 1 W H", then per frame "frame X Y W H" and
// the rectangle's pixels, the smallest one holding every pixel that differs from the frame
// before (the whole picture first, one pixel when nothing differs). Put back together, the
// frames are the pictures of their ticks.
TEST(scenario, animation_frames_are_the_rectangles_that_changed) {
  ASSERT_TRUE(module_built("levrack"));
  files f;
  f.bitmap("back.bmp", 100, 85, {60, 64, 70, 255});
  panel p(read_layout(f.write("panel.cfg", six_gauges), {"."}).window(""));
  std::vector<canvas> pictures;  // after each round
  scenario_options o{f.dir(), 2};
  o.animation = f.dir() + "/frames";
  o.before_round = [&](variables&) { pictures.push_back(p.picture(2)); };
  run_scenario(p, parse_scenario(std::string("0 frames every 1\n") + moving + "60 end\n", "t"), o);
  pictures.push_back(p.picture(2));
  pictures.erase(pictures.begin());  // the one before the first round

  std::ifstream in(o.animation, std::ios::binary);
  std::string header;
  std::getline(in, header);
  ASSERT_EQ(header, "panelhost-frames 1 800 680");
  canvas shown(800, 680);
  size_t frames = 0, unchanged = 0;
  std::string line;
  while (std::getline(in, line)) {
    SCOPED_TRACE("frame " + std::to_string(frames) + ": " + line);
    ASSERT_LT(frames, pictures.size());
    int x, y, w, h;
    ASSERT_EQ(std::sscanf(line.c_str(), "frame %d %d %d %d", &x, &y, &w, &h), 4);
    ASSERT_TRUE(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 800 && y + h <= 680);
    canvas before = shown;
    for (int row = y; row < y + h; ++row) in.read(reinterpret_cast<char*>(shown.row(row) + x), std::streamsize(w) * 4);
    ASSERT_TRUE(in.good());
    const canvas& picture = pictures[frames];
    EXPECT_EQ(pixels_differing(shown, picture), 0u);
    if (frames == 0) {
      EXPECT_EQ(std::vector({x, y, w, h}), std::vector({0, 0, 800, 680}));
    } else if (pixels_differing(before, picture) == 0) {
      ++unchanged;
      EXPECT_EQ(w * h, 1);
    } else {  // each edge of the rectangle holds a pixel that changed
      auto differs = [&](int px, int py) { return !(before.at(px, py) == picture.at(px, py)); };
      bool top = false, bottom = false, left = false, right = false;
      for (int px = x; px < x + w; ++px) top |= differs(px, y), bottom |= differs(px, y + h - 1);
      for (int py = y; py < y + h; ++py) left |= differs(x, py), right |= differs(x + w - 1, py);
      EXPECT_TRUE(top && bottom && left && right);
    }
    ++frames;
  }
  EXPECT_EQ(frames, pictures.size());
  EXPECT_GT(unchanged, 0u);  // the needles come to rest at the end
  EXPECT_LT(unchanged, frames - 10);
  std::printf("%zu frames, %zu of them unchanged\n", frames, unchanged);
}

// A PNG as canvas::write_png writes it (8-bit RGBA, one IDAT, rows unfiltered or "Up").
canvas read_our_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string png{std::istreambuf_iterator<char>(in), {}}, packed;
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 | uint32_t(uint8_t(png[at + 2])) << 8 |
           uint8_t(png[at + 3]);
  };
  int width = 0, height = 0;
  for (size_t at = 8; at + 8 <= png.size(); at += 12 + u32(at)) {
    std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") width = int(u32(at + 8)), height = int(u32(at + 12));
    if (type == "IDAT") packed += png.substr(at + 8, u32(at));
  }
  canvas c(width, height);
  size_t stride = size_t(width) * 4;
  std::vector<unsigned char> rows((stride + 1) * height);
  uLongf size = uLongf(rows.size());
  if (width == 0 || uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())) != Z_OK)
    return canvas();
  for (int y = 0; y < height; ++y) {
    unsigned char* row = rows.data() + (stride + 1) * y;
    auto* out = reinterpret_cast<unsigned char*>(c.row(y));
    for (size_t i = 0; i < stride; ++i) out[i] = uint8_t(row[1 + i] + (row[0] == 2 && y ? out[i - stride] : 0));
  }
  return c;
}

// With the pointer drawn into them, the animation's frames put back together are the PNG frames
// a run without --animation writes (the panel loaded afresh for each run).
TEST(scenario, animation_frames_with_the_pointer_are_the_png_frames) {
  ASSERT_TRUE(module_built("levrack"));
  files f;
  f.bitmap("back.bmp", 100, 85, {60, 64, 70, 255});
  const std::string text = std::string("0 frames every 1\n0 hover boostdial:50,50\n") + moving +
                           "17 hover 5,5\n18 hover 396,336\n19 hover tachread:10,10\n22 end\n";
  {
    panel p(read_layout(f.write("panel.cfg", six_gauges), {"."}).window(""));
    std::filesystem::create_directories(f.dir() + "/png");
    run_scenario(p, parse_scenario(text, "t"), {f.dir() + "/png", 2, true});
  }
  panel p(read_layout(f.write("panel.cfg", six_gauges), {"."}).window(""));
  scenario_options o{f.dir(), 2, true};
  o.animation = f.dir() + "/frames";
  run_scenario(p, parse_scenario(text, "t"), o);

  std::ifstream in(o.animation, std::ios::binary);
  std::string line;
  std::getline(in, line);
  canvas shown(800, 680);
  int tick = 0;
  for (; std::getline(in, line); ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick) + ": " + line);
    int x, y, w, h;
    ASSERT_EQ(std::sscanf(line.c_str(), "frame %d %d %d %d", &x, &y, &w, &h), 4);
    for (int row = y; row < y + h; ++row) in.read(reinterpret_cast<char*>(shown.row(row) + x), std::streamsize(w) * 4);
    char name[32];
    std::snprintf(name, sizeof name, "/png/frame-%05d.png", tick);
    canvas expected = read_our_png(f.dir() + name);
    ASSERT_EQ(expected.width(), 800);
    EXPECT_EQ(pixels_differing(shown, expected), 0u);
  }
  EXPECT_EQ(tick, 23);
}

struct scenario_error_case {
  const char* text;
  const char* expected;  // the error names line 2 with this
};

// A mouse command aimed at a gauge left out of the panel is skipped with a warning naming its
// line, and so are the moves and the release after a press skipped so; the rest runs, as in a
// panel where the gauge is not.
TEST(scenario, skips_what_is_aimed_at_a_gauge_left_out) {
  ASSERT_TRUE(module_built("litesw"));
  files f;
  std::string config = f.write("panel.cfg", "[Window00]\nsize_mm=400,300\ngauge00=litesw, 0, 0\n"
                                            "gauge01=nosuch!levrack, 100, 0\n");
  std::string scenario = f.write("s.scn",
                                 "1 click levrack:10,10\n"
                                 "2 press levrack:40,75\n"
                                 "3 move 140,10\n"
                                 "4 release\n"
                                 "5 click litesw:20,30\n"
                                 "6 hover levrack:1,1\n");
  in_process::result r = in_process::run({"scenario", config, scenario, "--gauges", ".", "-o", f.dir() + "/out"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (int line : {1, 2, 6})
    EXPECT_THAT(r.err, HasSubstr("panelhost: warning: " + scenario + ":" + std::to_string(line) +
                                 ": skipped: levrack is left out of the panel (" + config + ":4: gauge01)"));
  EXPECT_THAT(r.err, HasSubstr(config + ":4: gauge01 (nosuch!levrack): unknown module \"nosuch\""));
  EXPECT_THAT(r.out, HasSubstr("tick 5 key event 0x100D6 panel_lights_toggle value 0 from litesw"));
  EXPECT_THAT(r.out, HasSubstr("ran ticks 0 to 6: 1 key events"));
  EXPECT_THAT(r.out, testing::Not(HasSubstr("tick 4 release")));  // and no "the left button is not down"
  EXPECT_EQ(file_bytes(f.dir() + "/out/events.log").substr(file_bytes(f.dir() + "/out/events.log").find('\n') + 1),
            "5 litesw 0x100D6 panel_lights_toggle 0\n");
}

TEST(scenario, errors_name_the_line_and_what_was_expected) {
  ASSERT_TRUE(module_built("levrack"));
  files f;
  panel p(read_layout(f.write("panel.cfg", lever_panel), {"."}).window(""));
  const scenario_error_case cases[] = {
      // read
      {"0 set 5=1\n0 jump 1,1\n", "unknown command \"jump\""},
      {"4 set 5=1\n3 set 5=2\n", "tick 3 comes after tick 4: lines go in tick order"},
      {"\n5\n", "expected TICK COMMAND"},
      {"\nset 5=1\n", "tick: expected a whole number from 0 to 100000, got \"set\""},
      {"0 set 5=1\n-1 set 5=1\n", "tick: expected a whole number from 0"},
      {"0 set 5=1\n0 set 5\n", "expected VARIABLE=VALUE, got \"5\""},
      {"0 set 5=1\n0 set 5=fast\n", "expected a number, got \"fast\""},
      {"0 set 5=1\n0 set 5=1e400\n", "expected a finite number after \"=\", got \"1e400\""},
      {"0 set 5=1\n0 set nosuch=1\n", "no token variable named \"nosuch\" in the model"},
      {"0 set 5=1\n0 set 0=1\n", "token variable: expected a whole number from 1 to 2147483647"},
      {"0 set 5=1\n0 ramp throttle_left=30inHg over 2\n", "expected a number, or a number in % such as 100%, got \"30inHg\""},
      {"0 set 5=1\n0 set panel_lights=bright\n", "expected a number, off or on, got \"bright\""},
      {"0 set 5=1\n0 ramp 5=1 in 3\n", "expected ramp VARIABLE=VALUE... over TICKS"},
      {"0 set 5=1\n0 ramp 5=1 over 0\n", "over: expected a whole number from 1"},
      {"0 set 5=1\n0 click 10;20\n", "expected a point X,Y or GAUGE:X,Y"},
      {"0 set 5=1\n0 click :1,2\n", "expected GAUGE:X,Y or X,Y"},
      {"0 set 5=1\n0 drag levrack:1,1 1,1 over 3\n", "drag: expected two window points or two points of the same gauge"},
      {"0 set 5=1\n0 frame ../outside\n", "frame: expected a name of letters, digits, - and _"},
      {"0 set 5=1\n0 frames every\n", "expected frames every TICKS, or frames off"},
      {"0 end\n1 set 5=1\n", "comes after the end (tick 0)"},
      // run
      {"0 press 30,40\n1 press 30,40\n", "press: the left button is down already (since line 1)"},
      {"0 set 5=1\n1 move 30,40\n", "move: the left button is not down"},
      {"0 set 5=1\n1 release\n", "release: the left button is not down"},
      {"0 drag 30,40 30,50 over 5\n2 click 1,1\n", "the left button is held by the drag of line 1 until tick 5"},
      {"0 set 5=1\n0 hover dial:1,1\n", "no gauge \"dial\" in [Window00] (it has: levrack, litesw)"},
      {"0 press levrack:50,50\n1 move litesw:1,1\n", "the left button is held on levrack, not on litesw"},
  };
  for (const scenario_error_case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      run_scenario(p, parse_scenario(c.text, "t.scn"), {});
      ADD_FAILURE() << "no error";
    } catch (const host_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string("t.scn:2: ") + c.expected));
    }
  }
}

}  // namespace
