// Panel configurations against the built modules: the errors of a configuration name the file,
// the line and what was expected; what a good one places where, and what it skips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "panel/layout.h"
#include "panel/panel.h"

#include "panel_support.h"
#include "test_support.h"

using namespace panelhost;
using namespace panel_tests;
using testing::HasSubstr;

namespace {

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

}  // namespace
