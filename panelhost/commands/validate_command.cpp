// panelhost validate: the checks every module of the gauge format must pass, each module in a
// child process of its own.
#include <windows.h>

#include <cstdio>
#include <fstream>

#include "commands/commands.h"
#include "host/gauge.h"
#include "util/errors.h"
#include "util/file_io.h"
#include "util/process.h"
#include "util/text.h"
#include "validate/validate.h"

namespace panelhost {
namespace {

// Checks modules in child processes and reports the results as text, JSON or JUnit XML. run() is
// both sides: with --child it checks one module and returns, otherwise it has validate_modules
// start the work and receives the finished reports module by module through a callback. The
// callback counts, stores and, for text, prints; the documents that need all the reports are built
// from the stored list afterwards. Failures alone decide the exit status, warnings do not.
std::string help() {
  return "Checks what every module of the gauge format must pass, each module in a process of\n"
         "its own so that one that crashes or hangs is reported (several at once, reported in the\n"
         "order given). The checks, in order:\n" +
         validation_checks_help() +
         "A check of the format's level tests what is broken in any host, and fails. One of the\n"
         "host contract's tests what a host may meet and the format leaves open: it warns (WARN),\n"
         "and a module that only warns passes.\n"
         "Prints each check with pass, WARN or FAIL and the reason.\n"
         "  --strict           a host contract check that does not hold fails, as a format's does\n"
         "  --only-failed      print only the failed checks and the warnings (of the text report)\n"
         "  --gauge NAME       check this gauge of the module's table (any case); without it,\n"
         "                     every gauge of the table, each in a process of its own\n"
         "  --json             print the report as one JSON document instead of text, an\n"
         "                     object per gauge checked:\n"
         "                     {\"schema\": 2, \"modules\": [{\"module\": FILE, \"gauge\": NAME,\n"
         "                       \"result\": \"pass\" or \"fail\", \"passed\": N, \"warned\": N,\n"
         "                       \"failed\": N, \"skipped\": N, \"checks\": [{\"name\": CHECK, \"level\":\n"
         "                       \"format\" or \"host contract\", \"result\": \"pass\", \"warn\", \"fail\"\n"
         "                       or \"skip\", \"message\": TEXT}, ...]}, ...], \"passed\": N,\n"
         "                       \"failed\": N, \"warnings\": N}\n"
         "  --junit FILE       also write the report as JUnit XML: a testsuite per gauge checked,\n"
         "                     a testcase per check with its level as a property, a failure or\n"
         "                     skipped element with its message (a warning passes, its message\n"
         "                     in system-out)\n"
         "  --timeout SECONDS  time one call into the module may take, 0.1 to 3600 (default 5);\n"
         "                     a routine, callback or mouse function that takes longer fails\n"
         "                     its check, named\n"
         "Exit status: 0 no check failed (warnings allowed), 1 some check failed, 2 wrong command\n"
         "line, 130 interrupted (Ctrl+C: the reports of the modules checked are printed, the\n"
         "checks running are ended); the others as the table in panelhost help.";
}

// The options are parsed alike on both sides, but the child uses only the module, the gauge name
// and the time limit.
int run(const args& a) {
  bool only_failed = false, as_json = false, strict = false;
  std::string junit;
  double timeout = 5;
  std::string child, gauge_name;  // the child's side, for one module
  std::vector<std::string> modules = read_options(a, {
      flag("--only-failed", [&] { only_failed = true; }),
      flag("--strict", [&] { strict = true; }),
      flag("--json", [&] { as_json = true; }),
      {"--junit", [&](const std::string& v) { junit = output_name(v, "--junit"); }},
      {"--timeout", [&](const std::string& v) { timeout = parse_timeout(v); }},
      {"--gauge", [&](const std::string& v) { gauge_name = v; }},
      {"--child", [&](const std::string& v) { child = v; }},
  });
  // Has to come before the JUnit file is opened and before the test for missing modules, neither
  // of which concerns a child. It returns 0 even when checks fail; the findings travel through
  // standard output. strict is not handed on here, so the parent's side applies it.
  if (!child.empty()) return set_module_time_limit(timeout), validate_here(child, gauge_name, stdout), 0;
  if (modules.empty()) throw usage_error("no module given");
  std::ofstream junit_file;  // opened first: a name that cannot be written is told before the checks run
  // The comma expression opens the file and then tests the stream. Binary mode keeps line ends as
  // the report writes them. Truncation happens at once, so an earlier report of that name is gone
  // even if this run is interrupted.
  if (!junit.empty() && !(junit_file.open(file_path(junit), std::ios::binary | std::ios::trunc), junit_file))
    throw host_error(write_failure(junit));
  const std::string self = own_program();
  std::vector<module_report> reports;
  size_t failed = 0, warnings = 0;
  // The callback gets all the reports of one module together, one for each gauge checked, and owns
  // them, so it may move them out.
  validate_modules(self, modules, gauge_name, timeout, strict, [&](std::vector<module_report> of_module) {
    for (module_report& r : of_module) {
      failed += !r.passed();
      // Both counts are taken before the report is moved. A report may add several warnings but at
      // most one failure: one that passes with two warn results leaves failed as it was and adds 2
      // to warnings.
      for (const check_result& c : r.checks) warnings += c.status == check_result::warn;
      // r is empty of meaning after this move, which is why the text below is made from
      // reports.back().
      reports.push_back(std::move(r));
      if (as_json) continue;  // one document at the end
      std::string text = report_text(reports.back(), only_failed);
      std::fwrite(text.data(), 1, text.size(), stdout);
      // Makes each report visible as soon as its module is done, also when the output is
      // redirected.
      std::fflush(stdout);
    }
  });
  // With --json nothing but the document goes to standard output, so no summary line follows it
  // and a reader can parse the whole output.
  if (as_json) {
    std::string doc = report_json(reports);
    std::fwrite(doc.data(), 1, doc.size(), stdout);
  } else if (reports.size() > modules.size()) {
    // Chosen when some module had more than one gauge; passed and failed then count gauges. One
    // module with 3 gauges, 1 failure and 1 warning prints "3 gauges in 1 module: 2 passed, 1
    // failed, 1 warning".
    std::printf("%zu gauges in %zu module%s: %zu passed, %zu failed, %zu warning%s\n", reports.size(), modules.size(),
                modules.size() == 1 ? "" : "s", reports.size() - failed, failed, warnings, warnings == 1 ? "" : "s");
  } else if (modules.size() > 1) {
    // Here reports do not outnumber modules, so failures are taken off the module count. One
    // module with one report needs no summary.
    std::printf("%zu modules: %zu passed, %zu failed, %zu warning%s\n", modules.size(), modules.size() - failed,
                failed, warnings, warnings == 1 ? "" : "s");
  }
  // The flush is part of the test because a full disk may show only when buffered data is written
  // out. This comes after the report on standard output, so that is not lost when the file fails.
  if (junit_file.is_open() && !(junit_file << report_junit(reports)).flush())
    throw host_error(write_failure(junit));
  return failed ? 1 : 0;
}

}  // namespace

// help() is evaluated before main, so validation_checks_help() must not need globals that another
// file initialises at run time.
const command validate_command = {
    "validate",
    "validate <module.gau>... [--strict] [--only-failed] [--gauge NAME] [--json] [--junit FILE] [--timeout SECONDS]",
    help(), run};

}  // namespace panelhost
