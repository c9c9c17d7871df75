// panelhost validate: the checks every module of the gauge format must pass, each module in a
// child process of its own so that one that crashes or hangs is reported, not fatal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>


namespace panelhost {

struct check_result {
  std::string name;  // "binds", "life cycle", ...
  enum status_t { pass, fail, skip } status = skip;
  std::string detail;  // what was found on a pass, the reason on a failure or a skip
};

struct module_report {
  std::string module;
  std::string gauge;               // the gauge checked, as its header names it ("": not bound)
  std::vector<std::string> table;  // every gauge name of the module's table, in its order
  std::vector<check_result> checks;  // every check, in the order they run
  bool passed() const;
};

// The names of the checks, in the order they run.
std::vector<std::string> validation_checks();
// The checks as help lines: "  name   what it checks", one a line, in the order they run.
std::string validation_checks_help();

// Runs every check on one gauge of a module in this process, writing one line per check to `out`
// as it goes (the child's side of validate_in_child). With no gauge named: the module's one gauge,
// or in a table of several the one named like the file, else the first. A crash ends the process
// with a line naming it.
void validate_here(const std::string& module, const std::string& gauge_name, FILE* out);

// Runs validate_here for one module in a child process, `panelhost` being the path of
// panelhost.exe, and reads its report. A child that crashes fails the check it was in, one that
// runs longer than the module's limit (a hundred call limits, at least a minute) is ended and
// fails it too; the checks after it are not run. In the child every call into module code has
// `call_limit` seconds: a routine, callback or mouse function that faults or does not return fails
// the check it was in, naming it, and the checks that need the gauge are not run.
module_report validate_in_child(const std::string& panelhost, const std::string& module, double call_limit,
                                const std::string& gauge_name = "");
// validate_in_child for the gauge named or, with none named, for every gauge of the module's
// table, each in a process of its own: a report per gauge, the one validate_here picks first.
std::vector<module_report> validate_gauges(const std::string& panelhost, const std::string& module,
                                           const std::string& gauge_name, double call_limit);

// The readable report of one module; with only_failed, the failed checks alone.
std::string report_text(const module_report& report, bool only_failed);

}  // namespace panelhost
