// panelhost validate: the checks every module of the gauge format must pass, each module in a
// child process of its own so that one that crashes or hangs is reported, not fatal.
#pragma once

#include <cstdio>
#include <functional>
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
// validate_in_child for each module, for the gauge named or, with none named, for every gauge of
// the module's table, each in a process of its own, several at once (as many as there are
// processors). `take` is given each module's reports, one per gauge with the one validate_here
// picks first, in the modules' order, each as soon as that module's and those before it are done.
// A child that cannot be started ends it with that host_error, once the children running are done.
void validate_modules(const std::string& panelhost, const std::vector<std::string>& modules,
                      const std::string& gauge_name, double call_limit,
                      const std::function<void(std::vector<module_report>)>& take);

// The readable report of one module; with only_failed, the failed checks alone.
std::string report_text(const module_report& report, bool only_failed);

// The reports of a run as one JSON document (validate --json), every check of every gauge
// checked (the gauge null where the module was not bound):
//   {"modules": [{"module": "boostdial.gau", "gauge": "boostdial", "result": "pass",
//                 "passed": 15, "failed": 0, "skipped": 0,
//                 "checks": [{"name": "file", "result": "pass", "message": "..."}, ...]}, ...],
//    "passed": 1, "failed": 0}
// A result is "pass", "fail" or "skip"; the message is the text report's detail. Bytes that are
// not UTF-8 (a module's own text) come out as U+FFFD.
std::string report_json(const std::vector<module_report>& reports);

// The reports as JUnit XML (validate --junit FILE): a testsuite per gauge checked, named as in the
// text report, a testcase per check (classname the same), a failure element with the message for
// a failed check, a skipped one for a check not run; a passed check's detail as its system-out.
std::string report_junit(const std::vector<module_report>& reports);
// Text made fit for XML 1.0 character data and attribute values: markup characters as entities,
// bytes that are not UTF-8 and characters XML does not allow as U+FFFD.
std::string xml_escaped(const std::string& text);

}  // namespace panelhost
