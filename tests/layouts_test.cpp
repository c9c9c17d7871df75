// Our gauges built under other record layouts the gauge format allows (build/test-modules/layouts,
// tests/CMakeLists.txt): where a kind's records fit one layout alone the host reads them under it,
// says so, and draws and sends what ours does; where they fit several it refuses, naming the
// --layout values that read them, and draws them as ours under the one pinned.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/gauge.h"
#include "json_text.h"
#include "test_support.h"
#include "util/process.h"

namespace {

using panelhost::gauge;
using panelhost::key_event;
using panelhost::rgba;
using panelhost::mouse_action;
using testing::HasSubstr;

const std::string layouts = "../test-modules/layouts/";

// A gauge's frame after its variables are set and it has run long enough for its needle to settle.
struct drawn {
  std::vector<rgba> pixels;
  std::vector<key_event> sent;
};

void set_shown(gauge& g) {
  auto& v = g.vars();
  v.set(187, 31 * 1040), v.set(81, 237), v.set(429, 2350), v.set(5, 2);
  for (UINT32 lever : {128, 163, 129, 164, 130, 165}) v.set(lever, 1000 + lever * 70);
}

drawn run_and_drag(gauge& g) {
  set_shown(g);
  g.run(60);
  // A drag down the quadrant's first column and back: the events its mouse functions send.
  g.mouse(mouse_action::left_press, {48, 80});
  for (int y : {100, 140, 20, -40, 80}) g.mouse(mouse_action::left_move, {48, y});
  g.mouse(mouse_action::left_release, {48, 80});
  g.run(5);
  return {g.frame().pixels(), g.sent()};
}

std::vector<std::pair<UINT32, UINT32>> events_of(const std::vector<key_event>& sent) {
  std::vector<std::pair<UINT32, UINT32>> out;
  for (const key_event& e : sent) out.push_back({e.event, e.value});
  return out;
}

struct other_layout {
  const char* gauge;
  const char* file;  // in build/test-modules/layouts
  const char* read_under;  // the warning names it
  const char* ours_reads;  // and why our layout does not fit
};

// Each reads under the one layout it fits, with one warning, and draws and sends what ours does.
TEST(layouts, a_module_under_another_layout_it_alone_fits_is_read_so_with_a_warning) {
  const other_layout cases[] = {
      {"boostdial", "boostdial_needle3", "needle_words_after_callback=3", "the needle at 0x2100: calibration table has 0 entries"},
      // The quadrant's scales aligned to 8 bytes: under ours no knob names a variable.
      {"levrack", "levrack_align8", "slider_scale_alignment=8", "neither axis names a variable with a nonzero scale"},
      {"hdgread", "hdgread_gap", "string_words_after_variables=1", "not the panel system's; it must be NULL in the module"},
  };
  for (const other_layout& c : cases) {
    SCOPED_TRACE(c.gauge);
    ASSERT_TRUE(module_built(layouts + c.file)) << layouts << c.file;
    auto theirs = gauge::load(layouts + c.file + ".gau"), ours = gauge::load(std::string(c.gauge) + ".gau");
    EXPECT_TRUE(ours->load_warnings().empty());
    ASSERT_EQ(theirs->load_warnings().size(), 1u);
    const std::string warning = theirs->load_warnings()[0];
    EXPECT_THAT(warning, HasSubstr("do not fit our layout"));
    EXPECT_THAT(warning, HasSubstr(c.ours_reads));
    EXPECT_THAT(warning, HasSubstr(std::string("fit one other alone: read under ") + c.read_under));
    drawn a = run_and_drag(*theirs), b = run_and_drag(*ours);
    EXPECT_TRUE(a.pixels == b.pixels) << "the picture differs from ours";
    EXPECT_EQ(events_of(a.sent), events_of(b.sent));
  }
}

// The engine speed readout with a word after its character set reads under ours (its maximum then
// the drawing flags) and under others: it cannot be told, so it is not drawn, and the line names
// the ways to read it; pinned, it draws as ours.
TEST(layouts, records_that_fit_several_layouts_are_refused_and_read_as_pinned) {
  const std::string file = layouts + "tachread_gap.gau";
  auto g = gauge::load(file);
  const std::string refusal = g->record_reading().refusal;
  EXPECT_THAT(refusal, HasSubstr("its string element records fit "));
  EXPECT_THAT(refusal, HasSubstr("cannot be told apart: "));
  EXPECT_THAT(refusal, HasSubstr("our layout or "));
  EXPECT_THAT(refusal, HasSubstr("--layout string_words_after_charset=1"));
  try {
    g->install();
    ADD_FAILURE() << "installed";
  } catch (const panelhost::host_error& e) {
    EXPECT_EQ(std::string(e.what()), refusal);
  }
  panelhost::set_record_layout_pins({{STRING_WORDS_AFTER_CHARSET, 1}});
  auto pinned = gauge::load(file);
  panelhost::set_record_layout_pins({});
  EXPECT_TRUE(pinned->record_reading().refusal.empty());
  EXPECT_TRUE(pinned->load_warnings().empty()) << "read as asked";
  auto ours = gauge::load("tachread.gau");
  EXPECT_TRUE(run_and_drag(*pinned).pixels == run_and_drag(*ours).pixels);
}

panelhost::process_result panelhost_run(const std::string& arguments) {
  panelhost::process_result r = panelhost::run_process("../panelhost.exe " + arguments, 120000);
  std::erase(r.out, '\r'), std::erase(r.err, '\r');
  return r;
}

// The program: the warning, the refusal and --layout, as a user meets them; inspect shows what fits
// and what was read; validate passes the modules that fit one layout, and says which.
TEST(layouts, commands_warn_refuse_and_take_layout) {
  struct run_case {
    std::string args;
    DWORD status;
    std::string out, err;
  };
  const std::string folder = std::filesystem::absolute("layouts-test").string();
  std::filesystem::create_directories(folder);
  const run_case cases[] = {
      {"render " + layouts + "levrack_align8.gau -o " + folder + "/levrack.png", 0, "wrote ",
       "warning: " + layouts + "levrack_align8.gau: gauge \"levrack\": its slider records do not fit our layout (the slider at 0x"},
      {"render " + layouts + "levrack_align8.gau -o " + folder + "/levrack.png", 0, "",
       "read under slider_scale_alignment=8 (--layout slider_scale_alignment=8 pins it)\n"},
      {"render " + layouts + "tachread_gap.gau -o " + folder + "/tachread.png", 1, "",
       "cannot be told apart: our layout or "},
      {"render " + layouts + "tachread_gap.gau --layout string_words_after_charset=1 -o " + folder + "/tachread.png", 0,
       "wrote ", ""},
      {"render tachread.gau --layout string_words_after_charset=2", 2, "", "--layout string_words_after_charset: expected 0 or 1, got \"2\""},
      {"render tachread.gau --layout needle_trailing_words=1", 2, "", "no layout choice \"needle_trailing_words\" moves a field"},
      {"validate " + layouts + "boostdial_needle3.gau " + layouts + "levrack_align8.gau " + layouts + "hdgread_gap.gau", 0,
       "its needle records read under needle_words_after_callback=3, the one layout they fit", ""},
      {"validate " + layouts + "tachread_gap.gau", 1, "\n  FAIL  records      " + layouts + "tachread_gap.gau: gauge \"tachread\": its string", ""},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.args);
    panelhost::process_result r = panelhost_run(c.args);
    EXPECT_EQ(r.exit_code, c.status) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.out));
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
  // The dial read under its layout: the calibration there, and what fit.
  panelhost::process_result r = panelhost_run("inspect " + layouts + "boostdial_needle3.gau --json");
  ASSERT_EQ(r.exit_code, 0u) << r.err;
  nlohmann::ordered_json doc = parse_json(r.out);
  const auto& kind = doc["layout_choices"]["kinds"][0];
  EXPECT_EQ(kind["records"], "needle");
  EXPECT_EQ(kind["fit"], nlohmann::ordered_json::array({"needle_words_after_callback=3"}));
  EXPECT_EQ(kind["read"], "needle_words_after_callback=3");
  EXPECT_THAT(kind["ours_does_not_fit"].get<std::string>(), HasSubstr("calibration table has 0 entries"));
  EXPECT_EQ(doc["gauge"]["elements"][0]["children"][0]["calibration_count"], 7);
  for (const auto& choice : doc["layout_choices"]["choices"])
    if (choice["name"] == "needle_words_after_callback") EXPECT_EQ(choice["read"], 3);
}

}  // namespace
