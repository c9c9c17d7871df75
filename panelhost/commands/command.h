// The program's commands, one file each in commands/: its options, its help and its run
// function, its options read by the one option reader below. main.cpp holds the table of them.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace panelhost {

using args = std::vector<std::string>;

// A wrong command line: its message is followed by a pointer to --help, exit status 2.
struct usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct command {
  const char* name;
  const char* synopsis;
  std::string help;
  int (*run)(const args&);
};

// One option of a command: "--ticks" with a value handed to `take`, or a flag without one.
struct option {
  const char* name;
  std::function<void(const std::string& value)> take;  // the flag's: called with ""
  bool has_value = true;
};
inline option flag(const char* name, std::function<void()> set) {
  return {name, [set](const std::string&) { set(); }, false};
}

// Reads a command line by its options: each option (and its value, which must follow it) goes to
// its reader, every word not starting with "-" is a positional argument, returned in order. An
// unknown option or one without its value is a usage_error.
std::vector<std::string> read_options(const args& a, const std::vector<option>& options);

// Readers of option values; `what` names the option in the message.
long parse_long(const std::string& text, const std::string& what);
long parse_long(const std::string& text, const std::string& what, long low, long high);
double parse_double(const std::string& text, const std::string& what);
// The options every command that runs module code shares, each with one range:
// --scale K, 1 to max_scale;
constexpr long max_scale = 16;
long parse_scale(const std::string& text);
// --timeout SECONDS, the time one call into module code may take, 0.1 to 3600, set at once;
option timeout_option();
double parse_timeout(const std::string& text);
// --gauges DIR, a folder where modules are looked for, kept in `folders` in order: one that does
// not exist is refused at once, before any module is looked for;
option gauges_option(std::vector<std::string>& folders);
// --layout CHOICE=N[,CHOICE=N]..., repeatable: the record layout the module's records are read
// under, where the gauge format leaves it open (files/record_layout.h), set at once (and none
// when the option is made, for a command line without it); its help line.
option layout_option();
extern const char* const layout_help;
// -o NAME (or another option's file name, `what`), refused when empty;
std::string output_name(const std::string& text, const std::string& what = "-o");
// --fail KEY, a failure key from 1 to 0xFFFFFFFF (0 ends a list of failure records).
std::uint32_t parse_failure_key(const std::string& text);
// The value of --var: "VARIABLE=VALUE", the variable by name or number, the value in the
// simulator's numbers or in the variable's unit (model/model.h).
std::pair<std::uint32_t, double> parse_variable(const std::string& text);
// Prints each --var as "187 manifold_pressure = 31200 (30 inHg)", and a warning for a value
// outside the variable's range or a variable no gauge loaded reads (`read`).
void report_variables(const std::vector<std::pair<std::uint32_t, double>>& vars, const std::set<std::uint32_t>& read);

}  // namespace panelhost
