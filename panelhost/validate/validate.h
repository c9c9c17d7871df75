// panelhost validate: the checks every module of the gauge format must pass, each module in a
// child process of its own so that one that crashes or hangs is reported, not fatal.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>


namespace panelhost {

// A check's level. "format": what the gauge format requires, broken in any host: a check of
// this level that does not hold fails. "host contract": what a host may meet and the format
// leaves open (the floating-point states a host calls in, a ProductName equal to the gauge name,
// finite callback results): one that does not hold warns, and fails only when asked (--strict).
enum class check_level { format, host_contract };
const char* level_name(check_level l);  // "format", "host contract"

struct check_result {
  std::string name;  // "binds", "life cycle", ...
  enum status_t { pass, fail, skip, warn } status = skip;
  std::string detail;  // what was found on a pass, the reason on a failure, a warning or a skip
  check_level level = check_level::format;
};

struct module_report {
  std::string module;
  std::string gauge;               // the gauge checked, as its header names it ("": not bound)
  std::vector<std::string> table;  // every gauge name of the module's table, in its order
  std::vector<check_result> checks;  // every check, in the order they run
  bool passed() const;  // no check failed (warnings pass)
};

// The names of the checks, in the order they run.
std::vector<std::string> validation_checks();
// The checks as help lines: "  name   what it checks", one a line, in the order they run; a
// check of the host contract's level says so first ("host contract: ...").
std::string validation_checks_help();

// Runs every check on one gauge of a module in this process, writing one line per check to `out`
// as it goes (the child's side of validate_in_child). With no gauge named: the module's one gauge,
// or in a table of several the one named like the file, else the first. A crash ends the process
// with a line naming it.
void validate_here(const std::string& module, const std::string& gauge_name, FILE* out);

// Runs validate_here for one module in a child process, `panelhost` being the path of
// panelhost.exe, and reads its report. A child that crashes fails the check it was in, one that
// writes no line for 3 x `call_limit` + 10 s (it writes one per check and every hundred calls into
// module code) is ended and fails it too; the checks after it are not run. In the child every call
// into module code has `call_limit` seconds: a routine, callback or mouse function that faults or
// does not return fails the check it was in, naming it, and the checks that need the gauge are not
// run. Each result carries its check's level; a host contract check that does not hold warns, or
// with `strict` fails.
module_report validate_in_child(const std::string& panelhost, const std::string& module, double call_limit,
                                const std::string& gauge_name = "", bool strict = false);
// validate_in_child for each module, for the gauge named or, with none named, for every gauge of
// the module's table, each in a process of its own, several at once (as many as there are
// processors). `take` is given each module's reports, one per gauge with the one validate_here
// picks first, in the modules' order, each as soon as that module's and those before it are done.
// A child that cannot be started ends it with that host_error, once the children running are done.
void validate_modules(const std::string& panelhost, const std::vector<std::string>& modules,
                      const std::string& gauge_name, double call_limit, bool strict,
                      const std::function<void(std::vector<module_report>)>& take);

// The readable report of one module; with only_failed, the failed checks and the warnings alone.
std::string report_text(const module_report& report, bool only_failed);

// The form of validate's JSON document (its "schema" field). 2: checks carry their level and may
// warn; the document of 1 had no schema field.
constexpr int validate_schema = 2;

// The reports of a run as one JSON document (validate --json), every check of every gauge
// checked (the gauge null where the module was not bound):
//   {"schema": 2,
//    "modules": [{"module": "boostdial.gau", "gauge": "boostdial", "result": "pass",
//                 "passed": 16, "warned": 0, "failed": 0, "skipped": 0,
//                 "checks": [{"name": "file", "level": "format", "result": "pass", "message": "..."},
//                            ...]}, ...],
//    "passed": 1, "failed": 0, "warnings": 0}
// A result is "pass", "warn", "fail" or "skip", a level "format" or "host contract"; a module
// that only warned passes; "warnings" counts the warnings of every gauge. The message is the text
// report's detail. Bytes that are not UTF-8 (a module's own text) come out as U+FFFD.
std::string report_json(const std::vector<module_report>& reports);

// The reports as JUnit XML (validate --junit FILE): a testsuite per gauge checked, named as in the
// text report, a testcase per check (classname the same) with its level as a property, a failure
// element with the message for a failed check, a skipped one for a check not run; a passed check's
// detail, or a warning's, as its system-out (a warning is a passing testcase).
std::string report_junit(const std::vector<module_report>& reports);
// Text made fit for XML 1.0 character data and attribute values: markup characters as entities,
// bytes that are not UTF-8 and characters XML does not allow as U+FFFD.
std::string xml_escaped(const std::string& text);

}  // namespace panelhost
