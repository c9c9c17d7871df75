// An element of a kind this host does not know (tests/damaged_modules.h, unknown_element_kind: a
// copy of levrack whose left throttle knob is of type 9 and carries the right throttle knob as its
// child). The host walks it by its common header: inspect shows the header, "body not known to
// this host" and its child; render and panel leave it undrawn with one warning line and draw its
// child (scenario too); validate passes the module, saying what it did not check.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "damaged_modules.h"
#include "host/gauge.h"
#include "inspect/inspect.h"
#include "test_support.h"
#include "util/process.h"
#include "util/text.h"

namespace {

using json = nlohmann::ordered_json;
using panelhost::gauge;
const std::string panelhost_exe = "../panelhost.exe";

// A copy of its own for each test, so that tests run at once never write a copy another has loaded.
const std::string& fixture() {
  static const std::string file = damaged::damaged_copy_in(
      std::string("unknown-kinds-") + testing::UnitTest::GetInstance()->current_test_info()->name(),
      damaged::unknown_element_kind());
  return file;
}

panelhost::process_result run(const std::string& arguments) {
  panelhost::process_result r = panelhost::run_process(panelhost_exe + " " + arguments, 120000);
  std::erase(r.out, '\r');
  std::erase(r.err, '\r');
  return r;
}

// Where the unknown element lies, as the messages give it.
std::string unknown_at() {
  damaged::module_bytes m("levrack.gau");
  return panelhost::hex(m.rva_of(m.at.children.at(0).offset));
}

std::string warning_text() {
  return fixture() + ": gauge \"levrack\": element at " + unknown_at() +
         " (type 9) is of a kind this host does not know; it is not drawn (its children are)\n";
}

TEST(unknown_kinds, the_tree_is_walked_through_the_unknown_element_by_its_header) {
  auto g = gauge::load(fixture());
  ASSERT_EQ(g->unknown_elements().size(), 1u);
  EXPECT_EQ(g->unknown_elements()[0]->element_type, 9u);
  std::vector<std::pair<UINT32, int>> kinds;  // type and depth, in drawing order
  for (auto [e, depth] : panelhost::element_tree(*g)) kinds.push_back({e->element_type, depth});
  const std::vector<std::pair<UINT32, int>> expected = {{ELEMENT_TYPE_STATIC_IMAGE, 0}, {9, 1}, {ELEMENT_TYPE_SLIDER, 2},
                                                        {ELEMENT_TYPE_SLIDER, 1}, {ELEMENT_TYPE_SLIDER, 1},
                                                        {ELEMENT_TYPE_SLIDER, 1}, {ELEMENT_TYPE_SLIDER, 1}};
  EXPECT_EQ(kinds, expected);
}

// The same picture as levrack's, but for the left throttle knob alone: the right one, the unknown
// element's child, is drawn where it always is.
TEST(unknown_kinds, the_unknown_element_is_not_drawn_and_its_child_is) {
  auto good = gauge::load("levrack.gau");
  auto odd = gauge::load(fixture());
  for (gauge* g : {good.get(), odd.get()}) {
    g->vars().set(128, 8192), g->vars().set(163, 8192);  // both throttles half-way
    g->run(1);
  }
  const panelhost::canvas &a = good->frame(), &b = odd->frame();
  ASSERT_EQ(a.width(), b.width());
  ASSERT_EQ(a.height(), b.height());
  // The left knob's box: the knob's bitmap at x 32, moved up from its lever-0 row by half its travel.
  const ELEMENT_SLIDER& left = *reinterpret_cast<const ELEMENT_SLIDER*>(good->header()->element_list[0]->child_list[0]);
  const PIXPOINT knob = good->bitmap(left.header.resource_id)->record.dim;
  const int x0 = left.header.position.x, y0 = int(left.header.position.y + left.scale_y * 8192);
  size_t differ = 0, outside = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.at(x, y) != b.at(x, y)) {
        ++differ;
        outside += !(x >= x0 && x < x0 + knob.x && y >= y0 - 1 && y <= y0 + knob.y);
      }
  EXPECT_GT(differ, size_t(knob.x * knob.y / 2)) << "the left knob is still drawn";
  EXPECT_EQ(outside, 0u) << "pixels differ outside the left knob's box";
}

TEST(unknown_kinds, inspect_shows_the_common_header_and_walks_its_children) {
  panelhost::process_result r = run("inspect --json " + fixture());
  ASSERT_EQ(r.exit_code, 0u) << r.err;
  json d = json::parse(r.out);
  const json& unknown = d["gauge"]["elements"][0]["children"][0];
  EXPECT_EQ(unknown["type"], 9);
  EXPECT_EQ(unknown["type_name"], "unknown");
  EXPECT_EQ(unknown["body"], "not known to this host");
  for (const char* header_field : {"resource_id", "position", "offset", "gauge_header_rva", "image_flags_names", "failure_records"})
    EXPECT_TRUE(unknown.contains(header_field)) << header_field;
  EXPECT_FALSE(unknown.contains("source_variable_y")) << "a body field is shown";
  ASSERT_EQ(unknown["children"].size(), 1u);
  EXPECT_EQ(unknown["children"][0]["type_name"], "slider");
  EXPECT_EQ(unknown["children"][0]["source_variable_y"], 163);
  EXPECT_EQ(d["summary"]["elements"]["unknown"], 1);
  EXPECT_EQ(d["summary"]["elements"]["slider"], 5);

  r = run("inspect " + fixture());
  ASSERT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string& line : std::vector<std::string>{"  kinds not known: element at " + unknown_at() + " (type 9): body not known to this host\n",
                                  "type: 9 (unknown)\n", "body: not known to this host\n",
                                  "source variable y: 163 (throttle_right in %)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
}

TEST(unknown_kinds, render_panel_and_scenario_leave_it_undrawn_with_one_warning_line) {
  const std::string dir = fixture().substr(0, fixture().find_last_of('/'));
  const std::string config = dir + "/panel.cfg";
  std::ofstream(config) << "[Window00]\nsize_mm=300,160\ngauge00=levrack!levrack, 10, 5\n";
  const std::string timeline = dir + "/still.scn";
  std::ofstream(timeline) << "0 set throttle_right=50%\n1 frame still\n";
  struct command {
    std::string args, warning;
  };
  const command commands[] = {
      {"render " + fixture() + " -o " + dir + "/render.png", "panelhost: warning: " + warning_text()},
      {"panel " + config + " --gauges " + dir + " -o " + dir + "/panel.png", "panelhost: warning: gauge00: " + warning_text()},
      {"scenario " + config + " " + timeline + " --gauges " + dir + " -o " + dir + "/scenario",
       "panelhost: warning: gauge00: " + warning_text()},
  };
  for (const command& c : commands) {
    SCOPED_TRACE(c.args);
    panelhost::process_result r = run(c.args);
    EXPECT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_EQ(r.err, c.warning);
    EXPECT_NE(r.out.find("wrote "), std::string::npos) << r.out;
  }
}

TEST(unknown_kinds, validate_passes_the_module_and_says_what_it_did_not_check) {
  panelhost::process_result r = run("validate " + fixture());
  EXPECT_EQ(r.exit_code, 0u) << r.out << r.err;
  const std::string not_checked = " of element at " + unknown_at() + " (type 9), a kind this host does not know\n";
  for (const std::string& line : std::vector<std::string>{"  pass  binds        gauge levrack, 7 elements, 277 x 150; not checked: the body" + not_checked,
                                  "  pass  records      7 elements, each naming its gauge's header; not checked: the body" + not_checked,
                                  "; not checked: the bitmaps" + not_checked, "; not checked: the callbacks" + not_checked,
                                  "  15 passed, 0 failed, 0 skipped\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
}

}  // namespace
