// The command-line program's commands, one file each.
#pragma once

#include <cstdint>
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
  const char* help;
  int (*run)(const args&);
};

const std::vector<command>& commands();

// Small helpers shared by the commands' argument parsing.
long parse_long(const std::string& text, const std::string& what);
double parse_double(const std::string& text, const std::string& what);
const std::string& option_value(const args& a, size_t& i);
// The value of --var: "N=VALUE", token variable N set to VALUE.
std::pair<std::uint32_t, double> parse_variable(const std::string& text);

int render_command(const args&);
int panel_command(const args&);
int scenario_command(const args&);
extern const char panel_help[], scenario_help[];

}  // namespace panelhost
