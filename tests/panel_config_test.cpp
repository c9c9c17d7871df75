// Panel configurations against the built modules: what a window asks for and cannot have is a
// warning naming the file, the line and what is done instead (strict, the error); what a good one
// places where, what it skips, and how it is read: gauge lines as aircraft files write them,
// repeats, code pages, the windows it has.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "panel/panel.h"
#include "util/text.h"

#include "in_process.h"
#include "panel_support.h"
#include "test_support.h"

using namespace panelhost;
using namespace panel_tests;
using testing::HasSubstr;

namespace {

// A configuration's first window loaded, modules looked for in the test's folder and then in
// the built ones': its warnings, or with `strict` (no warning report) its error.
struct loaded_window {
  std::vector<std::string> warnings;  // whole lines, problem and consequence
  std::string error;                  // strict: the first warning's problem
};

// Each call writes panel.cfg anew in f's folder, so one test can load the same text twice, once
// lenient and once strict. The panel is only constructed, not run, so what is collected here is
// what reading the layout and building the panel report.
loaded_window load_window(const files& f, const std::string& config, bool strict = false) {
  loaded_window out;
  try {
    // An empty window name asks for the file's first window. f's folder stands before ".", so a
    // module file a test writes there is looked for ahead of the built ones.
    window_layout w = read_layout(f.write("panel.cfg", config), {f.dir(), "."}).window("");
    panel::warning_report report;
    // Strict leaves `report` an empty function. With nobody to hand a warning to, the panel throws
    // the problem as a host_error, which the catch below stores.
    if (!strict) report = [&](const layout_warning& w) { out.warnings.push_back(w.text()); };
    panel p(w, {}, panel::host_errors::end, report);
  } catch (const host_error& e) {
    out.error = e.what();
  }
  return out;
}

const std::string window = "[Window00]\nsize_mm=300,200\n";

struct layout_case {
  const char* name;
  std::string config;  // what is wrong comes on line 4
  // Only a part of the message, looked for as a substring, so a case can leave out folders or
  // wording it does not care about.
  const char* problem;
  // Must be the words that follow "; " directly in the warning, since the test searches for the
  // two together.
  const char* consequence;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// layout_case. Failures then show the case's name and not the bytes of the struct.
void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

// An empty fixture: it only ties the parameter type to the test below and to the list of cases.
class layout_warnings : public testing::TestWithParam<layout_case> {};

// What a window asks for and cannot have is one warning naming the file, the line, what is wrong
// and what is done instead, and the rest is loaded; strict, the problem is the error.
TEST_P(layout_warnings, name_the_line_what_is_wrong_and_what_is_done) {
  // The cases that place boostdial load ./boostdial.gau from the working directory. Without that
  // file they would warn of an unknown module and hide the fault they are about.
  ASSERT_TRUE(module_built("boostdial"));
  files f;
  // A folder with a module's file name, for the case module_is_a_folder. Like junk.gau below, for
  // not_a_module, it is made for each case, though one case uses it.
  std::filesystem::create_directory(f.dir() + "/folder.gau");
  f.write("junk.gau", "not a module");
  const std::string prefix = "panel.cfg:4: ";
  loaded_window lenient = load_window(f, GetParam().config);
  EXPECT_EQ(lenient.error, "");
  ASSERT_FALSE(lenient.warnings.empty());
  const std::string& first = lenient.warnings.front();
  EXPECT_THAT(first, HasSubstr(prefix));
  EXPECT_THAT(first, HasSubstr(GetParam().problem));
  EXPECT_THAT(first, HasSubstr(std::string("; ") + GetParam().consequence));
  std::string error = load_window(f, GetParam().config, true).error;
  EXPECT_THAT(error, HasSubstr(prefix));
  EXPECT_THAT(error, HasSubstr(GetParam().problem));
  // The warning is the problem, then "; " and the consequence, so the strict error has to be its
  // exact beginning. That holds the two modes to the same wording, beyond the parts named in the
  // case.
  EXPECT_EQ(first.substr(0, error.size()), error);
  EXPECT_THAT(error, testing::Not(HasSubstr(GetParam().consequence)));
}

std::string gauge_line(const std::string& value) { return window + "// line 3\ngauge00=" + value + "\n"; }
// Names gauge00, the key gauge_line writes. A case with its fault in another gauge, such as
// module_twice, spells out its own consequence.
const char* gauge_left_out = "gauge00 is left out of the panel";
const char* no_bitmap = "[Window00] is drawn without it";

INSTANTIATE_TEST_SUITE_P(
    panel_cfg, layout_warnings,
    testing::Values(
        layout_case{"parent_folder", gauge_line("../boostdial!boostdial, 0, 0"),
                    "gauge00 (../boostdial!boostdial): module name \"../boostdial\" is refused", gauge_left_out},
        layout_case{"dots_inside", gauge_line("gauges..boostdial!boostdial, 0, 0"), "is refused", gauge_left_out},
        layout_case{"parent_inside", gauge_line("sub\\..\\..\\boostdial!boostdial, 0, 0"), "is refused", gauge_left_out},
        layout_case{"empty_part", gauge_line("sub\\\\boostdial!boostdial, 0, 0"), "is refused", gauge_left_out},
        layout_case{"dot_part", gauge_line("./boostdial!boostdial, 0, 0"), "is refused", gauge_left_out},
        layout_case{"rooted", gauge_line("/boostdial!boostdial, 0, 0"), "is refused", gauge_left_out},
        layout_case{"rooted_backslash", gauge_line("\\boostdial!boostdial, 0, 0"), "is refused", gauge_left_out},
        layout_case{"drive", gauge_line("C:boostdial!boostdial, 0, 0"), "module name \"C:boostdial\" is refused", gauge_left_out},
        layout_case{"drive_path", gauge_line("C:\\gauges\\boostdial!boostdial, 0, 0"), "is refused", gauge_left_out},
        layout_case{"unc", gauge_line("\\\\server\\share\\boostdial!boostdial, 0, 0"), "is refused", gauge_left_out},
        layout_case{"device", gauge_line("NUL!boostdial, 0, 0"), "module name \"NUL\" is refused", gauge_left_out},
        layout_case{"device_in_folder", gauge_line("sub\\com1.x!boostdial, 0, 0"), "is refused", gauge_left_out},
        layout_case{"unknown_module", gauge_line("nosuch!nosuch, 0, 0"),
                    "unknown module \"nosuch\": expected nosuch.gau in the gauge folders (", gauge_left_out},
        layout_case{"unknown_in_folder", gauge_line("vendor\\lights/nosuch!lamp, 0, 0"),
                    "gauge00 (vendor\\lights/nosuch!lamp): unknown module \"vendor\\lights/nosuch\": expected "
                    "vendor/lights/nosuch.gau in the gauge folders (", gauge_left_out},
        layout_case{"module_is_a_folder", gauge_line("folder!folder, 0, 0"), "folder.gau is a folder, not a module file", gauge_left_out},
        layout_case{"not_a_module", gauge_line("junk!junk, 0, 0"), "gauge00 (junk!junk): ", gauge_left_out},
        layout_case{"unknown_gauge", gauge_line("boostdial!dial, 0, 0"),
                    "gauge00 (boostdial!dial): ./boostdial.gau: holds no gauge named \"dial\" (it holds: boostdial)", gauge_left_out},
        layout_case{"no_gauge_name", gauge_line("boostdial!, 0, 0"), "expected a gauge name after \"boostdial!\"", gauge_left_out},
        layout_case{"too_few", gauge_line("boostdial!boostdial, 10"), "expected module!gauge, x, y[, width[, height]]", gauge_left_out},
        layout_case{"x_not_whole", gauge_line("boostdial!boostdial, 1.5, 0"), "gauge00 x: expected a whole number", gauge_left_out},
        layout_case{"y_empty", gauge_line("boostdial!boostdial, 0, "), "gauge00 y: expected a whole number", gauge_left_out},
        layout_case{"x_after_comment", gauge_line("boostdial!boostdial ; 0, 0"), "expected module!gauge, x, y", gauge_left_out},
        layout_case{"width_zero", gauge_line("boostdial!boostdial, 0, 0, 0"), "width: expected a whole number from 1", gauge_left_out},
        layout_case{"height_negative", gauge_line("boostdial!boostdial, 0, 0, 10, -3"), "height: expected a whole number from 1", gauge_left_out},
        layout_case{"x_huge", gauge_line("boostdial!boostdial, 99999999999, 0"), "x: expected a whole number", gauge_left_out},
        layout_case{"twice_the_key", window + "gauge00=boostdial, 0, 0\nGAUGE00=hdgread, 0, 0\n",
                    "gauge00 is given again (first at line 3)", "the first is kept"},
        layout_case{"module_twice", window + "gauge00=boostdial, 0, 0\ngauge01=boostdial!boostdial, 200, 0, , , FO\n",
                    "gauge01 (boostdial!boostdial): ./boostdial.gau is placed already at line 3 (gauge00)",
                    "gauge01 is left out of the panel"},
        layout_case{"outside", gauge_line("boostdial!boostdial, 9000, 9000"),
                    "gauge00 (boostdial!boostdial) at 9000,9000, 108 x 108, lies outside [Window00] (300 x 200)",
                    "it is drawn nowhere"},
        layout_case{"outside_above", gauge_line("boostdial!boostdial, 0, -108"), "lies outside [Window00]", "it is drawn nowhere"},
        layout_case{"section_twice", window + "\n[window00]\ngauge00=boostdial, 0, 0\n",
                    "[Window00] appears again (first at line 1)", "the second is ignored whole"},
        layout_case{"size_twice", "[Window00]\nsize_mm=300,200\n\nsize_mm=10,10\n", "size_mm is given again (first at line 2)",
                    "the first is kept"},
        layout_case{"size_not_numbers", "[Window00]\n\n//\nsize_mm=300,tall\n", "size_mm height: expected a whole number",
                    "the size is taken from the gauges"},
        layout_case{"width_without_bitmap", "[Window00]\n\n//\nsize_mm=300\n",
                    "[Window00]: size_mm gives a width alone, and no background bitmap gives the height",
                    "it is 300 x 480, as no gauge is placed"},
        layout_case{"no_size", "\n\n\n[Window00]\ngauge00=boostdial, 20, 10\n",
                    "[Window00]: neither size_mm=W,H nor a background bitmap gives its size",
                    "its size is taken from its gauges: 128 x 118"},
        layout_case{"colour_not_three", window + "\nbackground_color=10,20\n", "background_color: expected R,G,B, got \"10,20\"",
                    "the window has no colour of its own"},
        layout_case{"colour_too_bright", window + "\nbackground_color=10,20,256\n",
                    "background_color: expected a whole number from 0 to 255, got \"256\"", "the window has no colour of its own"},
        layout_case{"bitmap_outside", "[Window00]\nsize_mm=300,200\n\nfile=..\\panel.bmp\n",
                    "background bitmap \"..\\panel.bmp\" is refused", no_bitmap},
        layout_case{"bitmap_missing", "[Window00]\nsize_mm=300,200\n\nfile=none.bmp\n", "none.bmp does not exist", no_bitmap},
        layout_case{"bitmap_broken", "[Window00]\nsize_mm=300,200\n\nfile=panel.cfg\n", "panel.cfg is not a BMP bitmap", no_bitmap},
        layout_case{"not_a_key", window + "\nthis line has no equals sign\n", "expected key=value, got \"this line has no equals sign\"",
                    "the line is ignored"},
        layout_case{"section_not_closed", window + "\n[Window01\n", "expected key=value, got \"[Window01\"", "the line is ignored"}),
    [](const auto& info) { return std::string(info.param.name); });

// One file mixes a UTF-8 mark, CRLF line ends, comments, and sections and keys in odd case. The
// gauge line under [Window Titles] is malformed on purpose: it must be passed over, not read as a
// gauge of the window after it.
TEST(layout, reads_places_sizes_and_skips_what_it_does_not_use) {
  ASSERT_TRUE(module_built("tachread"));
  files f;
  // Twice as wide as high, so that size_mm=400 alone has one right answer: 400 * 100 / 200 = 200.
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
  // The first folder does not exist. The search has to go on to ".", which is why the files
  // expected below begin with "./".
  panel_layout l = read_layout(path, {"no such folder", "."});
  // Two, as [Window Titles] is no window although its name begins like one.
  ASSERT_EQ(l.windows.size(), 2u);
  // The section is written [WINDOW00]: windows are found without regard to case.
  const window_layout& w = l.window("window00");
  EXPECT_EQ(w.width, 400);
  EXPECT_EQ(w.height, 200);
  // The layout keeps the bitmap at its own 200 x 100, although the window is 400 x 200. Stretching
  // belongs to drawing.
  EXPECT_EQ(w.background.width(), 200);
  EXPECT_EQ(w.background.at(5, 5), (rgba{20, 90, 160, 255}));
  EXPECT_EQ(l.window("Window01").height, 60);

  panel p(w);
  struct expected {
    const char* gauge;
    const char* file;
    PIXBOX box;
  };
  // In the order of the gauge lines, which is also the order of p.gauges(). The last row shows
  // that two sizes given are taken as they are, with no regard to the gauge's aspect.
  const expected places[] = {
      {"tachread", "./tachread.gau", {10, -5, 72, 65}},   // its own size
      {"hdgread", "./hdgread.gau", {100, 20, 120, 60}},   // 60 x 30 to a width of 120: its aspect
      {"litesw", "./litesw.gau", {0, 0, 80, 30}},         // as given
  };
  // Fatal on purpose: the loop indexes p.gauges() by the rows of `places`, so a shorter list must
  // end the test here.
  ASSERT_EQ(p.gauges().size(), std::size(places));
  for (size_t i = 0; i < std::size(places); ++i) {
    const panel::placed& g = p.gauges()[i];
    SCOPED_TRACE(places[i].gauge);
    EXPECT_EQ(g.g->name(), places[i].gauge);
    EXPECT_EQ(g.where.file, places[i].file);
    EXPECT_EQ(g.where.line, int(8 + i));
    // The boxes go into vectors, which compare as a whole and print all four numbers when they
    // differ.
    EXPECT_EQ((std::vector{g.box.x, g.box.y, g.box.width, g.box.height}),
              (std::vector{places[i].box.x, places[i].box.y, places[i].box.width, places[i].box.height}));
  }
  EXPECT_THROW(l.window("Window02"), host_error);
}

// Gauge lines as aircraft files write them: empty size fields (the gauge's own size, or its
// aspect from the one given), sixth and later fields kept, ";" comments after values, module
// names with folders (either slash); lines that end in CR alone; the window filled with its
// background colour.
TEST(layout, reads_gauge_lines_as_aircraft_files_write_them) {
  ASSERT_TRUE(module_built("litesw"));
  files f;
  std::filesystem::create_directories(f.dir() + "/vendor/lights");
  // The copy has another file name than the gauge it holds. "sw!litesw" therefore shows that the
  // module is found by its file and the gauge by the name inside it.
  std::filesystem::copy_file("litesw.gau", f.dir() + "/vendor/lights/sw.gau");
  const char* lines[] = {
      "[Window Titles]",
      "Window00=Engines; left side  // the title keeps its \";\"",
      "[Window00]",
      "size_mm=400,300 ; the design size",
      "background_color=10,20,30 ; dark grey",
      "gauge00=boostdial!boostdial, 10, 20, , , CP",
      "gauge01=vendor\\lights/sw!litesw, 200, 20, 80,,FO, second",
      "gauge02=tachread, 100, 100, , 130 ; the height alone",
      "gauge03=hdgread!hdgread, 300, 250 // the heading",
  };
  std::string config;
  // CR alone ends each line. A reader that broke lines only at LF would see a single line here,
  // and the numbers below would be wrong.
  for (const char* l : lines) config += std::string(l) + "\r";
  window_layout w = read_layout(f.write("panel.cfg", config), {f.dir(), "."}).window("Window00");
  EXPECT_EQ(w.title, "Engines; left side");
  // A trailing comment left on a value, as in size_mm or background_color, would make it a bad
  // number and show up here.
  EXPECT_TRUE(w.warnings.empty());
  panel p(w);
  struct expected {
    const char* key;
    int line;
    std::string file;
    PIXBOX box;
    std::vector<std::string> extra;
  };
  const expected places[] = {
      {"gauge00", 6, "./boostdial.gau", {10, 20, 108, 108}, {"CP"}},
      {"gauge01", 7, f.dir() + "/vendor/lights/sw.gau", {200, 20, 80, 122}, {"FO", "second"}},  // 40 x 61 to a width of 80
      {"gauge02", 8, "./tachread.gau", {100, 100, 144, 130}, {}},                               // 72 x 65 to a height of 130
      {"gauge03", 9, "./hdgread.gau", {300, 250, 60, 30}, {}},
  };
  ASSERT_EQ(p.gauges().size(), std::size(places));
  for (size_t i = 0; i < std::size(places); ++i) {
    const panel::placed& g = p.gauges()[i];
    SCOPED_TRACE(places[i].key);
    EXPECT_EQ(g.where.key, places[i].key);
    EXPECT_EQ(g.where.line, places[i].line);
    EXPECT_EQ(g.where.file, places[i].file);
    // Fields from the sixth on are kept in order and trimmed. The empty width and height before
    // them still count as fields, otherwise "CP" would be taken for a size.
    EXPECT_EQ(g.where.extra, places[i].extra);
    EXPECT_EQ((std::vector{g.box.x, g.box.y, g.box.width, g.box.height}),
              (std::vector{places[i].box.x, places[i].box.y, places[i].box.width, places[i].box.height}));
  }
  p.run(1);
  // Scale 2 doubles the 400 x 300 window to 800 x 600.
  const canvas& c = p.picture(2);
  ASSERT_EQ(c.width(), 800);
  // Two opposite corners and a point above gauge01, whose box starts at y = 20 * 2 = 40. No gauge
  // covers the three, so the background colour must show through.
  for (PIXPOINT at : {PIXPOINT{0, 0}, PIXPOINT{799, 599}, PIXPOINT{500, 5}})
    EXPECT_EQ(c.at(at.x, at.y), (rgba{10, 20, 30, 255})) << at.x << "," << at.y;
}

// A key or a section given again keeps its first; the window asked for alone is read, so what is
// wrong in another makes no warning; a background colour lies under the bitmap's transparent
// pixels.
TEST(layout, keeps_the_first_of_a_repeat_and_reads_the_window_asked_for_alone) {
  ASSERT_TRUE(module_built("boostdial"));
  files f;
  f.bitmap("back.bmp", 4, 2, {0, 0, 0, 255});  // pure black: transparent
  std::string path = f.write("panel.cfg",
                             "[Window00]\n"
                             "size_mm=300,200\n"
                             "size_mm=10,10\n"
                             "gauge00=boostdial, 0, 0\n"
                             "gauge00=hdgread, 0, 0\n"
                             "[Window01]\n"
                             "file=nothere.bmp\n"
                             "size_mm=wide\n"
                             "gauge00=nosuch, 0, 0\n"
                             "gauge01=../boostdial, x, y\n"
                             "this is not a line of the format\n"
                             "[Window00]\n"
                             "gauge01=tachread, 0, 0\n"
                             "[Window02]\n"
                             "file=back.bmp\n"
                             "background_color=200,100,50\n");
  // Reading the file succeeds despite [Window01]: its faults come out only when that window is
  // asked for.
  panel_layout l = read_layout(path, {"."});
  ASSERT_EQ(l.windows.size(), 3u);
  window_layout first = l.window("");
  EXPECT_EQ(first.name, "Window00");
  EXPECT_EQ(first.width, 300);
  // The gauge01 under the repeated [Window00] is not merged into the first section, so one gauge
  // remains.
  ASSERT_EQ(first.gauges.size(), 1u);
  EXPECT_EQ(first.gauges[0].module, "boostdial");
  ASSERT_EQ(first.warnings.size(), 3u);
  EXPECT_THAT(first.warnings[0].text(), HasSubstr("panel.cfg:3: size_mm is given again (first at line 2)"));
  EXPECT_THAT(first.warnings[1].text(), HasSubstr("panel.cfg:5: gauge00 is given again (first at line 4)"));
  EXPECT_THAT(first.warnings[2].text(), HasSubstr("panel.cfg:12: [Window00] appears again (first at line 1)"));

  window_layout coloured = l.window("WINDOW02");
  EXPECT_TRUE(coloured.warnings.empty());
  // No size_mm is given, so the window takes the bitmap's own 4 x 2. Its black pixels count as
  // transparent, and the last one, at 3,1, shows the background colour.
  EXPECT_EQ(coloured.width, 4);
  EXPECT_EQ(coloured.background.at(3, 1), (rgba{200, 100, 50, 255}));

  window_layout broken = l.window("Window01");
  EXPECT_EQ(broken.warnings.size(), 3u);  // the bitmap, size_mm, the line without "="
  // Gauges that cannot be placed stay in the list with the reason in left_out, and are not counted
  // among the layout's warnings above.
  ASSERT_EQ(broken.gauges.size(), 2u);
  EXPECT_THAT(broken.gauges[0].left_out, HasSubstr("unknown module \"nosuch\""));
  // The name "../boostdial" would be refused as well, but the reason given is the bad x: the
  // fields are checked before the module name.
  EXPECT_THAT(broken.gauges[1].left_out, HasSubstr("gauge01 x: expected a whole number"));
}

// A file that is not UTF-8 is read in the code page asked for (here Windows-1252): its titles,
// names and file names, found on disk by that reading; its messages in UTF-8.
TEST(layout, reads_a_file_in_a_windows_code_page) {
  ASSERT_TRUE(module_built("hdgread"));
  files f;
  f.bitmap("e.bmp", 300, 200, {40, 50, 60, 255});
  // Written under a plain name and then renamed through file_path, because files::write hands the
  // name to ofstream as a narrow string, which Windows does not read as UTF-8. The literal is
  // split after \xA9 because a hex escape would go on and swallow the "c" of "cran".
  std::filesystem::rename(f.dir() + "/e.bmp", file_path(f.dir() + "/\xC3\xA9" "cran.bmp"));  // "écran.bmp"
  // In Windows-1252 each accented letter is one byte: \xE9 is U+00E9, in UTF-8 the two bytes
  // \xC3\xA9. A lone \xE9 followed by "c" is not valid UTF-8, so the code page has to be used.
  std::string path = f.write("panel.cfg",
                             "[Window Titles]\r\n"
                             "Window00=\xC9" "cran principal \xA9 2004\r\n"
                             "[Window00]\r\n"
                             "file=\xE9" "cran.bmp\r\n"
                             "gauge00=hdgread, 10, 10\r\n"
                             "gauge01=jauge_\xE9" "tal\xE9" "e, 10, 10\r\n");
  panel_layout l = read_layout(path, {"."}, 1252);
  EXPECT_EQ(l.codepage, 1252u);
  window_layout w = l.window("");
  EXPECT_EQ(w.title, "\xC3\x89" "cran principal \xC2\xA9 2004");
  EXPECT_EQ(w.background_file, f.dir() + "/\xC3\xA9" "cran.bmp");
  // The file gives no size_mm, so a width of 300 proves that the bitmap was found on disk under
  // its converted name and read.
  EXPECT_EQ(w.width, 300);
  ASSERT_EQ(w.gauges.size(), 2u);
  // Compared whole, not by a part, so a byte left in the code page would fail it.
  EXPECT_EQ(w.gauges[1].left_out,
            "unknown module \"jauge_\xC3\xA9" "tal\xC3\xA9" "e\": expected jauge_\xC3\xA9" "tal\xC3\xA9" "e.gau in the gauge folders "
            "(., " + f.dir() + ")");  // those given, then the configuration's own
  // UTF-8 as it is, with or without its mark, whatever the code page.
  EXPECT_EQ(parse_layout("[Window00]\nsize_mm=1,1\n", path, {"."}, 1252).codepage, 0u);
  // Codepage 0 means the text was taken as UTF-8, even though 1252 was offered.
  EXPECT_EQ(parse_layout("\xEF\xBB\xBF[Window00]\nsize_mm=1,1\n", path, {"."}, 1252).codepage, 0u);
  // The length 6 is needed because the text holds NUL bytes: a string made from the literal alone
  // would end at the first. The bytes are the little-endian mark \xFF\xFE, then "[" and "W" in two
  // bytes each.
  EXPECT_THAT(message_of([&] { parse_layout(std::string("\xFF\xFE[\0W\0", 6), path, {"."}); }),
              HasSubstr("panel.cfg: is UTF-16 text"));
}

// The configuration's own folder is searched after the gauge folders given: an aircraft's own
// gauges are found there, and one of the same name in a folder given comes first.
TEST(layout, finds_modules_in_the_configurations_folder_after_those_given) {
  ASSERT_TRUE(module_built("litesw"));
  files f;
  std::filesystem::copy_file("litesw.gau", f.dir() + "/own.gau");
  // A decoy: hdgread under the file name tachread.gau. Both folders now have a tachread.gau, and
  // the path kept in the layout tells which one was chosen.
  std::filesystem::copy_file("hdgread.gau", f.dir() + "/tachread.gau");
  window_layout w = read_layout(f.write("panel.cfg", "[Window00]\nsize_mm=1,1\ngauge00=own!litesw, 0, 0\n"
                                                     "gauge01=tachread, 0, 0\n"), {"."}).window("");
  EXPECT_EQ(w.gauges[0].file, f.dir() + "/own.gau");
  EXPECT_EQ(w.gauges[1].file, "./tachread.gau");
}

// Which windows a file has, and what it says of those it does not draw.
TEST(layout, names_the_windows_it_has_and_those_it_does_not_draw) {
  files f;
  // [VCockpit01] stands twice but is to be named once, the names keep the file's own spelling, and
  // [Views] is not mentioned. The layout is refused while reading, as there is no 2D window to ask
  // for.
  std::string path = f.write("panel.cfg", "[VCockpit01]\nsize_mm=1,1\n[Views]\n[VCOCKPIT02]\n[VCockpit01]\n");
  EXPECT_THAT(message_of([&] { read_layout(path, {"."}); }),
              HasSubstr("panel.cfg: has no [WindowNN] section: it has virtual cockpit sections ([VCockpit01], "
                        "[VCOCKPIT02]), and panelhost draws 2D windows ([WindowNN]) only"));
  // parse_layout takes the text given here, not the file at `path`, which still holds the text
  // above; the path serves for the messages. With 2D windows present the cockpit section is no
  // error until it is asked for.
  panel_layout l = parse_layout("[Window00]\nsize_mm=1,1\n[VCockpit01]\n[Window02]\nsize_mm=1,1\n", path, {"."});
  EXPECT_THAT(message_of([&] { l.window("Window05"); }), HasSubstr("panel.cfg: no window [Window05] (it has: Window00, Window02)"));
  // Asked for in lower case, answered in the file's spelling, and told apart from a window that
  // does not exist.
  EXPECT_THAT(message_of([&] { l.window("vcockpit01"); }),
              HasSubstr("panel.cfg: [VCockpit01] is a virtual cockpit, which panelhost does not draw (its 2D windows: "
                        "Window00, Window02)"));
  EXPECT_EQ(l.window("window02").name, "Window02");
}

// The notes at the end of a file of tests/configs (its README says what they are).
struct config_notes {
  // What one window must give: the keys of its placed gauges in order, and a pattern for each
  // warning named. `count` is set when there are more warnings than the notes spell out.
  struct window {
    std::string name;
    std::vector<std::string> placed, warnings;
    int count = -1;  // -1: as many as listed
  };
  // 0 when the file notes none; the test then passes no --codepage.
  unsigned codepage = 0;
  // Not empty for a file that must be refused as a whole; its windows are then not looked at.
  std::string error;
  std::vector<window> windows;
};

// Goes over the lines twice: the code page has to be known before the other notes can be turned
// into UTF-8, wherever its own note stands.
config_notes read_notes(const std::string& bytes) {
  config_notes n;
  std::vector<std::string> lines;
  // Splitting at LF and then at CR covers files with LF, CRLF or CR alone. Empty pieces this may
  // leave do no harm, since a note has to begin with "; test ".
  for (const std::string& part : split(bytes, '\n'))
    for (const std::string& line : split(part, '\r')) lines.push_back(line);
  for (const std::string& line : lines)
    if (line.rfind("; test codepage: ", 0) == 0) n.codepage = unsigned(std::stoul(line.substr(17)));
  // A copy of each line, as the conversion below replaces it and `lines` stays as read.
  for (std::string line : lines) {
    if (line.rfind("; test ", 0) != 0) continue;
    if (n.codepage) {
      unsigned used;
      line = from_code_page(line, n.codepage, used);
    }
    // "; test " is 7 characters long. In "; test window: Window00" the first colon is at 13, so
    // the key is the 13 - 7 = 6 characters "window". Only the first colon divides, so a warning's
    // text can hold more of them.
    std::string key = line.substr(7, line.find(':') - 7), value = trim(line.substr(line.find(':') + 1));
    // The notes placed, warning and warnings belong to the latest window note, so one must come
    // before them: back() needs a list that is not empty. An empty "placed:" gives an empty list,
    // not a list of one empty key. Other keys, such as codepage, are passed over.
    if (key == "error") n.error = value;
    else if (key == "window") n.windows.push_back({value});
    else if (key == "placed") n.windows.back().placed = value.empty() ? std::vector<std::string>{} : split(value, ' ');
    else if (key == "warning") n.windows.back().warnings.push_back(value);
    else if (key == "warnings") n.windows.back().count = std::stoi(value);
  }
  return n;
}

// An aircraft's panel folder around `config`, as the files of tests/configs expect it.
void aircraft_folder(const files& f) {
  namespace fs = std::filesystem;
  // copy_file fails when the target exists, so the folder must be new for each call.
  for (const gauge_size& g : our_gauges) fs::copy_file(std::string(g.name) + ".gau", f.dir() + "/" + g.name + ".gau");
  fs::create_directories(f.dir() + "/vendor/lights");
  fs::create_directories(f.dir() + "/vendor/lamps");
  // Copied under other names, for configurations that ask for modules by folder and file name.
  fs::copy_file("litesw.gau", f.dir() + "/vendor/lights/switch.gau");
  fs::copy_file("lampbtn.gau", f.dir() + "/vendor/lamps/button.gau");
  const std::string background = SOURCE_DIR "/panels/twin/background.bmp";
  // The same picture is stored under a plain and an accented name; the second goes through
  // file_path, as its name is UTF-8.
  fs::copy_file(background, f.dir() + "/panelgauges_background.bmp");
  fs::copy_file(background, file_path(f.dir() + "/\xC3\xA9" "cran.bmp"));
  // Cut after 60 bytes: it begins like a bitmap and then breaks off, unlike a file that is no
  // bitmap at all.
  f.write("broken.bmp", file_bytes(background).substr(0, 60));
}

// The lines of a run's error output that are warnings, without "panelhost: warning: ".
std::vector<std::string> warnings_of(const in_process::result& r) {
  std::vector<std::string> out;
  const std::string prefix = "panelhost: warning: ";
  // The prefix has to stand at the start of a line; other error output is dropped. The rest is
  // kept whole so that two runs can be compared for equality.
  for (const std::string& line : split(r.err, '\n'))
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

// The keys of the gauges placed, from the transcript's lines ("  gauge00  ./boostdial.gau at ...").
std::vector<std::string> placed_of(const in_process::result& r) {
  std::vector<std::string> keys;
  // Gauge lines are indented by two spaces. Those marked ": left out" are no placements and are
  // skipped; the first word of the rest is the key, in the transcript's order.
  for (const std::string& line : split(r.out, '\n'))
    if (line.rfind("  gauge", 0) == 0 && line.find(": left out") == std::string::npos) keys.push_back(split(trim(line), ' ')[0]);
  return keys;
}

// panel --list's lines, by window and gauge key: "found, ./boostdial.gau", "missing: why".
std::map<std::string, std::map<std::string, std::string>> listing_of(const in_process::result& r) {
  std::map<std::string, std::map<std::string, std::string>> windows;
  std::string window;
  for (const std::string& line : split(r.out, '\n')) {
    // A line with a section name sets the window for the gauge lines after it, until the next such
    // line.
    if (line.rfind("[", 0) == 0) window = line.substr(1, line.find(']') - 1);
    if (line.rfind("  gauge", 0) != 0) continue;
    std::string key = split(trim(line), ' ')[0];
    // The state follows the first ": " after " at ", so a colon earlier in the line cannot be
    // taken for it. If neither is found, npos + 2 wraps to 1 and the entry is the line itself,
    // which begins with no known state, so the comparison fails without an exception.
    size_t state = line.find(": ", line.find(" at "));
    windows[window][key] = line.substr(state + 2);
  }
  return windows;
}

void expect_as_noted(const config_notes::window& w, const std::vector<std::string>& warnings) {
  // Without a count the number of warnings must equal the notes exactly, so an unexpected one
  // fails even when each note finds its match.
  EXPECT_EQ(int(warnings.size()), w.count >= 0 ? w.count : int(w.warnings.size())) << join(warnings, "\n");
  // A note's parts around " ... " are in the warning in their order.
  auto matches = [](const std::string& warning, const std::string& note) {
    size_t from = 0;
    // The 5 is the length of " ... ". For the note "a ... b" the first part ends at 1, the next
    // starts at 1 + 5 = 6 and ends at the note's end, 7; the next start, 12, lies past it and ends
    // the loop.
    for (size_t start = 0, end; start <= note.size(); start = end + 5) {
      end = std::min(note.find(" ... ", start), note.size());
      from = warning.find(note.substr(start, end - start), from);
      if (from == std::string::npos) return false;
    }
    return true;
  };
  // Moves forward only: notes must match in the order of the warnings, with unmatched warnings
  // allowed between them, and one warning cannot serve two notes. After a miss `at` is past the
  // end, so the notes that follow fail too.
  size_t at = 0;
  for (const std::string& expected : w.warnings) {
    while (at < warnings.size() && !matches(warnings[at], expected)) ++at;
    EXPECT_LT(at, warnings.size()) << "no warning (in order) with: " << expected << "\n" << join(warnings, "\n");
    ++at;
  }
}

// Each file of tests/configs through panel, panel --strict, panel --list and scenario, in an
// aircraft's panel folder: the gauges placed and the warnings its notes say, the same warnings
// from scenario, the first of them the error with --strict; a file refused with its one line.
TEST(config_corpus, each_file_reads_as_its_notes_say) {
  ASSERT_TRUE(module_built("levrack"));
  int windows = 0;
  // The order of the files is not specified, which does not matter here: each gets its own folder,
  // removed at the end of its pass, also when the pass ends by `continue`.
  for (const auto& entry : std::filesystem::directory_iterator(SOURCE_DIR "/tests/configs")) {
    if (entry.path().extension() != ".cfg") continue;
    SCOPED_TRACE(entry.path().filename().string());
    files f;
    aircraft_folder(f);
    const std::string bytes = file_bytes(entry.path().string());
    // Written byte for byte under its own name, so line ends and code page reach the program as
    // they are in the file, and messages name the same file.
    const std::string config = f.write(entry.path().filename().string(), bytes);
    config_notes notes = read_notes(bytes);
    std::vector<std::string> read{config};
    if (notes.codepage) read.insert(read.end(), {"--codepage", std::to_string(notes.codepage)});
    // Puts the configuration and its code page after the first word, so `words` must not be empty:
    // {"panel", "--list"} becomes panel, the file, --codepage 1252, --list. CRs are removed from
    // both outputs so that lines compare alike on each platform.
    auto run = [&](std::vector<std::string> words) {
      words.insert(words.begin() + 1, read.begin(), read.end());
      in_process::result r = in_process::run(words);
      std::erase(r.out, '\r'), std::erase(r.err, '\r');
      return r;
    };
    // Compared whole: a refused file gives this one line and nothing else. It has no window to
    // draw, so the rest is skipped.
    if (!notes.error.empty()) {
      in_process::result r = run({"panel"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "panelhost: " + config + ": " + notes.error + "\n");
      continue;
    }
    // Run once, without --window: the listing covers the whole file and serves each window below.
    in_process::result listed = run({"panel", "--list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    auto listing = listing_of(listed);
    // One scenario for every window, whatever gauges it holds. It sets a variable that a window's
    // gauges may not read, and the warnings about that are taken out again below.
    std::string scenario = f.write("s.scn", "0 ramp manifold_pressure=30inHg over 3\n1 click 40,200\n2 hover 50,50\n3 frame end\n");
    for (const config_notes::window& w : notes.windows) {
      SCOPED_TRACE(w.name);
      ++windows;
      EXPECT_THAT(listed.out, HasSubstr("[" + w.name + "]"));
      in_process::result drawn = run({"panel", "--window", w.name, "--ticks", "3", "-o", f.dir() + "/" + w.name + ".png"});
      EXPECT_EQ(drawn.status, 0) << drawn.err;
      std::vector<std::string> warnings = warnings_of(drawn);
      expect_as_noted(w, warnings);
      EXPECT_EQ(placed_of(drawn), w.placed) << drawn.out;
      // --list marks the gauges placed found, and those left out missing, with the reason.
      for (const std::string& key : w.placed) EXPECT_THAT(listing[w.name][key], testing::StartsWith("found, ")) << key;
      for (const std::string& warning : warnings)
        if (size_t at = warning.find(" is left out of the panel"); at != std::string::npos) {
          // Cuts the key from between the last "; " and " is left out". In "x; gauge00 is left out
          // of the panel" these are at 1 and 10, so the key starts at 3 and is 10 - 1 - 2 = 7
          // characters long.
          std::string key = warning.substr(warning.rfind("; ", at) + 2, at - warning.rfind("; ", at) - 2);
          EXPECT_THAT(listing[w.name][key], testing::AnyOf(testing::StartsWith("missing: "), testing::StartsWith("left out: ")))
              << key;
        }
      in_process::result strict = run({"panel", "--window", w.name, "--strict", "-o", f.dir() + "/strict.png"});
      // Strict must change nothing for a window without warnings, and stop at the first problem
      // for one that has some.
      if (warnings.empty()) {
        EXPECT_EQ(strict.status, 0) << strict.err;
      } else {
        EXPECT_EQ(strict.status, 1);
        // Takes off "panelhost: " and the line end. The warnings have lost their own prefix
        // already, so both texts start with the configuration's path, and the error must be the
        // beginning of the first warning.
        const std::string error = trim(strict.err).substr(std::strlen("panelhost: "));
        EXPECT_EQ(warnings[0].substr(0, error.size()), error) << strict.err;
      }
      in_process::result ran = run({"scenario", scenario, "--window", w.name, "-o", f.dir() + "/run-" + w.name});
      EXPECT_EQ(ran.status, 0) << ran.err;
      std::vector<std::string> about_the_config = warnings_of(ran);
      // Warnings about the scenario start with its path, those about the panel with the
      // configuration's; only the latter are compared.
      std::erase_if(about_the_config, [&](const std::string& w) { return w.rfind(scenario, 0) == 0; });  // unread variables
      // Equal in number, order and wording: both commands must report a configuration in the same
      // way.
      EXPECT_EQ(about_the_config, warnings);
    }
  }
  // Guards against passing on nothing: with an empty folder, or notes that are no longer
  // recognised, the loops above would check no window at all.
  EXPECT_GE(windows, 20);
}

}  // namespace
