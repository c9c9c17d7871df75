// The aircraft model: the shipped file is the built-in one and names what our gauges exchange;
// bad model files get one line naming the file and line; names and units go into panelhost's
// commands and come out beside the numbers; another model file changes what key events do and
// what tooltips say, with no rebuild.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "host/gauge.h"
#include "model/model.h"
#include "util/process.h"
#include "util/text.h"
#include "in_process.h"
#include "json_text.h"
#include "test_support.h"

using namespace panelhost;
using testing::HasSubstr;
using testing::Not;
using namespace std::string_literals;

namespace {

// A folder of the test's own for the files it writes, beside the modules' folder.
class scratch {
 public:
  // The folder lives as long as this object. A test declares its scratch before the commands that
  // use its paths, and no path it handed out is good after the object is gone.
  scratch() : dir_(test_folder("model_test")) {}
  // Takes away what the commands under test wrote there too, such as the pictures and the
  // scenario's out folder, not just the files made through write.
  ~scratch() { std::filesystem::remove_all(dir_); }
  // Opened in binary so that CR LF, NUL bytes and byte-order marks reach the disk exactly as the
  // test spells them; text mode on Windows would turn each LF into CR LF. The stream is a
  // temporary, closed at the end of its statement, so the file is complete before the path is
  // returned and a command reads it.
  std::string write(const std::string& name, const std::string& text) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Joins the name to the folder and creates nothing: it is for files a command is to write, or
  // for reading them afterwards.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// The whole file byte for byte, so pictures can be compared as strings. A file that cannot be
// opened gives an empty string and no error, so two missing pictures would compare equal; a caller
// comparing files has to check that they are not empty.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// panelhost with these arguments, its output with Windows' line ends made plain: its commands run
// in this process as panelhost.exe runs them (tests/in_process.h), validate as panelhost.exe.
process_result run_panelhost(const std::string& arguments) {
  process_result r = in_process::run_line(arguments);
  // The tests expect lines ending in a bare LF. Every CR goes, not just those before an LF, so a
  // test cannot tell from this result whether a command printed one.
  std::erase(r.out, '\r');
  std::erase(r.err, '\r');
  return r;
}

// The module's tooltip ids, variables read and events sent, as the host sees them.
struct exchange {
  // Sets, so a help id shared by several rectangles counts once and a failing test reports the
  // numbers in rising order.
  std::set<UINT32> tooltips, read;
};
// Loads a gauge, runs it for two ticks and copies out what it declared and read. The run comes
// first because a gauge answers no mouse query until it has run, as the lever quadrant's tests
// show.
exchange exchanged(const std::string& name) {
  auto g = gauge::load(name + ".gau");
  g->run(2);
  exchange x{{}, g->variables_read()};
  for (const mouse_node& n : g->mouse_nodes())
    if (n.record->help_id) x.tooltips.insert(n.record->help_id);
  // Killed once the numbers are copied: x holds plain values, so it stays good after the gauge is
  // gone, while the node records are reached through the gauge.
  g->kill();
  return x;
}

}  // namespace

// Token variables read back what was set last, whatever their number (those below 4096 are
// also kept by index), unset ones read 0, and the table of all holds exactly those set.
TEST(variables, read_back_what_was_set_last_at_every_number) {
  // 4095, 4096 and 4097 stand on both sides of the bound between numbers kept by index and the
  // rest; 0 and 0xFFFFFFFF are the ends of the 32-bit range.
  const UINT32 numbers[] = {0, 1, 81, 429, 4095, 4096, 4097, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
  variables v;
  for (UINT32 id : numbers) EXPECT_EQ(v.get(id), 0.0) << id;
  double value = 0.5;
  // Each number is set twice with a growing value, so a first value that stuck would show: number
  // 0 gets 1.5 then 2.5, number 1 gets 3.5 then 4.5, number 81 gets 5.5 then 6.5.
  for (UINT32 id : numbers) v.set(id, value += 1), v.set(id, value += 1);
  value = 0.5;
  std::map<UINT32, double> expected;
  for (UINT32 id : numbers) {
    // Replays the sums above by steps of 2, landing on the second value given to each number: 2.5,
    // 4.5, 6.5 and so on. Halves are exact in binary, so equality needs no tolerance.
    value += 2;
    EXPECT_EQ(v.get(id), value) << id;
    expected[id] = value;
  }
  // Neighbours of the numbers that were set; a value stored one place off would turn up here.
  for (UINT32 id : {2u, 428u, 430u, 4094u, 4098u, 0xFFFFFFFEu}) EXPECT_EQ(v.get(id), 0.0) << id;
  // Compared after unset numbers have been read, before and after the sets, so it also shows that
  // reading a variable does not add it to the table.
  EXPECT_EQ(v.all(), expected);
  // A copy has its own storage: the later change to v must leave the copy at 6.5. Number 81 is
  // below 4096, so this tries the part kept by index.
  variables copy = v;
  v.set(81, -1);
  EXPECT_EQ(copy.get(81), expected[81]);
  EXPECT_EQ(v.get(81), -1.0);
}

TEST(model, the_built_in_model_is_the_shipped_file) {
  aircraft_model shipped = aircraft_model::read(SOURCE_DIR "/panels/twin/aircraft.model");
  const aircraft_model& built_in = aircraft_model::built_in();
  // The sizes are asserted, not just expected, because the loops below index both models by the
  // same i and would run past the end of the shorter one. For events the count is all that is
  // compared here.
  ASSERT_EQ(shipped.variables().size(), built_in.variables().size());
  ASSERT_EQ(shipped.events().size(), built_in.events().size());
  ASSERT_EQ(shipped.tooltips().size(), built_in.tooltips().size());
  for (size_t i = 0; i < shipped.variables().size(); ++i) {
    EXPECT_EQ(shipped.variables()[i].name, built_in.variables()[i].name);
    EXPECT_EQ(shipped.variables()[i].per_unit, built_in.variables()[i].per_unit);
  }
  for (size_t i = 0; i < shipped.tooltips().size(); ++i) EXPECT_EQ(shipped.tooltips()[i].text, built_in.tooltips()[i].text);
  // Compares addresses, not contents: model() must hand out the built-in object itself. This holds
  // only while no earlier test in the process has left another model in use, so a test that calls
  // use_model has to call use_built_in_model before it ends.
  EXPECT_EQ(&model(), &built_in);  // what panelhost uses unless told otherwise
}

// What each gauge exchanges with the simulator, by the names and units of the sample model.
struct named_variable {
  UINT32 number;
  const char* name;
  const char* unit;
  // per_unit is how many of the variable's raw numbers make one unit, and low and high are in the
  // unit. For a lever, 100% times 163.84 gives 16384; for manifold pressure, 30 inHg times 1040
  // gives 31200.
  double per_unit, low, high;
};

TEST(model, names_every_variable_event_and_tooltip_of_our_gauges) {
  const named_variable expected[] = {
      {187, "manifold_pressure", "inHg", 1040, 0, 50},      {128, "throttle_left", "%", 163.84, 0, 100},
      {163, "throttle_right", "%", 163.84, 0, 100},         {129, "propeller_left", "%", 163.84, 0, 100},
      {164, "propeller_right", "%", 163.84, 0, 100},        {130, "mixture_left", "%", 163.84, 0, 100},
      {165, "mixture_right", "%", 163.84, 0, 100},          {81, "heading", "deg", 1, 0, 360},
      {429, "engine_speed", "rpm", 1, 0, 3500},             {5, "tachread_third_source", "", 1, 0, 0},
      {104, "indicator_lamp", "bool", 1, 0, 1},             {10, "panel_lights", "bool", 1, 0, 1},
  };
  const aircraft_model& m = aircraft_model::built_in();
  for (const named_variable& e : expected) {
    SCOPED_TRACE(e.name);
    const model_variable* v = m.variable(e.number);
    // Asserted because the checks below read through the pointer; a variable missing from the
    // model ends the test here instead of crashing it.
    ASSERT_NE(v, nullptr);
    // The same pointer must come back, so looking up by name and looking up by number lead to one
    // record and not to two copies that could differ.
    EXPECT_EQ(m.variable(std::string_view(e.name)), v);
    EXPECT_EQ(v->unit, e.unit);
    EXPECT_EQ(v->per_unit, e.per_unit);
    EXPECT_EQ(v->low, e.low);
    EXPECT_EQ(v->high, e.high);
  }
  // Full lever travel is the format's 16384, exactly.
  EXPECT_EQ(m.variable(128)->high_number(), 16384.0);

  // Every variable our built gauges read and every tooltip they declare is in the model.
  for (const gauge_size& s : our_gauges) {
    SCOPED_TRACE(s.name);
    // Stops with a plain failure when the module has not been built, before an attempt to load it.
    ASSERT_TRUE(module_built(s.name));
    exchange x = exchanged(s.name);
    // Without this, a gauge that reported no reads at all would pass, since the loop below would
    // have nothing to check.
    EXPECT_FALSE(x.read.empty());
    for (UINT32 id : x.read) EXPECT_NE(m.variable(id), nullptr) << id;
    for (UINT32 id : x.tooltips) EXPECT_NE(m.tooltip(id), nullptr) << hex(id);
  }

  struct named_event {
    UINT32 number;
    const char* name;
    model_event::effect_t effect;
    // The raw number of the token variable the event acts on, even where the model file names that
    // variable by its name.
    UINT32 variable;
  };
  const named_event events[] = {
      {0x1011C, "throttle_left_set", model_event::set, 128},   {0x1011D, "throttle_right_set", model_event::set, 163},
      {0x10183, "propeller_left_set", model_event::set, 129},  {0x10184, "propeller_right_set", model_event::set, 164},
      {0x1017F, "mixture_left_set", model_event::set, 130},    {0x10180, "mixture_right_set", model_event::set, 165},
      {0x100BF, "indicator_lamp_toggle", model_event::toggle, 104}, {0x100D6, "panel_lights_toggle", model_event::toggle, 10},
  };
  for (const named_event& e : events) {
    SCOPED_TRACE(e.name);
    const model_event* k = m.event(e.number);
    ASSERT_NE(k, nullptr);
    // As with variables, the name and the number must lead to the same record.
    EXPECT_EQ(m.event(std::string_view(e.name)), k);
    EXPECT_EQ(k->effect, e.effect);
    EXPECT_EQ(k->variable, e.variable);
  }
}

// What the simulator does with key events, by effect: set holds to the range, toggle flips, add
// moves and holds.
TEST(model, event_effects) {
  // Parsed from text without a file; the second argument is the name the model goes by. The last
  // event sets 999, a number the text never declares: an event may name an undeclared variable by
  // number.
  aircraft_model m = aircraft_model::parse(
      "variable 128 lever % 163.84 0 100\n"
      "variable 10 lights bool 1 0 1\n"
      "variable 300 trim deg 1 -10 10\n"
      "event 0x1 lever_set set lever\n"
      "event 0x2 lights_toggle toggle lights\n"
      "event 0x3 trim_up add trim 4deg\n"
      "event 0x4 trim_down add trim -2.5\n"
      "event 0x5 nothing none -\n"
      "event 0x6 free_set set 999\n",
      "m");
  // The event, the variable's value before it, the value sent with the event, and the value that
  // should result. An empty result means that the event changes no variable, as for effect none.
  struct effect_case {
    UINT32 event;
    double current;
    std::int32_t value;
    std::optional<double> result;
  };
  // The lever's range of 0 to 100% is 0 to 16384 raw, so a set of 20000 is held to 16384 and one
  // of -109 to 0. A toggle ignores the value sent and takes anything other than 0 as on, so 0.5
  // becomes 0. An add ignores it too: 8 + 4 = 12 is held to 10, and -9 - 2.5 = -11.5 to -10.
  const effect_case cases[] = {
      {0x1, 0, 8192, 8192},   {0x1, 0, 16384, 16384}, {0x1, 0, 20000, 16384}, {0x1, 5, -109, 0},
      {0x2, 0, 0, 1},         {0x2, 1, 0, 0},         {0x2, 0.5, 7, 0},       {0x3, 0, 0, 4},
      {0x3, 8, 0, 10},        {0x4, 0, 0, -2.5},      {0x4, -9, 0, -10},      {0x5, 3, 1, std::nullopt},
      {0x6, 0, -2000000000, -2000000000.0},  // a variable the model does not know has no range
  };
  for (const effect_case& c : cases) {
    SCOPED_TRACE(hex(c.event) + " from " + std::to_string(c.current));
    // The event is dereferenced without a check, so an event number used in the cases must be
    // declared in the text parsed above.
    EXPECT_EQ(m.event_result(*m.event(c.event), c.current, c.value), c.result);
  }
}

// A value written in its unit (the window's value boxes show it so), with the unit's decimals,
// reads back as the value to within them: a unit with a scale, a symbol, one of 1 per unit, a
// switch, a plain number, an unknown variable; a unit a model gives other decimals, one it gives
// none (6 significant digits), and none shown as -0.
TEST(model, a_value_in_its_unit_has_its_units_decimals_and_reads_back) {
  const aircraft_model sample = aircraft_model::built_in();
  // This model covers the ways a unit gets its decimals: DEG is given 3 and applies to deg, as
  // unit names match whatever their case; psi is given 0; inHg is left at its default; gal/h has
  // neither and falls back to 6 significant digits.
  const aircraft_model own = aircraft_model::parse(
      "variable 187 manifold_pressure inHg 1040 0 50\nvariable 81 heading deg 1 0 360\nvariable 7 boost psi 100 0 40\n"
      "unit DEG 3 headings to a thousandth\nunit psi 0\nvariable 8 flow gal/h 1 - -\n", "own.model");
  struct unit_case {
    // A reference, so sample and own must be declared before the cases and outlive them.
    const aircraft_model& m;
    UINT32 number;
    double value;
    const char* text;
  };
  // Worked from per_unit: 28265.9 / 1040 = 27.1787, shown as 27.18, and 1234 / 100 = 12.34, shown
  // as 12 psi with no decimals. -0.5 / 163.84 rounds to zero and must lose its sign. A switch
  // shows on and off for 1 and 0 alone, so 5 stays a number. 1.04e18 / 1040 = 1e15 changes to the
  // exponent form.
  const unit_case cases[] = {
      {sample, 187, 31200, "30.00 inHg"}, {sample, 187, 28265.9, "27.18 inHg"}, {sample, 187, -1040, "-1.00 inHg"},
      {sample, 128, 8192, "50.0%"},       {sample, 128, 1199.3, "7.3%"},          {sample, 128, -0.5, "0.0%"},
      {sample, 81, 98.0833, "98 deg"},    {sample, 81, 93.5, "94 deg"},            {sample, 429, 38.9585, "39 rpm"},
      {sample, 10, 1, "on"},              {sample, 10, 0, "off"},                  {sample, 10, 5, "5"},
      {sample, 5, 7, "7"},                {sample, 999, 12.5, "12.5"},             {sample, 187, 1.04e18, "1e+15 inHg"},
      {own, 81, 98.08333, "98.083 deg"},  {own, 7, 1234, "12 psi"},                {own, 187, 28265.9, "27.18 inHg"},
      {own, 8, 2.718281828, "2.71828 gal/h"},
  };
  for (const unit_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " = " + short_number(c.value));
    EXPECT_EQ(c.m.value_in_unit(c.number, c.value), c.text);
    const model_variable* v = c.m.variable(c.number);
    // Rounding to no decimals is off by half a unit at most, which is per_unit * 0.5 in raw
    // numbers; units with more decimals fall well inside that. Values shown as plain numbers have
    // 6 significant digits, hence the relative 1e-5, and the 1e-9 keeps the tolerance above zero
    // for a value of 0. Testing v first lets the undeclared variable 999 take the second branch.
    double within = v && !v->unit.empty() && !v->is_switch() ? v->per_unit * 0.5 : 1e-5 * std::fabs(c.value) + 1e-9;
    // The added relative term leaves room for floating-point rounding at great sizes: next to
    // 1.04e18, the 520 that half an inHg allows is little more than the spacing of doubles.
    EXPECT_NEAR(c.m.parse_value(c.number, c.m.value_in_unit(c.number, c.value)), c.value, within + 1e-9 * std::fabs(c.value));
  }
  // Kept out of the table because NaN is not near anything, itself included, so the read-back
  // check could not pass. It is shown without its unit.
  EXPECT_EQ(sample.value_in_unit(187, NAN), "nan");
  // The units the file gives come first, in its order and its spelling, then the defaults it did
  // not replace. The default for deg is absent because DEG took its place.
  std::vector<std::pair<std::string, int>> units;
  for (const model_unit& u : own.units()) units.push_back({u.name, u.decimals});
  EXPECT_EQ(units, (std::vector<std::pair<std::string, int>>{{"DEG", 3}, {"psi", 0}, {"inHg", 2}, {"rpm", 0}, {"%", 1}}));
}

// A variable hidden by the model file: by name or number, declared before or after; the rest not.
TEST(model, a_hide_entry_marks_its_variable_hidden) {
  const aircraft_model m = aircraft_model::parse(
      "hide third  read, shown nowhere\nvariable 5 third - 1 - -\nvariable 6 fourth - 1 - -\n"
      "variable 7 shown - 1 - -\nhide 6\n", "hides.model");
  // Hidden by name, in a line that comes before the variable's own declaration; variable 6 is
  // hidden by number in a line after it.
  EXPECT_TRUE(m.variable(5)->hidden);
  EXPECT_TRUE(m.variable(6)->hidden);
  EXPECT_FALSE(m.variable(7)->hidden);
  EXPECT_TRUE(aircraft_model::built_in().variable("tachread_third_source")->hidden);
  EXPECT_FALSE(aircraft_model::built_in().variable("engine_speed")->hidden);
  // panelhost model says so, and gives each unit's decimals.
  scratch s;
  // The hide line here gives no reason, which the format allows; the words read only belong to the
  // variable's description and are printed after the hidden mark.
  process_result r = run_panelhost("model --model " + s.write("hides.model", "variable 5 third - 1 - - read only\nhide 5\nunit rpm 1\n"));
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  5     third                  -                      -            (hidden in the window) read only\n"));
  // The listing follows the order of units(): the file's own rpm first, without a mark, then the
  // remaining defaults marked as such.
  EXPECT_THAT(r.out, HasSubstr("units (decimals in the window's value boxes; other units 6 significant digits):\n"
                               "  rpm      1\n  inHg     2 (default)\n  deg      0 (default)\n  %        1 (default)\n"));
}

// A model file with a fault: one line naming the file and the line, from the program, exit 1.
struct bad_model {
  // Becomes the last part of the test's name, so it may hold letters, digits and underscores alone
  // and must differ from the other cases' names.
  const char* name;
  // A std::string and not a char pointer, because two of the cases hold NUL bytes, at which a C
  // string would end.
  std::string text;
  // Counted from 1; 0 stands for a fault of the file as a whole, whose message names no line.
  int line;
  // The message from just after the file and line. It may stop early, leaving the end of the
  // message unchecked.
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// bad_model. Without it a failure would print the struct's raw bytes.
void PrintTo(const bad_model& b, std::ostream* os) { *os << b.name; }

class bad_models : public testing::TestWithParam<bad_model> {};

TEST_P(bad_models, give_one_line_naming_the_file_and_line) {
  scratch s;
  std::string file = s.write("bad.model", GetParam().text);
  process_result r = run_panelhost("model --model " + file);
  EXPECT_EQ(r.exit_code, 1u);
  // A faulty model must print nothing of the listing, not even the entries before the fault.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  std::string where = GetParam().line ? file + ":" + std::to_string(GetParam().line) + ": " : file + ": ";
  EXPECT_THAT(r.err, HasSubstr("panelhost: " + where + GetParam().expected)) << r.err;
}

const char good_head[] = "# a model\nvariable 187 manifold_pressure inHg 1040 0 50 manifold pressure\n";

std::string after_head(const std::string& text) { return good_head + text; }

// One fault per case. Duplicates are written in two forms where they can be, so that values and
// not spellings are compared: 65536 is 0x10000, and 43118 is 0xA86E. The s suffix on a literal
// keeps the bytes after a NUL. In the last case the \xfe escape ends at the v, which is no
// hexadecimal digit, leaving a UTF-16 byte-order mark and text.
INSTANTIATE_TEST_SUITE_P(
    model_file, bad_models,
    testing::Values(
        bad_model{"unknown_entry", "# x\nvariabel 1 a - 1 - -\n", 2,
                  "unknown entry \"variabel\": expected variable, event, tooltip, unit or hide (or # for a comment)"},
        bad_model{"no_name", "variable 187\n", 1, "expected a name: variable NUMBER NAME UNIT"},
        bad_model{"number_zero", "variable 0 a - 1 - -\n", 1, "token variable: expected a whole number from 1 to 2147483647"},
        bad_model{"number_too_big", "variable 2147483648 a - 1 - -\n", 1, "token variable: expected a whole number from 1"},
        bad_model{"number_signed", "variable -5 a - 1 - -\n", 1,
                  "token variable: expected a whole number from 1 to 2147483647 (decimal, or hexadecimal after 0x), got \"-5\""},
        bad_model{"upper_case_name", "variable 5 Boost - 1 - -\n", 1, "expected a name of lower-case letters, digits and _"},
        bad_model{"bad_unit", "variable 5 boost in.hg 1 - -\n", 1, "unit: expected letters, % and /, or - for none"},
        bad_model{"per_unit_zero", "variable 5 boost inHg 0 - -\n", 1, "per-unit: expected a number above 0, got 0"},
        bad_model{"per_unit_word", "variable 5 boost inHg many - -\n", 1, "per-unit: expected a number, got \"many\""},
        bad_model{"per_unit_infinite", "variable 5 boost inHg inf - -\n", 1, "per-unit: expected a number, got \"inf\""},
        bad_model{"switch_scaled", "variable 5 lamp bool 2 0 1\n", 1, "per-unit: a switch has 1, got 2"},
        bad_model{"half_range", "variable 5 boost inHg 1 0 -\n", 1, "range: expected two numbers, or - - for none"},
        bad_model{"range_reversed", "variable 5 boost inHg 1 50 10\n", 1, "range: the low end 50 is above the high end 10"},
        bad_model{"no_range", "variable 5 boost inHg 1\n", 1, "expected the range's low end"},
        bad_model{"same_number", after_head("variable 187 boost inHg 1 0 1\n"), 3,
                  "token variable 187 is declared already, on line 2"},
        bad_model{"same_name", after_head("variable 188 manifold_pressure inHg 1 0 1\n"), 3,
                  "the name manifold_pressure is taken already, by token variable 187 on line 2"},
        bad_model{"unknown_effect", after_head("event 0x10000 go push manifold_pressure\n"), 3,
                  "unknown effect \"push\": expected set, toggle, add or none"},
        bad_model{"unknown_variable", after_head("\nevent 0x10000 go set boost\n"), 4,
                  "no token variable named boost in the model"},
        bad_model{"none_with_variable", "event 0x10000 go none 187\n", 1, "an event of effect none names no variable: expected -"},
        bad_model{"set_without_variable", "event 0x10000 go set -\n", 1, "expected the variable it acts on, got -"},
        bad_model{"add_without_amount", after_head("event 0x10000 up add manifold_pressure\n"), 3,
                  "expected the amount it adds"},
        bad_model{"add_wrong_unit", after_head("event 0x10000 up add manifold_pressure 1rpm\n"), 3,
                  "amount: expected a number, or a number in inHg"},
        bad_model{"same_event", "event 0x10000 a none -\nevent 65536 b none -\n", 2, "key event 0x10000 is declared already, on line 1"},
        bad_model{"same_event_name", "event 0x10000 a none -\nevent 0x10001 a none -\n", 2,
                  "the name a is taken already, by key event 0x10000 on line 1"},
        bad_model{"event_zero", "event 0 a none -\n", 1, "key event: expected a whole number from 1 to 0xFFFFFFFF"},
        bad_model{"tooltip_without_text", "tooltip 0xA86E   \n", 1, "expected the tooltip's text: tooltip HELP-ID TEXT"},
        bad_model{"same_tooltip", "tooltip 0xA86E a\n\ntooltip 43118 b\n", 3, "help id 0xA86E has a text already, on line 1"},
        bad_model{"unit_without_decimals", "unit inHg\n", 1, "expected the decimals a value in it is shown with: unit UNIT DECIMALS"},
        bad_model{"unit_decimals_too_many", "unit inHg 7\n", 1, "decimals: expected a whole number from 0 to 6, got \"7\""},
        bad_model{"unit_decimals_word", "unit inHg two\n", 1, "decimals: expected a whole number from 0 to 6, got \"two\""},
        bad_model{"unit_bad_name", "unit in.hg 2\n", 1, "unit: expected letters, % and /, got \"in.hg\""},
        bad_model{"same_unit", "unit inHg 2\nunit INHG 1\n", 2, "unit INHG has its decimals already, on line 1"},
        bad_model{"hide_nothing", "hide\n", 1, "expected the token variable to hide, by name or number: hide VARIABLE WHY"},
        bad_model{"hide_unknown_name", after_head("hide boost\n"), 3, "hide: no token variable named \"boost\" in the model"},
        bad_model{"hide_undeclared_number", after_head("hide 5\n"), 3,
                  "hide: token variable 5 is not in the model: declare it with a variable line"},
        bad_model{"hide_twice", after_head("hide 187\nhide manifold_pressure\n"), 4,
                  "hide: token variable 187 manifold_pressure is hidden already"},
        bad_model{"nul_byte", "# ok\ntooltip 0xA86E a\0b\n"s, 2, "holds a NUL byte: not a text line"},
        bad_model{"control_character", "tooltip 0xA86E a\x1b[31m\n", 1, "holds a control character or is not UTF-8 text"},
        bad_model{"not_utf8", "tooltip 0xA86E caf\xe9\n", 1, "holds a control character or is not UTF-8 text"},
        bad_model{"utf16", "\xff\xfev\0a\0r\0"s, 0, "is UTF-16 text; expected UTF-8"}),
    [](const testing::TestParamInfo<bad_model>& i) { return std::string(i.param.name); });

// Two kinds of failure with their own exit codes: a model file that cannot be used gives 1, and a
// command line that is wrong in itself, here an option without its value, gives 2.
TEST(model, a_file_that_cannot_be_read_is_one_line) {
  process_result r = run_panelhost("model --model ../no/such.model");
  EXPECT_EQ(r.exit_code, 1u);
  EXPECT_EQ(r.err, "panelhost: ../no/such.model: no such file\n");
  r = run_panelhost("model --model");
  EXPECT_EQ(r.exit_code, 2u);
  EXPECT_THAT(r.err, HasSubstr("--model needs a value"));
}

// A model that is good in every way the format allows: a byte-order mark, CR LF line ends,
// comments after blanks, hexadecimal and decimal numbers, an event naming a variable declared
// after it, UTF-8 in a tooltip, a # inside a text.
TEST(model, a_good_file_in_every_form) {
  aircraft_model m = aircraft_model::parse(
      "\xEF\xBB\xBF# head\r\n"
      "   # indented comment\r\n"
      "event 0x10000 boost_up add boost 0.5psi  raises the boost\r\n"
      "variable 0x12 boost psi 100 -5 30   boost pressure\r\n"
      "variable 010 lamp bool 1 - -\r\n"
      "tooltip 0xA86E Ladedruck (\xC3\xBC" "berdruck) #1\r\n",
      "good.model");
  // Asserted because the entries are indexed below. They stand in the order of the file.
  ASSERT_EQ(m.variables().size(), 2u);
  EXPECT_EQ(m.variables()[0].number, 0x12u);
  // The blanks before the description and the CR at the line's end are not part of it.
  EXPECT_EQ(m.variables()[0].description, "boost pressure");
  EXPECT_EQ(m.variables()[1].number, 10u);  // decimal: no octal
  EXPECT_FALSE(m.variables()[1].has_range);
  // The event's line stands above the variable's, so names can be settled only once the whole text
  // has been read.
  EXPECT_EQ(m.event(0x10000)->variable, 0x12u);
  // The amount is kept in the variable's raw numbers: 0.5 psi at 100 per psi is 50.
  EXPECT_EQ(m.event(0x10000)->amount, 50);
  EXPECT_EQ(m.event(0x10000)->description, "raises the boost");
  // A # starts a comment only at the beginning of a line, so this one stays in the text. The
  // literal is split after \xBC because the b and e that follow are hexadecimal digits and would
  // be taken into the escape.
  EXPECT_EQ(m.tooltip(0xA86E)->text, "Ladedruck (\xC3\xBC" "berdruck) #1");
}

// What a user writes for --var, and what panelhost shows back beside the number.
struct var_case {
  // Put into the command line as it stands, so a value with a space in it brings its own quotation
  // marks.
  const char* given;
  const char* shown;  // the line render prints, or the error's text
};

TEST(names_and_units, go_into_render_and_come_out_beside_the_number) {
  ASSERT_TRUE(module_built("boostdial"));
  scratch s;
  // The line shows the model's number and name, the raw number, and the value in its unit: 35.5 *
  // 1040 = 36920, and 12345.5 / 1040 = 11.8707. With one raw number per unit the two are the same,
  // so heading gets no brackets. A number the model does not know is accepted and shown bare.
  // Units match in any case.
  const var_case good[] = {
      {"manifold_pressure=30inHg", "187 manifold_pressure = 31200 (30 inHg)"},
      {"187=31200", "187 manifold_pressure = 31200 (30 inHg)"},
      {"0xBB=31200", "187 manifold_pressure = 31200 (30 inHg)"},
      {"\"manifold_pressure=30 inHg\"", "187 manifold_pressure = 31200 (30 inHg)"},
      {"manifold_pressure=30INHG", "187 manifold_pressure = 31200 (30 inHg)"},
      {"manifold_pressure=35.5inHg", "187 manifold_pressure = 36920 (35.5 inHg)"},
      {"manifold_pressure=12345.5", "187 manifold_pressure = 12345.5 (11.8707 inHg)"},
      {"throttle_left=50%", "128 throttle_left = 8192 (50%)"},
      {"heading=90deg", "81 heading = 90 deg"},
      {"engine_speed=2400", "429 engine_speed = 2400 rpm"},
      {"panel_lights=on", "10 panel_lights = 1 (on)"},
      {"indicator_lamp=OFF", "104 indicator_lamp = 0 (off)"},
      {"5=7", "5 tachread_third_source = 7"},
      {"99999=5", "99999 = 5"},
  };
  for (const var_case& c : good) {
    SCOPED_TRACE(c.given);
    process_result r = run_panelhost("render boostdial.gau --var " + std::string(c.given) + " -o " + s.path("v.png"));
    EXPECT_EQ(r.exit_code, 0u) << r.err;
    // The line end is part of what is looked for, so extra text after the expected words fails the
    // case.
    EXPECT_THAT(r.out, HasSubstr(std::string(c.shown) + "\n"));
  }
  // Names must be whole and in their exact case, unlike units. 4294967296 is 2 to the 32nd, which
  // would turn into 0 if it were cut to 32 bits; it has to be refused as out of range.
  const var_case bad[] = {
      {"manifold_pressure=30rpm", "--var manifold_pressure=30rpm: expected a number, or a number in inHg such as 50inHg, got \"30rpm\""},
      {"manifold=30", "--var manifold=30: no token variable named \"manifold\" in the model"},
      {"Manifold_Pressure=30", "no token variable named \"Manifold_Pressure\""},
      {"99=30inHg", "expected a number (token variable 99 is not in the model, so it takes no unit), got \"30inHg\""},
      {"4294967296=5", "token variable: expected a whole number from 1 to 2147483647"},
      {"0=5", "token variable: expected a whole number from 1 to 2147483647"},
      {"panel_lights=bright", "expected a number, off or on, got \"bright\""},
      {"heading=", "expected a number, or a number in deg such as 360deg, got \"\""},
      {"187", "--var: expected VARIABLE=VALUE"},
  };
  for (const var_case& c : bad) {
    SCOPED_TRACE(c.given);
    process_result r = run_panelhost("render boostdial.gau --var " + std::string(c.given) + " -o " + s.path("v.png"));
    // A bad --var is a fault of the command line, so the code is 2, where a bad model file gives
    // 1.
    EXPECT_EQ(r.exit_code, 2u);
    EXPECT_THAT(r.err, HasSubstr(c.shown));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// The same picture, however the value is written.
TEST(names_and_units, a_value_in_its_unit_draws_what_the_number_draws) {
  ASSERT_TRUE(module_built("boostdial"));
  scratch s;
  const char* forms[] = {"187=31200", "manifold_pressure=30inHg", "manifold_pressure=31200"};
  std::vector<std::string> pictures;
  for (const char* f : forms) {
    // Numbered by the pictures collected so far: p0.png, p1.png, p2.png. Separate names keep one
    // run from passing on a file left by the run before.
    std::string out = s.path(std::string("p") + std::to_string(pictures.size()) + ".png");
    process_result r = run_panelhost("render boostdial.gau --ticks 60 --var " + std::string(f) + " -o " + out);
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    pictures.push_back(file_text(out));
    // file_text gives an empty string for a missing file, and the comparisons below would call two
    // of those equal.
    EXPECT_FALSE(pictures.back().empty());
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  EXPECT_EQ(pictures[0], pictures[2]);
  // And a different value draws differently: the comparison can fail.
  std::string other = s.path("other.png");
  ASSERT_EQ(run_panelhost("render boostdial.gau --ticks 60 --var manifold_pressure=40inHg -o " + other).exit_code, 0u);
  EXPECT_NE(file_text(other), pictures[0]);
}

struct warning_case {
  // The command without its -o option, which the loop adds so that the picture lands in the test's
  // folder.
  const char* arguments;
  const char* warning;  // on stderr; the command still succeeds
};

TEST(names_and_units, warnings_for_unread_variables_and_values_out_of_range) {
  ASSERT_TRUE(module_built("boostdial"));
  ASSERT_TRUE(module_built("levrack"));
  scratch s;
  // Two ways to go unread, one variable outside the model and one in it that this gauge does not
  // use, and two ways to be out of range: 60 * 1040 = 62400 lies above 50 inHg, and a raw -1 is -1
  // / 163.84 = -0.00610352%, just below 0.
  const warning_case cases[] = {
      {"render boostdial.gau --var 99999=5", "warning: --var 99999 = 5: no gauge loaded reads it"},
      {"render boostdial.gau --var heading=90", "warning: --var 81 heading = 90 deg: no gauge loaded reads it"},
      {"render boostdial.gau --var manifold_pressure=60inHg",
       "warning: --var 187 manifold_pressure = 62400 (60 inHg) is outside its range 0 to 50 inHg"},
      {"render levrack.gau --var throttle_left=-1", "warning: --var 128 throttle_left = -1 (-0.00610352%) is outside its range 0 to 100%"},
  };
  for (const warning_case& c : cases) {
    SCOPED_TRACE(c.arguments);
    process_result r = run_panelhost(std::string(c.arguments) + " -o " + s.path("w.png"));
    EXPECT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_THAT(r.err, HasSubstr(std::string("panelhost: ") + c.warning + "\n"));
  }
  // A variable the gauge reads, in range: no warning.
  process_result r = run_panelhost("render boostdial.gau --var manifold_pressure=30inHg -o " + s.path("w.png"));
  // The whole of stderr must be empty, so a new message of any sort on this plain run would fail
  // here.
  EXPECT_EQ(r.err, "");
}

// Key events come out with their names and, for a set event, the value in the variable's unit.
TEST(names_and_units, key_events_come_out_named_in_render_scenario_and_validate) {
  ASSERT_TRUE(module_built("levrack"));
  ASSERT_TRUE(module_built("litesw"));
  scratch s;
  // Column 40 belongs to the left throttle. The press on row 75 sends (150 - 75) * 16384 / 150 =
  // 8192, and the move to row 10 sends 140 * 16384 / 150 = 15291 with the fraction dropped, which
  // is 93.3289%.
  process_result r = run_panelhost("render levrack.gau --drag 40,75:40,10 -o " + s.path("l.png"));
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_THAT(r.out, HasSubstr("key event 0x1011C throttle_left_set value 8192 (50%)\n"
                               "key event 0x1011C throttle_left_set value 15291 (93.3289%)\n"));
  r = run_panelhost("render litesw.gau --click 20,30 -o " + s.path("l.png"));
  // A toggle event carries no lever value, so its 0 is printed without a unit.
  EXPECT_THAT(r.out, HasSubstr("key event 0x100D6 panel_lights_toggle value 0\n"));

  // Two gauges in one window, so the tests below can tell which gauge an event came from and which
  // variables neither of them reads.
  std::string cfg = s.write("panel.cfg", "[Window00]\nsize_mm=400,200\ngauge00=levrack!levrack, 0, 0\n"
                                         "gauge01=litesw!litesw, 300, 0\n");
  // Each line serves a check below: 4242 on the first and manifold pressure on the second are read
  // by neither gauge and must draw a warning, the click must send an event, and the hover must
  // show a tooltip.
  std::string scn = s.write("run.scn", "0 set throttle_left=25% panel_lights=off 4242=1\n"
                                       "1 ramp manifold_pressure=30inHg over 2\n"
                                       "2 click litesw:20,30\n3 hover levrack:48,120\n");
  r = run_panelhost("scenario " + cfg + " " + scn + " --gauges . -o " + s.path("out"));
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_THAT(r.out, HasSubstr("tick 0 set 128 throttle_left = 4096 (25%)\n"));
  EXPECT_THAT(r.out, HasSubstr("tick 0 set 10 panel_lights = 0 (off)\n"));
  EXPECT_THAT(r.out, HasSubstr("tick 1 ramp 187 manifold_pressure = 31200 (30 inHg) over 2 ticks\n"));
  EXPECT_THAT(r.out, HasSubstr("tick 2 key event 0x100D6 panel_lights_toggle value 0 from litesw\n"));
  EXPECT_THAT(r.out, HasSubstr("tooltip 0xA019 \"Throttle levers\""));
  // The warning names the scenario file and the line that sets the variable. A variable the model
  // knows has its name after the number; 4242 has none.
  EXPECT_THAT(r.err, HasSubstr("run.scn:1: no gauge of [Window00] reads token variable 4242\n"));
  EXPECT_THAT(r.err, HasSubstr("run.scn:2: no gauge of [Window00] reads token variable 187 manifold_pressure\n"));
  // Such a warning ends with the variable's name, so this shows that none was given for the left
  // throttle, which the quadrant reads.
  EXPECT_THAT(r.err, testing::Not(HasSubstr("throttle_left\n")));
  // A line of the log holds the tick, the gauge, the event's number and name, and the value. The
  // line break in front pins the tick to the start of its line.
  EXPECT_THAT(file_text(s.path("out/events.log")), HasSubstr("\n2 litesw 0x100D6 panel_lights_toggle 0\n"));

  r = run_panelhost("validate levrack.gau");
  EXPECT_EQ(r.exit_code, 0u) << r.out;
  // Listed by rising number, not in the order of the levers, so left and right levers are not side
  // by side.
  EXPECT_THAT(r.out, HasSubstr("token variables read: 128 throttle_left, 129 propeller_left, 130 mixture_left, "
                               "163 throttle_right, 164 propeller_right, 165 mixture_right"));
  EXPECT_THAT(r.out, HasSubstr("key events sent: 0x1011C throttle_left_set, 0x1011D throttle_right_set"));
}

// An author's own model, given with --model: new names and units, another effect for an event,
// another tooltip text, in every command that shows them.
TEST(model, another_model_file_changes_names_effects_and_tooltips_without_a_rebuild) {
  ASSERT_TRUE(module_built("levrack"));
  scratch s;
  // Differs from the built-in model in ways the commands can show: levers under other names,
  // another unit and scale for 187, the left lever's event pointed at the right lever, and one new
  // tooltip. It leaves out the other levers and their events, which must then appear as bare
  // numbers.
  std::string m = s.write("mine.model",
                          "variable 128 power_left % 163.84 0 100 left power lever\n"
                          "variable 163 power_right % 163.84 0 100 right power lever\n"
                          "variable 187 boost psi 2000 0 30\n"
                          "# the left lever's event drives the right lever in this aircraft\n"
                          "event 0x1011C cross_feed set power_right\n"
                          "tooltip 0xA019 Power levers\n");
  // The drag ends where it began, on row 75, so the value is half travel, 8192. The 50% beside it
  // comes from the unit of power_right, the variable the event now sets. For --var, 10% is 10 *
  // 163.84 = 1638.4.
  process_result r = run_panelhost("render levrack.gau --model " + m + " --var power_left=10% --drag 40,75:40,75 -o " + s.path("a.png"));
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_THAT(r.out, HasSubstr("128 power_left = 1638.4 (10%)\n"));
  EXPECT_THAT(r.out, HasSubstr("key event 0x1011C cross_feed value 8192 (50%)\n"));
  // The built-in names are gone with the built-in model.
  r = run_panelhost("render levrack.gau --model " + m + " --var throttle_left=10 -o " + s.path("a.png"));
  EXPECT_EQ(r.exit_code, 2u);
  // The message names the model file in use, so a user can see which model lacks the name.
  EXPECT_THAT(r.err, HasSubstr("no token variable named \"throttle_left\" in the model " + m));

  r = run_panelhost("model --model " + m);
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_THAT(r.out, HasSubstr("aircraft model: " + m + "\n"));
  EXPECT_THAT(r.out, HasSubstr("187   boost"));
  EXPECT_THAT(r.out, HasSubstr("0x1011C  cross_feed               set 163 power_right"));
  EXPECT_THAT(r.out, HasSubstr("0xA019   Power levers\n"));

  std::string cfg = s.write("panel.cfg", "[Window00]\nsize_mm=300,150\ngauge00=levrack!levrack, 0, 0\n");
  std::string scn = s.write("run.scn", "0 set power_left=0 power_right=0\n1 hover levrack:48,120\n"
                                       "2 drag levrack:48,75 levrack:48,75 over 1\n");
  r = run_panelhost("scenario " + cfg + " " + scn + " --model " + m + " --gauges . -o " + s.path("out"));
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_THAT(r.out, HasSubstr("tooltip 0xA019 \"Power levers\""));
  EXPECT_THAT(file_text(s.path("out/events.log")), HasSubstr("\n2 levrack 0x1011C cross_feed 8192\n"));

  r = run_panelhost("validate levrack.gau --model " + m);
  // Variables missing from the author's model are still read by the gauge and still listed, by
  // number alone.
  EXPECT_THAT(r.out, HasSubstr("token variables read: 128 power_left, 129, 130, 163 power_right, 164, 165"));
  EXPECT_THAT(r.out, HasSubstr("key events sent: 0x1011C cross_feed, 0x1011D, "));
}

// The event's effect reaches the variables a gauge shares: the left lever's drag moves the right
// knob under the author's model, the left one under the built-in model.
TEST(model, the_effect_of_an_event_is_the_models) {
  ASSERT_TRUE(module_built("levrack"));
  auto g = gauge::load("levrack.gau");
  g->run(1);
  // The press alone sends the value for row 75, 8192, and the model's effect writes it to variable
  // 128. The release at the same point sends nothing more.
  g->mouse(mouse_action::left_press, {40, 75});
  g->mouse(mouse_action::left_release, {40, 75});
  EXPECT_EQ(g->vars().get(128), 8192);
  EXPECT_EQ(g->vars().get(163), 0);
  g->kill();

  // Changes the model for the whole process, not for one gauge, so it has to be undone before the
  // test ends.
  use_model(aircraft_model::parse("variable 163 right % 163.84 0 100\nevent 0x1011C cross set right\n", "cross"));
  // A fresh gauge starts with no variables set, so the 0 expected for 128 below is not left over
  // from the first half.
  g = gauge::load("levrack.gau");
  g->run(1);
  // Row 0 is full travel, 16384, a value the first half did not produce.
  g->mouse(mouse_action::left_press, {40, 0});
  g->mouse(mouse_action::left_release, {40, 0});
  EXPECT_EQ(g->vars().get(128), 0);
  EXPECT_EQ(g->vars().get(163), 16384);
  g->kill();
  // Puts the process back for the tests that follow; one of them checks that the built-in model is
  // in use. The checks above are EXPECTs, which do not leave the test when they fail, so this line
  // is still reached.
  use_built_in_model();
}

// inspect --json: a name field holds the aircraft model's name alone, the unit and the tooltip text
// their own fields, null where the model says nothing (here an author's model that knows neither
// the third source variable nor the lamp's event), lists in the order of their numbers; schema 2.
TEST(inspect, json_names_hold_names_alone_with_units_and_texts_beside_them) {
  scratch s;
  // Knows the engine speed and the lamp's variable, but not the third source, the lamp's event or
  // its tooltip, so those must come out as null.
  std::string sparse = s.write("sparse.model", "variable 429 engine_speed rpm 1 0 3500\nvariable 104 indicator_lamp bool 1 0 1\n");
  using json = nlohmann::ordered_json;
  struct field_case {
    std::string command;
    std::vector<std::string> path;  // from the gauge's background element: children, then keys
    json expected;
  };
  // The readout has three sources, 429, 0 and 5, and its lists keep three places. The middle
  // source is 0 and has null for name and unit. The third has a name in the built-in model but no
  // unit, so its unit is null there, and under the sparse model its name is null as well.
  const field_case cases[] = {
      {"inspect boostdial.gau --json", {"children", "0", "source_variable_name"}, "manifold_pressure"},
      {"inspect boostdial.gau --json", {"children", "0", "source_variable_unit"}, "inHg"},
      {"inspect lampbtn.gau --json", {"children", "0", "source_variable_name"}, "indicator_lamp"},
      {"inspect lampbtn.gau --json", {"children", "0", "source_variable_unit"}, "bool"},
      {"inspect tachread.gau --json", {"children", "0", "source_variables_names"}, {"engine_speed", nullptr, "tachread_third_source"}},
      {"inspect tachread.gau --json", {"children", "0", "source_variables_units"}, {"rpm", nullptr, nullptr}},
      {"inspect tachread.gau --json --model " + sparse, {"children", "0", "source_variables_names"}, {"engine_speed", nullptr, nullptr}},
  };
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.path.back());
    process_result r = run_panelhost(c.command);
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    json doc = parse_json(r.out);
    EXPECT_EQ(doc["schema"], 3);
    json at = doc["gauge"]["elements"][0];
    // Walks down one step at a time. Only "0" is taken as an array index; another digit would be
    // looked up as a key. The library's assignment takes its right side by value, so the child is
    // copied before the parent holding it is replaced. A key that is absent yields null, which
    // equals none of the expected values.
    for (const std::string& step : c.path) at = step == "0" ? at[0] : at[step];
    EXPECT_EQ(at, c.expected);
  }
  // The mouse rectangles: the help id's text, the event's name, each alone; null for what the
  // author's model lacks.
  for (const std::string& model : {std::string(), " --model " + sparse}) {
    process_result r = run_panelhost("inspect lampbtn.gau --json" + model);
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    // A copy, because the parsed document is a temporary that is gone after this statement; a
    // reference into it would dangle.
    const json whole = parse_json(r.out)["gauge"]["mouse_rectangles"]["tree"][0];
    SCOPED_TRACE(whole.dump());
    // Both arms are wrapped in json because the two sides of ?: need a common type, which a string
    // literal and nullptr do not give here.
    EXPECT_EQ(whole["help_id_text"], model.empty() ? json("Indicator lamp: push to switch") : json(nullptr));
    EXPECT_FALSE(whole.contains("help_id_name"));
    EXPECT_EQ(whole["children"][0]["event_id_name"], model.empty() ? json("indicator_lamp_toggle") : json(nullptr));
  }
  // The text says the same as before, made from the fields.
  process_result r = run_panelhost("inspect tachread.gau --model " + sparse);
  // The same facts as the JSON, joined into one line: the source 0 is left out of the bracket, and
  // a number the model does not know is said to be missing from it.
  EXPECT_THAT(r.out, HasSubstr("source variables: 429, 0, 5 (429 engine_speed in rpm | 5 not in the aircraft model)\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("schema")));
}

// inspect: a summary first, names beside the numbers, the icon's images, the host's calibration
// angles, labelled boxes and the layout choices the records rest on.
struct inspect_case {
  const char* module;
  std::vector<std::string> lines;  // each in the text, in this order
};

TEST(inspect, shows_a_summary_first_and_names_beside_the_numbers) {
  // An entry that spans several lines must match without a gap, while text may stand between one
  // entry and the next. Short entries such as "ours: 1" or "read: 1" could match in many places
  // and mean something only through the entry before them, so the order within a list matters.
  const inspect_case cases[] = {
      {"lampbtn",
       {"module: lampbtn.gau\nsummary:\n  gauge: lampbtn\n  size: 34, 20\n  elements:\n    icon: 1\n    static image: 1\n"
        "  mouse rectangles: 2\n  bitmaps: 3\n  variables read: 104 indicator_lamp, off or on\n"
        "  events sent: 0x100BF indicator_lamp_toggle (by a rectangle)\n"
        "  tooltips: 0xAD80 \"Indicator lamp: push to switch\"\nfile:\n",
        "source variable: 104 (indicator_lamp, off or on)\n", "gauge box: x 0, y 0, width 34, height 20\n",
        "help id: 0xAD80 (\"Indicator lamp: push to switch\")\n", "event id: 0x100BF (indicator_lamp_toggle)\n",
        "named by: icon at 0x", " as its image 2 of 2\n", "layout choices:\n", "record: ELEMENT_ICON\n",
        "field: panel system's words after the image count\n", "ours: 6\n", "read: not read\n", "record: GAUGEHDR\n"}},
      {"boostdial",
       {"  variables read: 187 manifold_pressure in inHg\n  events sent: none\n",
        "source variable: 187 (manifold_pressure in inHg)\n", "value: 10.0\n", "host degrees: 105.12\n", "value: 42.0\n", "host degrees: 307.65\n",
        "field: panel system's words between the callback and the calibration table\n", "ours: 1\n", "read: 1\n",
        "kinds:\n", "records: needle\n", "fit: our layout\n", "read: our layout\n"}},
      {"levrack",
       {"  variables read: 128 throttle_left in %, 129 propeller_left in %, 130 mixture_left in %, 163 throttle_right in %",
        "  events sent: 0x1011C throttle_left_set (by a mouse function), 0x1011D throttle_right_set (by a mouse function), "
        "0x1017F mixture_left_set (by a mouse function), 0x10180 mixture_right_set (by a mouse function), "
        "0x10183 propeller_left_set (by a mouse function), 0x10184 propeller_right_set (by a mouse function)\n",
        "tooltips: 0xA019 \"Throttle levers\", 0xA024 \"Propeller levers\", 0xA025 \"Mixture levers\"\n"}},
      {"tachread", {"source variables: 429, 0, 5 (429 engine_speed in rpm | 5 tachread_third_source)\n", "box size: width 48, height 18\n"}},
  };
  for (const inspect_case& c : cases) {
    SCOPED_TRACE(c.module);
    process_result r = run_panelhost(std::string("inspect ") + c.module + ".gau");
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    // The place just past the last entry found; the next search starts there, which is what holds
    // the entries to their order.
    size_t at = 0;
    for (const std::string& line : c.lines) {
      size_t found = r.out.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line;
      // Moves on only after a match. When an entry is missing, the search for the next one starts
      // from the same place, so one missing line does not make the rest fail with it.
      if (found != std::string::npos) at = found + line.size();
    }
  }
}
