// panelhost inspect on the built modules: what it reports is what the records and the file hold,
// and its text is its JSON made readable. Each element kind's fields: inspect_elements_test.cpp;
// the modules it cannot read and wrong command lines: inspect_program_test.cpp (sources of the
// same program).
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "host/gauge.h"
#include "util/text.h"
#include "in_process.h"
#include "inspect/inspect.h"
#include "json_text.h"
#include "util/process.h"
#include "test_support.h"

using json = nlohmann::ordered_json;

namespace {

// Relative to the working directory, as are the bare file names that gau() makes: the tests have
// to start in the folder holding the modules, with the program one level up.
const std::string panelhost_exe = "../panelhost.exe";

// One expected child of the background. Rows are matched with the reported children by position,
// so their order in facts is part of the check.
struct element_fact {
  UINT32 type;
  // Signed: the string elements carry -1 here, and the comparison with the JSON number depends on
  // the sign being kept.
  ID resource_id;
  FLAGS32 image_flags;
};

// What the gauge format and the gauges' own descriptions fix for each module.
struct module_fact {
  // Serves as file stem, gauge table name, header name, ProductName and test name suffix, so it
  // must be unique and made of characters a test name allows.
  const char* name;
  FLAGS32 background_flags;
  std::vector<element_fact> children;
  UINT32 tooltip;  // of the outermost mouse rectangle
  std::set<int> bitmaps;
  // Compared as a list, so order counts; an empty one demands that the module imports nothing.
  std::vector<std::string> imports;  // "DLL!function"
};

const module_fact facts[] = {
    {"boostdial", 0x4001, {{ELEMENT_TYPE_NEEDLE, 0x2000, 0x4003}}, 0xA86E, {0x1000, 0x2000}, {}},
    {"levrack",
     0x4001,
     {{ELEMENT_TYPE_SLIDER, 0x2000, 0x4003},
      {ELEMENT_TYPE_SLIDER, 0x2000, 0x4003},
      {ELEMENT_TYPE_SLIDER, 0x3000, 0x4003},
      {ELEMENT_TYPE_SLIDER, 0x3000, 0x4003},
      {ELEMENT_TYPE_SLIDER, 0x4000, 0x4003},
      {ELEMENT_TYPE_SLIDER, 0x4000, 0x4003}},
     0,
     {0x1000, 0x2000, 0x3000, 0x4000},
     {}},
    {"hdgread", 0x0, {{ELEMENT_TYPE_STRING, -1, 0x4002}}, 0xAB77, {0x1000}, {"USER32.dll!wsprintfA"}},
    {"tachread", 0x1, {{ELEMENT_TYPE_STRING, -1, 0x4003}}, 0xAB58, {0x1000}, {"USER32.dll!wsprintfA"}},
    {"lampbtn", 0x4001, {{ELEMENT_TYPE_ICON, 0x2000, 0x7}}, 0xAD80, {0x1000, 0x2000, 0x2003}, {}},
    {"litesw", 0x1, {{ELEMENT_TYPE_ICON, 0x2000, 0x3}}, 0xAB40, {0x1000, 0x2000, 0x2003}, {}},
};

// Found by GoogleTest through the type's own namespace; without it a parameter would be printed as
// raw bytes.
void PrintTo(const module_fact& m, std::ostream* os) { *os << m.name; }

std::string gau(const std::string& name) { return name + ".gau"; }

// Throws for a name without an entry, which fails the test at once instead of letting it compare
// against an invented size.
gauge_size size_of(const std::string& name) {
  for (const gauge_size& g : our_gauges)
    if (name == g.name) return g;
  throw std::runtime_error("no gauge " + name);
}

// The published names of the image flag bits.
json image_flag_names(FLAGS32 flags) {
  const std::pair<FLAGS32, const char*> bits[] = {{0x1, "IMAGE_USE_TRANSPARENCY"}, {0x2, "IMAGE_USE_ERASE"},
                                                  {0x4, "IMAGE_USE_BRIGHT"}, {0x4000, "IMAGE_USE_LUMINOUS"}};
  // Starts as an array because a default json is null, and flags of 0 have to give [] to match.
  // Names come in ascending bit order, which the comparison checks too: 0x4003 gives
  // IMAGE_USE_TRANSPARENCY, IMAGE_USE_ERASE, IMAGE_USE_LUMINOUS. A bit outside the table adds no
  // name.
  json names = json::array();
  for (auto [bit, name] : bits)
    if (flags & bit) names.push_back(name);
  return names;
}

// Inspects the module anew for each test, so no description is shared between tests. The fatal
// check in SetUp keeps the test body from running when the module is not built.
class inspect_module : public testing::TestWithParam<module_fact> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_built(GetParam().name)) << gau(GetParam().name) << " is not built";
    description = panelhost::inspect_module(gau(GetParam().name));
  }
  json description;
};

TEST_P(inspect_module, reports_the_exported_records_and_the_gauge_header) {
  const module_fact& m = GetParam();
  const json& linkage = description["linkage"];
  EXPECT_EQ(linkage["module_identifier"], 0x13);
  EXPECT_EQ(linkage["reserved"], json::array({0, 0, 0}));
  // Fatal, since the lines below index entry 0.
  ASSERT_EQ(linkage["gauge_table"].size(), 1u);
  EXPECT_EQ(linkage["gauge_table"][0]["name"], m.name);
  std::vector<int> identifiers;
  for (const json& e : description["import_table"]["entries"]) identifiers.push_back(e["identifier"]);
  // The entry with identifier 0 is reported as well, after 0xF.
  EXPECT_EQ(identifiers, (std::vector<int>{0xF, 0}));

  const json& g = description["gauge"];
  EXPECT_EQ(g["rva"], linkage["gauge_table"][0]["header_rva"]);
  EXPECT_EQ(g["header_version"], 610);
  EXPECT_EQ(g["name"], m.name);
  EXPECT_EQ(g["element_list_entries"], 1);
  EXPECT_EQ(g["reserved"], 0);
  EXPECT_EQ(g["size_mm"], 100);
  // The key has to be absent, not merely empty.
  EXPECT_FALSE(g.contains("nonzero_panel_fields"));
  gauge_size size = size_of(m.name);
  EXPECT_EQ(g["size"], json::array({size.width, size.height}));
  for (const auto& [routine, rva] : g["routines"].items()) EXPECT_TRUE(rva.is_number()) << routine;
}

TEST_P(inspect_module, reports_the_element_tree_with_flags_by_name) {
  const module_fact& m = GetParam();
  const json& g = description["gauge"];
  ASSERT_EQ(g["elements"].size(), 1u);
  const json& background = g["elements"][0];
  EXPECT_EQ(background["type_name"], "static image");
  EXPECT_EQ(background["resource_id"], 0x1000);
  EXPECT_EQ(background["image_flags"], m.background_flags);
  EXPECT_EQ(background["image_flags_names"], image_flag_names(m.background_flags));
  EXPECT_EQ(background["image_rva"], nullptr) << "the panel system's field, NULL in the module";
  // Fatal, because the loop uses one index for both lists.
  ASSERT_EQ(background["children"].size(), m.children.size());
  for (size_t i = 0; i < m.children.size(); ++i) {
    SCOPED_TRACE("child " + std::to_string(i + 1));
    const json& child = background["children"][i];
    EXPECT_EQ(child["type"], m.children[i].type);
    EXPECT_EQ(child["type_name"], panelhost::element_type_name(m.children[i].type));
    EXPECT_EQ(child["resource_id"], m.children[i].resource_id);
    EXPECT_EQ(child["image_flags"], m.children[i].image_flags);
    EXPECT_EQ(child["image_flags_names"], image_flag_names(m.children[i].image_flags));
    EXPECT_EQ(child["gauge_header_rva"], g["rva"]);
    // Holds for every child, including the later ones of levrack's six.
    EXPECT_EQ(child["previous_element_rva"], nullptr);
    EXPECT_FALSE(child.contains("children"));
    EXPECT_FALSE(child.contains("nonzero_panel_fields"));
  }
}

TEST_P(inspect_module, reports_the_mouse_list_the_install_routine_hands_over) {
  const json& mouse = description["gauge"]["mouse_rectangles"];
  ASSERT_TRUE(mouse.is_object()) << mouse;
  ASSERT_TRUE(mouse["tree"].is_array()) << mouse["tree"];
  ASSERT_EQ(mouse["tree"].size(), 1u) << "one outermost parent";
  const json& whole = mouse["tree"][0];
  gauge_size size = size_of(GetParam().name);
  EXPECT_EQ(whole["type_name"], "parent");
  EXPECT_EQ(whole["box"], json::array({0, 0, 0, 0}));
  // The stored box is all zeros, while gauge_box is the area it works out to: for levrack 0,0,0,0
  // becomes 0,0,277,150.
  EXPECT_EQ(whole["gauge_box"], json::array({0, 0, size.width, size.height}));
  // 0 for levrack, whose tooltips sit on the rectangles nested inside this one.
  EXPECT_EQ(whole["help_id"], GetParam().tooltip);
  EXPECT_EQ(whole["cursor_name"], "CURSOR_NONE");
}

// Sizes and transparent pixels, against the bitmaps as the Windows resource functions give them.
TEST_P(inspect_module, reports_every_bitmap_with_its_size_and_transparent_pixels) {
  // A second, separate load of the same file, so that the expected sizes and pixels do not come
  // from the description under test.
  raw_module module(gau(GetParam().name));
  ASSERT_TRUE(module.handle);
  std::set<int> ids;
  for (const json& b : description["bitmaps"]) {
    int id = b["id"];
    ids.insert(id);
    SCOPED_TRACE("bitmap " + panelhost::hex(id));
    auto loaded = panelhost::load_bitmap(module.handle, id);
    EXPECT_EQ(b["width"], loaded->record.dim.x);
    EXPECT_EQ(b["height"], loaded->record.dim.y);
    EXPECT_EQ(b["bits_per_pixel"], 8);
    EXPECT_EQ(b["language"], 0x409);
    size_t transparent = 0;
    // Each comparison adds 1 or 0, which counts the pixels whose alpha is 0.
    for (const panelhost::rgba& p : loaded->pixels.pixels()) transparent += p.a == 0;
    EXPECT_EQ(b["transparent_pixels"], transparent);
    // 0x2003 is the icons' on image, which no record names: it is named as the icon's second image.
    ASSERT_FALSE(b["named_by"].empty());
    // Compares two truth values, so it works both ways: the last entry must contain the phrase for
    // 0x2003 and must not for any other id. back() needs the non-empty list asserted above.
    EXPECT_EQ(b["named_by"].back().get<std::string>().find("as its image 2 of 2") != std::string::npos, id == 0x2003);
  }
  // The loop visits just what was reported; this catches a bitmap left out, such as 0x2003 missing
  // from lampbtn.
  EXPECT_EQ(ids, GetParam().bitmaps);
}

TEST_P(inspect_module, reports_version_exports_and_imports) {
  const json& version = description["version_resource"];
  // The key is language 0409 with code page 04b0 (Unicode), the same language as the bitmaps'
  // 0x409.
  EXPECT_EQ(version["strings"]["040904b0"]["ProductName"], GetParam().name);
  EXPECT_EQ(version["file_version"], "1.0.0.0");
  std::vector<std::string> exports;
  for (const json& e : description["exports"]["names"]) {
    exports.push_back(e["name"]);
    // Any name but Linkage is held to the import table's address; the list check below then rules
    // out other names.
    EXPECT_EQ(e["rva"], description[e["name"] == "Linkage" ? "linkage" : "import_table"]["rva"]);
  }
  EXPECT_EQ(exports, (std::vector<std::string>{"ImportTable", "Linkage"}));
  std::vector<std::string> imports;
  // Flattens the DLLs and their functions into "DLL!function" entries in reported order, the form
  // facts uses.
  for (const json& d : description["imports"])
    for (const json& f : d["functions"])
      imports.push_back(d["dll"].get<std::string>() + "!" + f.get<std::string>());
  EXPECT_EQ(imports, GetParam().imports);
}

// The program prints the same description: as JSON with --json, as its text otherwise. The
// dial's as runs of panelhost.exe itself (what it prints through a pipe, in text mode), both at
// once; the others' through panelhost's own inspect command in this process (tests/in_process.h).
TEST_P(inspect_module, program_prints_the_description_as_text_and_as_json) {
  const std::string file = gau(GetParam().name);
  panelhost::process_result as_json, as_text;
  if (file == "boostdial.gau") {
    // The thread writes as_json while this one writes as_text, two separate objects, so no lock is
    // needed; the join must come before either result is checked.
    std::thread json_run([&] { as_json = panelhost::run_process(panelhost_exe + " inspect " + file + " --json"); });
    as_text = panelhost::run_process(panelhost_exe + " inspect " + file);
    json_run.join();
  } else {
    as_json = in_process::run_line("inspect " + file + " --json");
    as_text = in_process::run_line("inspect " + file);
  }
  ASSERT_EQ(as_json.exit_code, 0u) << as_json.err;
  // Ordered objects compare their keys in sequence, so this also checks that the printed JSON
  // keeps the description's key order.
  EXPECT_EQ(parse_json(as_json.out), description);
  ASSERT_EQ(as_text.exit_code, 0u) << as_text.err;
  // Through the pipe each line ends in \r\n, whereas inspect_text is compared with plain \n. The
  // JSON needs no such step, as its parser skips \r between tokens.
  as_text.out.erase(std::remove(as_text.out.begin(), as_text.out.end(), '\r'),
                    as_text.out.end());  // text mode
  EXPECT_EQ(as_text.out, panelhost::inspect_text(description));
  EXPECT_EQ(as_text.err, "");
}

// Runs each test above once per row of facts, with the module name as suffix in place of an index,
// so a failure or a filter can name the module.
INSTANTIATE_TEST_SUITE_P(modules, inspect_module, testing::ValuesIn(facts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
