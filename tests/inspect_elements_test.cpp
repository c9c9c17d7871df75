// panelhost inspect on the built modules, the second source of inspect_test (the first:
// inspect_test.cpp, the records of each module; the third: inspect_program_test.cpp): each element
// kind's own fields as inspect reports them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "damaged_modules.h"
#include "host/gauge.h"
#include "inspect/inspect.h"
#include "json_text.h"
#include "util/process.h"
#include "test_support.h"

using json = nlohmann::ordered_json;

namespace {

// Checks how inspect describes needles, sliders, strings and icons, with their mouse rectangles,
// by looking up single fields in its result. Most tests call inspect_module in this process and
// walk the JSON it returns; child() takes an element nested under the first one, and inspect_text
// turns the same JSON into the lines a reader sees. Only the module with faulting mouse functions
// is inspected through panelhost.exe, so its JSON is parsed from what that process prints. The
// path is relative, so the tests need their usual working directory.
const std::string panelhost_exe = "../panelhost.exe";

std::string gau(const std::string& name) { return name + ".gau"; }

// --- Each element kind's own fields -------------------------------------------------------------

json child(const json& d, size_t i) { return d["gauge"]["elements"][0]["children"].at(i); }

TEST(inspect, needle_fields_and_calibration_table) {
  json d = panelhost::inspect_module("boostdial.gau");
  json needle = child(d, 0);
  EXPECT_EQ(needle["source_variable"], 187);
  EXPECT_EQ(needle["max_degrees_per_update"], 6);
  ASSERT_TRUE(needle["calibration"].is_array());
  EXPECT_EQ(needle["calibration"].size(), needle["calibration_count"]);
  EXPECT_EQ(needle["calibration"].front()["value"], 10.0);
  EXPECT_EQ(needle["calibration"].back()["value"], 42.0);
  // The callback's address lies in the code section.
  bool in_code = false;
  // An executable section must hold the callback: its start is inclusive, its end exclusive. A
  // callback reported as null would fail too, since this JSON library orders null below numbers.
  for (const json& s : d["file"]["sections"])
    if (s["access"] == "r-x")
      in_code |= needle["update_callback_rva"] >= s["rva"] &&
                 needle["update_callback_rva"] < s["rva"].get<int>() + s["virtual_size"].get<int>();
  EXPECT_TRUE(in_code) << needle["update_callback_rva"];
}

TEST(inspect, slider_fields_and_nested_mouse_boxes_in_gauge_coordinates) {
  json d = panelhost::inspect_module("levrack.gau");
  std::vector<int> vertical;
  for (size_t i = 0; i < 6; ++i) {
    json knob = child(d, i);
    vertical.push_back(knob["source_variable_y"]);
    EXPECT_EQ(knob["source_variable_x"], 0);
    EXPECT_LT(knob["scale_y"], 0.0) << "a knob rises as its lever value grows";
    EXPECT_EQ(knob["update_y_callback_rva"], nullptr);
  }
  // The levers alternate: 128, 129 and 130 each come just before the number 35 higher, so a
  // changed order of knobs fails even with the right variables.
  EXPECT_EQ(vertical, (std::vector<int>{128, 163, 129, 164, 130, 165}));

  const json& pairs = d["gauge"]["mouse_rectangles"]["tree"][0]["children"];
  ASSERT_EQ(pairs.size(), 3u);
  const UINT32 tooltips[] = {0xA019, 0xA024, 0xA025};
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE("pair " + std::to_string(p + 1));
    EXPECT_EQ(pairs[p]["help_id"], tooltips[p]);
    ASSERT_EQ(pairs[p]["children"].size(), 2u);
    for (const json& drag : pairs[p]["children"]) {
      EXPECT_EQ(drag["type_name"], "child");
      EXPECT_EQ(drag["mouse_flags_names"], json::array({"MOUSE_LEFTDRAG"}));
      EXPECT_EQ(drag["cursor_name"], "CURSOR_HAND");
      // The rectangle carries a function and no event id of its own, so what it sends can be
      // learned only by calling the function, as the next test does through inspect.
      EXPECT_TRUE(drag["mouse_function_rva"].is_number());
      EXPECT_EQ(drag["event_id"], 0);
      // A child's box is relative to its parent's; its gauge box is not.
      EXPECT_EQ(drag["gauge_box"][0], pairs[p]["gauge_box"][0].get<int>() + drag["box"][0].get<int>());
      EXPECT_EQ(drag["gauge_box"][2], drag["box"][2]);
    }
  }
  EXPECT_EQ(pairs[0]["children"][1]["gauge_box"], json::array({75, 0, 29, 150}));  // the right throttle
}

// What each mouse function sends, found by calling it under the recording table, beside its
// rectangle; a function that faults leaves it, and the rest, not known, and inspect goes on.
TEST(inspect, events_each_mouse_function_sends_when_called) {
  json d = panelhost::inspect_module("levrack.gau");
  const json& pairs = d["gauge"]["mouse_rectangles"]["tree"][0]["children"];
  // Rows are the three pairs, columns the two rectangles in each. Every function must send its one
  // event and nothing else, since whole arrays are compared.
  const UINT32 events[3][2] = {{0x1011C, 0x1011D}, {0x10183, 0x10184}, {0x1017F, 0x10180}};
  for (size_t p = 0; p < 3; ++p)
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(pairs[p]["children"][k]["events_sent_when_called"], json::array({events[p][k]}));
      EXPECT_FALSE(pairs[p].contains("events_sent_when_called")) << "a parent without a function";
    }
  std::string text = panelhost::inspect_text(d);
  // The spaces and line breaks are part of the search, so the event must stand on its own line at
  // this depth, with its name beside the number.
  EXPECT_NE(text.find("\n                events sent when called: 0x10183 (propeller_left_set)\n"), std::string::npos) << text;
  // lampbtn's rectangle sends its event without a function.
  json lamp = panelhost::inspect_module("lampbtn.gau");
  EXPECT_FALSE(lamp["gauge"]["mouse_rectangles"]["tree"][0]["children"][0].contains("events_sent_when_called"));

  std::string faulting = damaged::damaged_copy_in("inspect-events", damaged::corpus_defect("levrack", "drag-function-faults"));
  panelhost::process_result run = panelhost::run_process(panelhost_exe + " inspect --json " + faulting);
  // Exit code 0 is required even though the functions fault, as a fault is reported in the
  // description, not as a failed command.
  ASSERT_EQ(run.exit_code, 0u) << run.err;
  json f = parse_json(run.out);
  for (const json& pair : f["gauge"]["mouse_rectangles"]["tree"][0]["children"])
    for (const json& drag : pair["children"]) {
      // The field is an array when the events are known and text when they are not; converting an
      // array to a string here would throw and fail the test.
      const std::string said = drag["events_sent_when_called"];
      EXPECT_EQ(said.rfind("not known: the gauge was stopped: ", 0), 0u) << said;
      EXPECT_NE(said.find("mouse function: access violation reading address 0x00000000"), std::string::npos) << said;
    }
  const std::string summary = f["summary"]["events_sent"][0];
  EXPECT_EQ(summary.rfind("what 6 mouse functions send: not known: the gauge was stopped: ", 0), 0u) << summary;
  EXPECT_EQ(f["bitmaps"].size(), 4u) << "the rest is described";
}

TEST(inspect, string_fields_fonts_and_failure_records) {
  struct readout {
    const char* module;
    json variables, font, foreground;
    int max_chars;
    json failures;
  };
  // Braces around key and value pairs become a JSON object, other lists an array, and json::array
  // keeps the outer list an array even with one record or none. The three variable numbers are
  // compared by position, zeros included.
  const readout readouts[] = {
      {"hdgread", {81, 0, 0}, "Courier New Bold", "#C8C8C8", 3, json::array({{{"key", 1}, {"action", 3}}})},
      {"tachread", {429, 0, 5}, "Courier New", "#FF0000", 4, json::array()},
  };
  for (const readout& r : readouts) {
    SCOPED_TRACE(r.module);
    json text = child(panelhost::inspect_module(gau(r.module)), 0);
    EXPECT_EQ(text["source_variables"], r.variables);
    EXPECT_EQ(text["font_name"], r.font);
    EXPECT_EQ(text["font_weight_name"], "FW_NORMAL");
    EXPECT_EQ(text["character_set_name"], "DEFAULT_CHARSET");
    EXPECT_EQ(text["draw_text_flags_names"], json::array({"DT_CENTER", "DT_VCENTER", "DT_SINGLELINE"}));
    EXPECT_EQ(text["foreground_colour"], r.foreground);
    EXPECT_EQ(text["max_chars"], r.max_chars);
    EXPECT_EQ(text["failure_records"], r.failures);
    EXPECT_EQ(text["text_buffer_rva"], nullptr);
  }
}

TEST(inspect, icon_fields_and_click_rectangles) {
  struct button {
    const char* module;
    int variable;
    UINT32 event;
  };
  for (const button& b : {button{"lampbtn", 104, 0x100BF}, button{"litesw", 10, 0x100D6}}) {
    SCOPED_TRACE(b.module);
    json d = panelhost::inspect_module(gau(b.module));
    json icon = child(d, 0);
    EXPECT_EQ(icon["source_variable"], b.variable);
    EXPECT_EQ(icon["image_count"], 2);
    EXPECT_EQ(icon["update_callback_rva"], nullptr);
    const json& click = d["gauge"]["mouse_rectangles"]["tree"][0]["children"].at(0);
    // Here the rectangle itself names the event, so there is no function to call; a lever's
    // rectangle is the other way round.
    EXPECT_EQ(click["event_id"], b.event);
    EXPECT_EQ(click["mouse_flags_names"], json::array({"MOUSE_LEFTSINGLE"}));
    EXPECT_EQ(click["mouse_function_rva"], nullptr);
  }
}

// Lines of the text as a reader sees them: numbers in the format's hexadecimal, names beside.
TEST(inspect, text_shows_flags_kinds_and_cursors_by_name) {
  // Each text starts with a line break and its exact indentation, and all but the last end with a
  // line break, so a match covers whole lines. The last is open at its end, so only the label is
  // required, not the number after it.
  const std::pair<const char*, const char*> lines[] = {
      {"boostdial", "\n          type: 1 (needle)\n"},
      {"boostdial",
       "\n          image flags: 0x4003 (IMAGE_USE_TRANSPARENCY | IMAGE_USE_ERASE | IMAGE_USE_LUMINOUS)\n"},
      {"levrack", "\n                mouse flags: 0x800000 (MOUSE_LEFTDRAG)\n"},
      {"levrack", "\n                cursor: 5 (CURSOR_HAND)\n"},
      {"levrack", "\n                gauge box: x 75, y 0, width 29, height 150\n"},
      {"hdgread", "\n          draw text flags: 0x25 (DT_CENTER | DT_VCENTER | DT_SINGLELINE)\n"},
      {"hdgread", "\n          failure records:\n            - key: 1\n              action: 3\n"},
      {"lampbtn", "\n        help id: 0xAD80 (\"Indicator lamp: push to switch\")\n"},
      {"litesw", "\n    transparent pixels: "},
  };
  for (auto [module, line] : lines) {
    // Each row inspects its module afresh, so a failure prints that module's full text beside the
    // line it lacks.
    std::string text = panelhost::inspect_text(panelhost::inspect_module(gau(module)));
    EXPECT_NE(text.find(line), std::string::npos) << module << ": no line\n" << line << "\nin\n" << text;
  }
}

}  // namespace
