// panelhost validate: the checks every module of the gauge format must pass, each module in a
// child process of its own.
#include <windows.h>

#include <cstdio>

#include "commands/commands.h"
#include "host/gauge.h"
#include "util/errors.h"
#include "validate/validate.h"

namespace panelhost {
namespace {

// The same program plays two parts. Started by a user, run() calls validate_gauges for each
// module, prints every report and counts failures; started with --child, it checks a single module
// in its own process and writes the result to standard output. That way a module that crashes
// takes only the child with it.
std::string help() {
  return "Checks what every module of the gauge format must pass, each module in a process of\n"
         "its own so that one that crashes or hangs is reported. The checks, in order:\n" +
         validation_checks_help() +
         "Prints each check with pass or FAIL and the reason.\n"
         "  --only-failed      print only the failed checks\n"
         "  --gauge NAME       check this gauge of the module's table (any case); without it,\n"
         "                     every gauge of the table, each in a process of its own\n"
         "  --timeout SECONDS  time one call into the module may take, 0.1 to 3600 (default 5);\n"
         "                     a routine, callback or mouse function that takes longer fails\n"
         "                     its check, named\n"
         "Exit status: 0 every check passed, 1 some check failed, 2 wrong command line.";
}

int run(const args& a) {
  bool only_failed = false;
  double timeout = 5;
  std::string child, gauge_name;  // the child's side, for one module
  std::vector<std::string> modules = read_options(a, {
      flag("--only-failed", [&] { only_failed = true; }),
      {"--timeout", [&](const std::string& v) { timeout = parse_timeout(v); }},
      {"--gauge", [&](const std::string& v) { gauge_name = v; }},
      {"--child", [&](const std::string& v) { child = v; }},
  });
  // The child's branch comes before the test for missing modules, because a child gets its module
  // through --child. The time limit is set here, in the process that calls into the module. The
  // status is 0 whatever the checks found, so the parent has to learn the results from the output.
  if (!child.empty()) return set_module_time_limit(timeout), validate_here(child, gauge_name, stdout), 0;
  if (modules.empty()) throw usage_error("no module given");
  char self[MAX_PATH];
  if (!GetModuleFileNameA(nullptr, self, sizeof self)) throw host_error("cannot find panelhost's own path");
  size_t failed = 0, reports = 0;
  for (const std::string& m : modules)
    for (const module_report& r : validate_gauges(self, m, gauge_name, timeout)) {
      // Counts gauges, not modules: one module with three gauges of which one fails adds 3 to
      // reports and 1 to failed.
      failed += !r.passed(), ++reports;
      std::string text = report_text(r, only_failed);
      std::fwrite(text.data(), 1, text.size(), stdout);
      // Flushed after each report, so that it shows at once even when the output goes to a pipe or
      // file.
      std::fflush(stdout);
    }
  // More reports than modules means that some module had several gauges, so the summary counts
  // gauges: 2 modules with 3 reports and 1 failure give "3 gauges in 2 modules: 2 passed, 1
  // failed". A single module with a single report gets no summary.
  if (reports > modules.size())
    std::printf("%zu gauges in %zu modules: %zu passed, %zu failed\n", reports, modules.size(), reports - failed, failed);
  else if (modules.size() > 1)
    std::printf("%zu modules: %zu passed, %zu failed\n", modules.size(), modules.size() - failed, failed);
  return failed ? 1 : 0;
}

}  // namespace

const command validate_command = {
    "validate", "validate <module.gau>... [--only-failed] [--gauge NAME] [--timeout SECONDS]", help(), run};

}  // namespace panelhost
