// Elements of a kind this host does not know, in two modules: tests/unknown_module (built for
// the tests: an element of type 9 whose child is the lamp push-button's icon) and a copy of
// levrack whose left throttle knob is made type 9 and carries the right throttle knob as its child
// (tests/damaged_modules.h, unknown_element_kind). The host walks such an element by its common
// header: inspect shows the header, "body not known to this host" and its children; render, panel
// and scenario leave it undrawn with one warning line and draw its children; validate passes the
// module, saying what it did not check.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "damaged_modules.h"
#include "host/gauge.h"
#include "in_process.h"
#include "inspect/inspect.h"
#include "json_text.h"
#include "test_support.h"
#include "util/process.h"
#include "util/text.h"

namespace {

using json = nlohmann::ordered_json;
using panelhost::gauge;

struct fixture {
  const char* name;
  std::string (*file)();  // the module file for the running test
  std::vector<std::pair<UINT32, int>> tree;  // element types and depths, in drawing order
  const char* child_kind;   // of the unknown element's child
  const char* size;         // as validate gives it
  std::vector<std::string> inspect_lines;  // further lines of inspect's text
};

void PrintTo(const fixture& f, std::ostream* os) { *os << f.name; }

// Built with the tests; only read, so every test may load it at once.
std::string built_module() { return "../test-modules/unknown.gau"; }
// A copy of its own for each test, so that tests run at once never write a copy another has loaded.
std::string levrack_copy() {
  return damaged::damaged_copy_in(
      std::string("unknown-kinds-") + testing::UnitTest::GetInstance()->current_test_info()->name(),
      damaged::unknown_element_kind());
}

const fixture fixtures[] = {
    {"built_module", built_module, {{ELEMENT_TYPE_STATIC_IMAGE, 0}, {9, 1}, {ELEMENT_TYPE_ICON, 2}}, "icon", "34 x 20",
     {"source variable: 104 (indicator_lamp, off or on)\n",
      "  events sent: 0x100BF indicator_lamp_toggle (by a mouse function)\n",
      "events sent when called: 0x100BF (indicator_lamp_toggle)\n"}},
    {"levrack_copy", levrack_copy,
     {{ELEMENT_TYPE_STATIC_IMAGE, 0}, {9, 1}, {ELEMENT_TYPE_SLIDER, 2}, {ELEMENT_TYPE_SLIDER, 1}, {ELEMENT_TYPE_SLIDER, 1},
      {ELEMENT_TYPE_SLIDER, 1}, {ELEMENT_TYPE_SLIDER, 1}},
     "slider", "277 x 150", {"source variable y: 163 (throttle_right in %)\n"}},
};

class unknown_kinds : public testing::TestWithParam<fixture> {
 protected:
  const std::string file = GetParam().file();
  const std::unique_ptr<gauge> g = gauge::load(file);

  // Where the unknown element lies, as the messages give it.
  std::string unknown_at() const {
    return panelhost::hex(UINT32(uintptr_t(g->unknown_elements().at(0)) - uintptr_t(g->image().base)));
  }
  std::string warning_text() const {
    return file + ": gauge \"" + g->name() + "\": element at " + unknown_at() +
           " (type 9) is of a kind this host does not know; it is not drawn (its children are)\n";
  }
  // panelhost's command in this process (validate as panelhost.exe: it starts its own children).
  static panelhost::process_result run(const std::string& arguments) {
    panelhost::process_result r = in_process::run_line(arguments);
    std::erase(r.out, '\r');
    std::erase(r.err, '\r');
    return r;
  }
};

INSTANTIATE_TEST_SUITE_P(modules, unknown_kinds, testing::ValuesIn(fixtures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(unknown_kinds, the_tree_is_walked_through_the_unknown_element_by_its_header) {
  ASSERT_EQ(g->unknown_elements().size(), 1u);
  EXPECT_EQ(g->unknown_elements()[0]->element_type, 9u);
  std::vector<std::pair<UINT32, int>> kinds;
  for (auto [e, depth] : panelhost::element_tree(*g)) kinds.push_back({e->element_type, depth});
  EXPECT_EQ(kinds, GetParam().tree);
}

TEST_P(unknown_kinds, inspect_shows_the_common_header_and_walks_its_children) {
  panelhost::process_result r = run("inspect --json " + file);
  ASSERT_EQ(r.exit_code, 0u) << r.err;
  json d = parse_json(r.out);
  const json& unknown = d["gauge"]["elements"][0]["children"][0];
  EXPECT_EQ(unknown["type"], 9);
  EXPECT_EQ(unknown["type_name"], "unknown");
  EXPECT_EQ(unknown["body"], "not known to this host");
  for (const char* header_field : {"resource_id", "position", "offset", "gauge_header_rva", "image_flags_names", "failure_records"})
    EXPECT_TRUE(unknown.contains(header_field)) << header_field;
  for (const char* body_field : {"source_variable", "source_variable_y", "image_count", "update_callback_rva"})
    EXPECT_FALSE(unknown.contains(body_field)) << "a body field is shown: " << body_field;
  ASSERT_EQ(unknown["children"].size(), 1u);
  EXPECT_EQ(unknown["children"][0]["type_name"], GetParam().child_kind);
  EXPECT_EQ(d["summary"]["elements"]["unknown"], 1);

  r = run("inspect " + file);
  ASSERT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = {"  kinds not known: element at " + unknown_at() + " (type 9): body not known to this host\n",
                                    "type: 9 (unknown)\n", "body: not known to this host\n"};
  lines.insert(lines.end(), GetParam().inspect_lines.begin(), GetParam().inspect_lines.end());
  for (const std::string& line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
}

TEST_P(unknown_kinds, render_panel_and_scenario_leave_it_undrawn_with_one_warning_line) {
  const std::string dir = damaged::output_path(std::string("unknown-kinds-commands-") + GetParam().name);
  std::filesystem::create_directories(dir);
  const std::string config = dir + "/panel.cfg", timeline = dir + "/still.scn";
  const std::string folder = file.substr(0, file.find_last_of('/')), module = panelhost::file_stem(file);
  std::ofstream(config) << "[Window00]\nsize_mm=300,160\ngauge00=" << module << "!" << g->name() << ", 10, 5\n";
  std::ofstream(timeline) << "0 set throttle_right=50%\n1 frame still\n";
  struct command {
    std::string args, warning;
  };
  const command commands[] = {
      {"render " + file + " -o " + dir + "/render.png", "panelhost: warning: " + warning_text()},
      {"panel " + config + " --gauges " + folder + " -o " + dir + "/panel.png", "panelhost: warning: gauge00: " + warning_text()},
      {"scenario " + config + " " + timeline + " --gauges " + folder + " -o " + dir + "/scenario --force",
       "panelhost: warning: gauge00: " + warning_text()},
  };
  for (const command& c : commands) {
    SCOPED_TRACE(c.args);
    panelhost::process_result r = run(c.args);
    EXPECT_EQ(r.exit_code, 0u) << r.err;
    // The scenario sets a variable the built module does not read: a warning of its own.
    std::string err = r.err;
    if (size_t at = err.find("panelhost: warning: " + timeline); at != std::string::npos) err.erase(at, err.find('\n', at) + 1 - at);
    EXPECT_EQ(err, c.warning);
    EXPECT_NE(r.out.find("wrote "), std::string::npos) << r.out;
  }
}

TEST_P(unknown_kinds, validate_passes_the_module_and_says_what_it_did_not_check) {
  panelhost::process_result r = run("validate " + file);
  EXPECT_EQ(r.exit_code, 0u) << r.out << r.err;
  const std::string not_checked = " of element at " + unknown_at() + " (type 9), a kind this host does not know\n";
  const std::string elements = std::to_string(GetParam().tree.size()) + " elements";
  for (const std::string& line :
       std::vector<std::string>{"  pass  binds        gauge " + g->name() + ", " + elements + ", " + GetParam().size +
                                    "; not checked: the body" + not_checked,
                                "  pass  records      " + elements + ", each naming its gauge's header; not checked: the body" + not_checked,
                                "; not checked: the bitmaps" + not_checked, "; not checked: the callbacks" + not_checked,
                                "  " + every_check_passed() + "\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
}

// The built module draws as the lamp push-button does, off and on: the unknown element, which
// names the lit lamp at the gauge's corner, is not drawn, its child the icon is.
TEST(unknown_kinds_drawing, the_built_module_draws_as_the_lamp_push_button) {
  for (double on : {0.0, 1.0}) {
    SCOPED_TRACE(on);
    auto lamp = gauge::load("lampbtn.gau");
    auto odd = gauge::load(built_module());
    for (gauge* g : {lamp.get(), odd.get()}) g->vars().set(104, on), g->run(1);
    EXPECT_EQ(odd->frame().pixels(), lamp->frame().pixels());
    if (on)
      EXPECT_TRUE(std::any_of(odd->frame().pixels().begin(), odd->frame().pixels().end(),
                              [](const panelhost::rgba& p) { return p.a != 0; }))
          << "the lit lamp is drawn";
  }
}

// The levrack copy draws as levrack, but for the left throttle knob alone: the right one, the
// unknown element's child, is drawn where it always is.
TEST(unknown_kinds_drawing, the_unknown_element_is_not_drawn_and_its_child_is) {
  auto good = gauge::load("levrack.gau");
  auto odd = gauge::load(levrack_copy());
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

}  // namespace
