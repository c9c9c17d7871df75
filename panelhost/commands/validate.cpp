// panelhost validate: the checks every module of the gauge format must pass, each module in a
// child process of its own.
#include <windows.h>

#include <cstdio>

#include "commands/commands.h"
#include "util/errors.h"
#include "validate/validate.h"

namespace panelhost {
namespace {

std::string help() {
  return "Checks what every module of the gauge format must pass, each module in a process of\n"
         "its own so that one that crashes or hangs is reported. The checks, in order:\n" +
         validation_checks_help() +
         "Prints each check with pass or FAIL and the reason.\n"
         "  --only-failed      print only the failed checks\n"
         "  --timeout SECONDS  time allowed for one module (default 60)\n"
         "Exit status: 0 every check passed, 1 some check failed, 2 wrong command line.";
}

double parse_timeout(const std::string& v) {
  char* end = nullptr;
  double seconds = std::strtod(v.c_str(), &end);
  if (v.empty() || *end || !(seconds >= 1 && seconds <= 3600))
    throw usage_error("--timeout: expected 1 to 3600 seconds");
  return seconds;
}

int run(const args& a) {
  bool only_failed = false;
  double timeout = 60;
  std::string child;  // the child's side, for one module
  std::vector<std::string> modules = read_options(a, {
      flag("--only-failed", [&] { only_failed = true; }),
      {"--timeout", [&](const std::string& v) { timeout = parse_timeout(v); }},
      {"--child", [&](const std::string& v) { child = v; }},
  });
  if (!child.empty()) return validate_here(child, stdout), 0;
  if (modules.empty()) throw usage_error("no module given");
  char self[MAX_PATH];
  if (!GetModuleFileNameA(nullptr, self, sizeof self)) throw host_error("cannot find panelhost's own path");
  size_t failed = 0;
  for (const std::string& m : modules) {
    module_report r = validate_in_child(self, m, unsigned(timeout * 1000));
    failed += !r.passed();
    std::string text = report_text(r, only_failed);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  if (modules.size() > 1)
    std::printf("%zu modules: %zu passed, %zu failed\n", modules.size(), modules.size() - failed, failed);
  return failed ? 1 : 0;
}

}  // namespace

const command validate_command = {
    "validate", "validate <module.gau>... [--only-failed] [--timeout SECONDS]", help(), run};

}  // namespace panelhost
