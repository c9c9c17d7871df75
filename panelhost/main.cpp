// panelhost: load gauge modules, drive them like the panel system does, and show what they draw.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands/command.h"
#include "host/gauge.h"
#include "inspect/inspect.h"
#include "validate/validate.h"

namespace panelhost {

const std::vector<command>& commands() {
  static const std::vector<command> list = {
      {"render", "render <module.gau> [options]",
       "Loads the module, installs its gauge, sets token variables, runs ticks of update,\n"
       "generate and draw, and writes what it drew to a PNG.\n"
       "  --gauge NAME       the gauge to render (default: the file's name)\n"
       "  --var N=VALUE      set token variable N (repeatable)\n"
       "  --fail KEY         make simulated failure KEY active (repeatable); an element with\n"
       "                     a failure record of action 3 on that key shows blank\n"
       "  --ticks N          update/generate/draw rounds (default 1)\n"
       "  --scale K          enlarge the picture K times (default 1)\n"
       "  --backdrop RRGGBB  draw over this colour instead of transparency\n"
       "  --drag X,Y[:X,Y]...  a left-button drag: pressed at the first gauge pixel, moved\n"
       "                     through the others, released at the last\n"
       "  --click X,Y        a left-button click at gauge pixel X,Y\n"
       "  -o FILE            output PNG (default: <gauge>.png)\n"
       "Mouse actions are made after the first tick, in order, and at least one tick follows\n"
       "them; the key events sent are printed.",
       render_command},
      {"panel", "panel <panel.cfg> [options]", panel_help, panel_command},
      {"scenario", "scenario <panel.cfg> <scenario> [options]", scenario_help, scenario_command},
      {"inspect", "inspect <module.gau> [--json] [--gauge NAME]",
       "Shows everything the module declares: file headers and sections, the Linkage words,\n"
       "ImportTable, the gauge header, the element tree with every field of every element\n"
       "(flags and kinds by name), failure records, the mouse rectangle list as a tree with\n"
       "boxes in gauge coordinates, bitmaps (size, depth, transparent pixels), the version\n"
       "resource, exports and imports. The gauge is not installed; only its install and kill\n"
       "routines run once, under a recording table, to find its mouse rectangle list.\n"
       "  --json        the same as one JSON document\n"
       "  --gauge NAME  the gauge to describe (default: the file's name)",
       inspect_command},
      {"validate", "validate <module.gau>... [--only-failed] [--timeout SECONDS]",
       "Checks what every module of the gauge format must pass, each module in a process of\n"
       "its own so that one that crashes or hangs is reported: the file (a 32-bit DLL exporting\n"
       "exactly Linkage and ImportTable as writable data, importing only Windows system DLLs,\n"
       "relocatable, with a version resource whose ProductName is the gauge name), binding and\n"
       "the record walk, the life cycle under a recording table (order and arguments of every\n"
       "service call), every bitmap the records name, install, every callback over NaN,\n"
       "infinities, huge and negative values, every mouse function and a drag sweep, and 100\n"
       "installs and kills. Prints each check with pass or FAIL and the reason.\n"
       "  --only-failed      print only the failed checks\n"
       "  --timeout SECONDS  time allowed for one module (default 60)\n"
       "Exit status: 0 every check passed, 1 some check failed, 2 wrong command line.",
       validate_command},
  };
  return list;
}

long parse_long(const std::string& text, const std::string& what) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end || errno) throw usage_error(what + ": \"" + text + "\" is not a whole number");
  return v;
}

double parse_double(const std::string& text, const std::string& what) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end) throw usage_error(what + ": \"" + text + "\" is not a number");
  return v;
}

std::pair<std::uint32_t, double> parse_variable(const std::string& text) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) throw usage_error("--var: expected N=VALUE, got \"" + text + "\"");
  return {UINT32(parse_long(text.substr(0, eq), "--var")), parse_double(text.substr(eq + 1), "--var")};
}

const std::string& option_value(const args& a, size_t& i) {
  if (i + 1 >= a.size()) throw usage_error(a[i] + " needs a value");
  return a[++i];
}

}  // namespace panelhost

using namespace panelhost;

static void print_help() {
  std::printf("panelhost: a stand-in panel system for gauge modules (.gau)\n\nUsage:\n");
  for (const command& c : commands()) std::printf("  panelhost %s\n", c.synopsis);
  std::printf("  panelhost help COMMAND\n\n");
  for (const command& c : commands()) std::printf("%s: %s\n\n", c.name, c.help);
}

int main(int argc, char** argv) {
  args a(argv + 1, argv + argc);
  if (a.empty() || a[0] == "--help" || a[0] == "-h" || a[0] == "help") {
    if (a.size() == 2)
      for (const command& c : commands())
        if (a[1] == c.name) return std::printf("panelhost %s\n\n%s\n", c.synopsis, c.help), 0;
    print_help();
    return a.empty() ? 2 : 0;
  }
  for (const command& c : commands()) {
    if (a[0] != c.name) continue;
    args rest(a.begin() + 1, a.end());
    for (const std::string& s : rest)
      if (s == "--help" || s == "-h") return std::printf("panelhost %s\n\n%s\n", c.synopsis, c.help), 0;
    try {
      return c.run(rest);
    } catch (const usage_error& e) {
      std::fprintf(stderr, "panelhost %s: %s (see panelhost help %s)\n", c.name, e.what(), c.name);
      return 2;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "panelhost: %s\n", e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "panelhost: unknown command \"%s\" (see panelhost --help)\n", a[0].c_str());
  return 2;
}
