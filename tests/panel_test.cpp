// Panel windows and scenarios against the built modules: the panel configuration's errors, where
// the composed picture puts each gauge and how the mouse finds it, and scenarios whose drags,
// clicks and ramps reach the right gauges, variables and log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <zlib.h>

#include "host/gauge.h"
#include "panel/panel.h"
#include "panel/scenario.h"
#include "model/model.h"
#include "util/text.h"
#include "test_support.h"

using namespace panelhost;
using testing::HasSubstr;

namespace {

// Files of one test, in a folder of its own in build/test-output (beside the working directory,
// where the modules are), named after the test: CTest runs the tests at the same time.
std::string test_folder() {
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("panel_test_") + t->test_suite_name() + "_" + t->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  std::filesystem::create_directories("../test-output");
  return "../test-output/" + name;
}

class files {
 public:
  files() : dir_(test_folder()) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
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

// Reads the configuration and loads its first window; the error, or "" if there is none.
std::string load_error(const files& f, const std::string& config) {
  try {
    panel p(read_layout(f.write("panel.cfg", config), {"."}).window(""));
    return "";
  } catch (const host_error& e) {
    return e.what();
  }
}

const std::string window = "[Window00]\nsize_mm=300,200\n";

struct layout_case {
  const char* name;
  std::string config;  // the gauge line comes on line 4
  const char* expected;
};

void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

class layout_errors : public testing::TestWithParam<layout_case> {};

TEST_P(layout_errors, name_the_file_the_line_and_what_was_expected) {
  ASSERT_TRUE(module_built("boostdial"));
  files f;
  std::string error = load_error(f, GetParam().config);
  EXPECT_THAT(error, HasSubstr(GetParam().expected));
  // Every case's fault is on line 4 (after the section, size_mm and a comment).
  EXPECT_THAT(error, HasSubstr("panel.cfg:4: "));
}

std::string gauge_line(const std::string& value) { return window + "// line 3\ngauge00=" + value + "\n"; }

INSTANTIATE_TEST_SUITE_P(
    panel_cfg, layout_errors,
    testing::Values(
        layout_case{"parent_folder", gauge_line("../boostdial!boostdial, 0, 0"), "module name \"../boostdial\" is refused"},
        layout_case{"dots_inside", gauge_line("gauges..boostdial!boostdial, 0, 0"), "is refused"},
        layout_case{"slash", gauge_line("sub/boostdial!boostdial, 0, 0"), "module name \"sub/boostdial\" is refused"},
        layout_case{"backslash", gauge_line("sub\\boostdial!boostdial, 0, 0"), "is refused"},
        layout_case{"rooted", gauge_line("/boostdial!boostdial, 0, 0"), "is refused"},
        layout_case{"drive", gauge_line("C:boostdial!boostdial, 0, 0"), "module name \"C:boostdial\" is refused"},
        layout_case{"drive_path", gauge_line("C:\\gauges\\boostdial!boostdial, 0, 0"), "is refused"},
        layout_case{"device", gauge_line("NUL!boostdial, 0, 0"), "module name \"NUL\" is refused"},
        layout_case{"device_with_extension", gauge_line("com1.x!boostdial, 0, 0"), "is refused"},
        layout_case{"unknown_module", gauge_line("nosuch!nosuch, 0, 0"),
                    "unknown module \"nosuch\": expected nosuch.gau in the gauge folders (.)"},
        layout_case{"unknown_gauge", gauge_line("boostdial!dial, 0, 0"),
                    "holds no gauge named \"dial\" (it holds: boostdial)"},
        layout_case{"no_gauge_name", gauge_line("boostdial!, 0, 0"), "expected a gauge name after \"boostdial!\""},
        layout_case{"too_few", gauge_line("boostdial!boostdial, 10"), "expected module!gauge, x, y[, width[, height]]"},
        layout_case{"too_many", gauge_line("boostdial!boostdial, 1, 2, 3, 4, 5"), "expected module!gauge, x, y"},
        layout_case{"x_not_whole", gauge_line("boostdial!boostdial, 1.5, 0"), "x: expected a whole number"},
        layout_case{"y_empty", gauge_line("boostdial!boostdial, 0, "), "y: expected a whole number"},
        layout_case{"width_zero", gauge_line("boostdial!boostdial, 0, 0, 0"), "width: expected a whole number from 1"},
        layout_case{"height_negative", gauge_line("boostdial!boostdial, 0, 0, 10, -3"), "height: expected a whole number from 1"},
        layout_case{"x_huge", gauge_line("boostdial!boostdial, 99999999999, 0"), "x: expected a whole number"},
        layout_case{"twice_the_key", window + "gauge00=boostdial, 0, 0\nGAUGE00=hdgread, 0, 0\n",
                    "gauge00 appears twice in [Window00] (first at line 3)"},
        layout_case{"module_twice", window + "gauge00=boostdial, 0, 0\ngauge01=boostdial!boostdial, 200, 0\n",
                    "is placed already at line 3"},
        layout_case{"size_not_numbers", "[Window00]\n\n//\nsize_mm=300,tall\n", "size_mm height: expected a whole number"},
        layout_case{"width_without_bitmap", "[Window00]\n\n//\nsize_mm=300\n", "the height comes from a background file="},
        layout_case{"no_size", "\n\n\n[Window00]\ngauge00=boostdial, 0, 0\n",
                    "[Window00]: expected size_mm=W,H or a background file="},
        layout_case{"bitmap_outside", "[Window00]\nsize_mm=300,200\n\nfile=..\\panel.bmp\n",
                    "background bitmap \"..\\panel.bmp\" is refused"},
        layout_case{"bitmap_missing", "[Window00]\nsize_mm=300,200\n\nfile=none.bmp\n", "none.bmp does not exist"},
        layout_case{"not_a_key", window + "\nthis line has no equals sign\n", "expected key=value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(layout, reads_places_sizes_and_skips_what_it_does_not_use) {
  ASSERT_TRUE(module_built("tachread"));
  files f;
  f.bitmap("back.bmp", 200, 100, {20, 90, 160, 255});
  std::string path = f.write("panel.cfg",
                             "\xEF\xBB\xBF; a panel\r\n"
                             "[Window Titles]\r\n"
                             "gauge00=ignored!ignored, x\r\n"
                             "[WINDOW00]\r\n"
                             "FILE = back.bmp\r\n"
                             "Size_MM=400   // the height from the bitmap: 200\r\n"
                             "position=7\r\n"
                             "gauge00=tachread!tachread, 10, -5\r\n"
                             "gauge01=hdgread, 100, 20, 120\r\n"
                             "gauge02=litesw!litesw, 0, 0, 80, 30\r\n"
                             "[Window01]\r\n"
                             "size_mm=50,60\r\n");
  panel_layout l = read_layout(path, {"no such folder", "."});
  ASSERT_EQ(l.windows.size(), 2u);
  const window_layout& w = l.window("window00");
  EXPECT_EQ(w.width, 400);
  EXPECT_EQ(w.height, 200);
  EXPECT_EQ(w.background.width(), 200);
  EXPECT_EQ(w.background.at(5, 5), (rgba{20, 90, 160, 255}));
  EXPECT_EQ(l.window("Window01").height, 60);

  panel p(w);
  struct expected {
    const char* gauge;
    const char* file;
    PIXBOX box;
  };
  const expected places[] = {
      {"tachread", "./tachread.gau", {10, -5, 72, 65}},   // its own size
      {"hdgread", "./hdgread.gau", {100, 20, 120, 60}},   // 60 x 30 to a width of 120: its aspect
      {"litesw", "./litesw.gau", {0, 0, 80, 30}},         // as given
  };
  ASSERT_EQ(p.gauges().size(), std::size(places));
  for (size_t i = 0; i < std::size(places); ++i) {
    const panel::placed& g = p.gauges()[i];
    SCOPED_TRACE(places[i].gauge);
    EXPECT_EQ(g.g->name(), places[i].gauge);
    EXPECT_EQ(g.where.file, places[i].file);
    EXPECT_EQ(g.where.line, int(8 + i));
    EXPECT_EQ((std::vector{g.box.x, g.box.y, g.box.width, g.box.height}),
              (std::vector{places[i].box.x, places[i].box.y, places[i].box.width, places[i].box.height}));
  }
  EXPECT_THROW(l.window("Window02"), host_error);
}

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

// A host error in a call into a gauge (here its install hands over a bitmap the host refuses):
// panel and scenario end with it; a window (host_errors::stop_gauge) stops that gauge alone, as a
// fault would, reports it once with the line they warn with, and goes on with the rest.
TEST(panel_stops, a_host_error_ends_the_command_or_stops_the_gauge_alone) {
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
  try {
    panel ends(w);
    ADD_FAILURE() << "the panel loaded";
  } catch (const host_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("install: element_list_install: bitmap 0x2000 has 24 bits per pixel"));
  }
  std::vector<std::string> reports;
  panel p(w, [&](const panel::placed& g, const module_stopped& e) { reports.push_back(left_out(g, e)); },
          panel::host_errors::stop_gauge);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], HasSubstr("24 bits per pixel; gauge bitmaps are 8 bits a pixel, uncompressed, with a palette of at most 256 colours, "
                                    "pure black transparent (scripts/convert-picture makes one from a PNG or any BMP); the "
                                    "gauge is stopped; gauge00 is left out of the panel"));
  EXPECT_TRUE(p.gauges()[0].g->stopped());
  EXPECT_EQ(p.stopped_by(), stop_cause::fault);
  p.run(3);
  EXPECT_EQ(reports.size(), 1u);  // not called, not reported again
  EXPECT_FALSE(p.gauges()[1].g->stopped());
  EXPECT_EQ(p.at({10, 10}).gauge, nullptr);
  EXPECT_EQ(p.at({210, 30}).gauge, &p.gauges()[1]);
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

// The sample panel's six gauges over a background, levrack overlapping litesw, tachread drawn
// smaller than its frame (72 x 65: shrunk at scale 1, stretched at scale 2, neither by a whole
// factor), and a scenario that moves some of them at a time, rests, and moves others.
const char* const six_gauges =
    "[Window00]\nfile=back.bmp\nsize_mm=400,340\n"
    "gauge00=boostdial!boostdial, 24, 30, 108, 108\ngauge01=tachread!tachread, 180, 52, 50, 45\n"
    "gauge02=hdgread!hdgread, 308, 69, 60, 30\ngauge03=litesw!litesw, 90, 184, 40, 61\n"
    "gauge04=levrack!levrack, 100, 174, 277, 150\ngauge05=lampbtn!lampbtn, 37, 286, 34, 20\n";
const char* const moving =
    "0 set manifold_pressure=12inHg engine_speed=780 heading=90\n"
    "1 ramp manifold_pressure=28inHg over 6\n"
    "2 drag levrack:48,136 levrack:48,22 over 5\n"
    "9 ramp heading=135 engine_speed=2350 over 4\n"
    "10 click litesw:20,40\n"
    "11 click lampbtn:17,10\n"
    "16 ramp manifold_pressure=20inHg heading=80 over 3\n";

// What a picture is: the background stretched to the window, then each running gauge's frame
// scaled to its place, in line order; composed here from nothing.
canvas composed_whole(panel& p, int scale) {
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

size_t pixels_differing(const canvas& a, const canvas& b) {
  if (a.width() != b.width() || a.height() != b.height()) return SIZE_MAX;
  size_t n = 0;
  for (size_t i = 0; i < a.pixels().size(); ++i) n += !(a.pixels()[i] == b.pixels()[i]);
  return n;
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
      ASSERT_EQ(pixels_differing(fast, canvas::scaled_in_doubles(picture, w, h)), 0u);
      for (const rgba& p : fast.pixels()) partly += p.a > 0 && p.a < 255;
      // A box of the picture turned upside down, scaled again there.
      canvas changed = picture;
      pixel_box box{picture.width() / 4, picture.height() / 3, picture.width() * 3 / 4, picture.height() * 2 / 3};
      for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) changed.at(x, y) = picture.at(x, picture.height() - 1 - y);
      canvas::rescale(changed, fast, box);
      EXPECT_EQ(pixels_differing(fast, canvas::scaled_in_doubles(changed, w, h)), 0u);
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
