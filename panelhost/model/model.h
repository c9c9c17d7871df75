// The aircraft model: what panelhost knows of the simulator behind a panel, read from a text
// file (panels/twin/aircraft.model is the sample and the built-in default; docs/model.md
// describes the format). The token variables by number and by name, with unit, scale and range;
// the key events and what each does to a variable; the tooltip texts by help id.
//
// Plain C++ over a string, with no Windows header, so that the reader also builds natively.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace panelhost {

// A model file that cannot be read, or a name or value the model does not know: one line. A
// file's errors read "FILE:LINE: what is wrong, and what was expected".
struct model_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct model_variable {
  std::uint32_t number = 0;
  std::string name;
  std::string unit;      // "" for a plain number; "bool" for a switch (0 off, else on)
  double per_unit = 1;   // the simulator's numbers in one unit: 1040 for manifold pressure in inHg
  bool has_range = false;
  double low = 0, high = 0;  // in the unit
  std::string description;
  int line = 0;  // in the model file
  bool hidden = false;  // a hide entry names it: the window's side panel leaves it out

  bool is_switch() const { return unit == "bool"; }
  double in_unit(double number) const { return number / per_unit; }
  double from_unit(double value) const { return value * per_unit; }
  // The range in the simulator's numbers.
  double low_number() const { return from_unit(low); }
  double high_number() const { return from_unit(high); }
};

struct model_event {
  enum effect_t { none, set, toggle, add };
  std::uint32_t number = 0;
  std::string name;
  effect_t effect = none;
  std::uint32_t variable = 0;  // 0 for none
  double amount = 0;           // add: in the simulator's numbers
  std::string description;
  int line = 0;
};

// How many decimals a value in a unit is shown with in the window's value boxes.
struct model_unit {
  std::string name;
  int decimals = 0;
  int line = 0;  // in the model file; 0 for one of the defaults
};

struct model_tooltip {
  std::uint32_t help_id = 0;
  std::string text;
  int line = 0;
};

class aircraft_model {
 public:
  // Reads a model from its text; `file` names it in errors. A byte-order mark is skipped.
  static aircraft_model parse(std::string_view text, const std::string& file);
  static aircraft_model read(const std::string& path);
  // The sample twin's model, built into panelhost from panels/twin/aircraft.model.
  static const aircraft_model& built_in();

  const std::string& file() const { return file_; }
  const std::vector<model_variable>& variables() const { return variables_; }
  const std::vector<model_event>& events() const { return events_; }
  const std::vector<model_tooltip>& tooltips() const { return tooltips_; }
  // The units with a number of decimals: the file's, then the defaults it does not change
  // (inHg 2, rpm 0, deg 0, % 1).
  std::vector<model_unit> units() const;

  // Look-ups: nullptr for what the model does not hold.
  const model_variable* variable(std::uint32_t number) const;
  const model_variable* variable(std::string_view name) const;
  const model_event* event(std::uint32_t number) const;
  const model_event* event(std::string_view name) const;
  const model_tooltip* tooltip(std::uint32_t help_id) const;

  // What a user writes for a token variable: its name or its number (decimal or 0x). Throws
  // model_error for an unknown name or a number out of 1 .. 2^31 - 1.
  std::uint32_t variable_number(std::string_view text) const;
  // A value for token variable `number` as a user writes it: a number in the simulator's
  // numbers (31200), a number with the variable's unit (30inHg, 30 inHg; case does not matter),
  // or off / on for a switch. Throws model_error naming what was expected.
  double parse_value(std::uint32_t number, std::string_view text) const;

  // Text for outputs: "187 manifold_pressure" (or "999" for a variable the model does not
  // know), "31200 (30 inHg)" / "1 (on)" / "5", "0x1011C throttle_left_set".
  std::string variable_label(std::uint32_t number) const;
  std::string value_label(std::uint32_t number, double value) const;
  std::string event_label(std::uint32_t number) const;
  // A value as a user writes it in the variable's unit, which parse_value reads back, with the
  // unit's decimals (6 significant digits for a unit without): "27.18 inHg", "50.0%", "81 deg",
  // "on" / "off" for a switch at 1 / 0, a plain number otherwise. The window's boxes show it.
  std::string value_in_unit(std::uint32_t number, double value) const;
  // "187 manifold_pressure = 31200 (30 inHg)".
  std::string assignment_label(std::uint32_t number, double value) const;
  // A key event sent with its value: "0x1011C throttle_left_set value 8192 (50%)", the value shown
  // in the unit of the variable a set event gives it to.
  std::string key_event_label(std::uint32_t number, std::int32_t value) const;
  // For a value outside the variable's range: "outside its range 0 to 50 inHg"; else empty.
  std::string range_warning(std::uint32_t number, double value) const;

  // The variable's value after the key event with `value` (a signed 32-bit number), from
  // `current`; nothing for an event that changes no variable.
  std::optional<double> event_result(const model_event& e, double current, std::int32_t value) const;

 private:
  friend struct model_reader;  // model.cpp: parse's entries, one by one
  std::string file_;
  std::vector<model_variable> variables_;
  std::vector<model_event> events_;
  std::vector<model_tooltip> tooltips_;
  std::vector<model_unit> units_;  // the file's own
};

// The model this run of panelhost uses: the built-in one unless use_model gave another (the
// command line's --model FILE).
const aircraft_model& model();
void use_model(aircraft_model m);
void use_built_in_model();
bool using_built_in_model();

// A number in the shortest form that reads back the same: "31200", "163.84", "1e+300".
std::string short_number(double v);

}  // namespace panelhost
