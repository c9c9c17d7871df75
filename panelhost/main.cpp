// panelhost: load gauge modules, drive them like the panel system does, and show what they draw.
// The program is its table of commands (commands/), and the dispatch to them.
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <utility>

#include "commands/commands.h"
#include "host/gauge.h"
#include "model/model.h"
#include "project_version.h"
#include "util/text.h"

using namespace panelhost;

namespace {

const std::vector<const command*>& commands() {
  static const std::vector<const command*> table = {&render_command, &panel_command, &scenario_command,
                                                    &inspect_command, &validate_command, &model_command, &view_command};
  return table;
}

int print_command_help(const command& c) { return std::printf("panelhost %s\n\n%s\n", c.synopsis, c.help.c_str()), 0; }

void print_help() {
  std::printf("panelhost: a stand-in panel system for gauge modules (.gau)\n\nUsage:\n");
  for (const command* c : commands()) std::printf("  panelhost %s\n", c->synopsis);
  std::printf("  panelhost help COMMAND\n  panelhost --version\n\n");
  std::printf("Text is UTF-8: arguments, paths, the files read and written, messages; a byte-order\n"
              "mark is skipped, a UTF-16 file refused.\n\n");
  for (const command* c : commands()) std::printf("%s: %s\n\n", c->name, c->help.c_str());
}

// --model FILE, which every command takes: the aircraft model read in place of the built-in one.
args take_model_option(const args& a) {
  args rest;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != "--model") {
      rest.push_back(a[i]);
      continue;
    }
    if (i + 1 >= a.size()) throw usage_error("--model needs a value");
    use_model(aircraft_model::read(a[++i]));
  }
  return rest;
}

int run(const command& c, const args& all) {
  for (const std::string& s : all)
    if (s == "--help" || s == "-h") return print_command_help(c);
  try {
    args rest = take_model_option(all);
    return c.run(rest);
  } catch (const usage_error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost %s: %s (see panelhost help %s)\n", c.name, e.what(), c.name);
    return 2;
  } catch (const module_stopped& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s\n", e.what());
    return exit_status(e.cause);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s\n", e.what());
    return 1;
  }
}

// The arguments as UTF-8, whatever the system's code page: from the wide command line.
args utf8_arguments() {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  args a;
  for (int i = 1; wide && i < n; ++i) a.push_back(narrow(wide[i]));
  LocalFree(wide);
  return a;
}

// Everything panelhost prints is UTF-8. A console shows it so in its UTF-8 code page, and only
// from whole sequences: the C runtime converts a text-mode console stream from the ANSI code
// page and writes an unbuffered one a byte at a time, so a console stream is made binary (the
// console starts a new line at a line feed itself) and buffered, and flushed where output must
// appear as it happens.
struct utf8_console {
  UINT before = GetConsoleOutputCP();
  utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
    for (auto [handle, stream] : {std::pair{STD_OUTPUT_HANDLE, stdout}, std::pair{STD_ERROR_HANDLE, stderr}}) {
      DWORD mode;
      if (!GetConsoleMode(GetStdHandle(handle), &mode)) continue;  // a file or a pipe: bytes as they are
      _setmode(_fileno(stream), _O_BINARY);
      std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    }
  }
  ~utf8_console() {
    std::fflush(stdout), std::fflush(stderr);
    if (before) SetConsoleOutputCP(before);
  }
};

int run_command_line(const args& a) {
  if (a.size() == 1 && a[0] == "--version") return std::printf("panelhost %s\n", PROJECT_VERSION), 0;
  if (a.empty() || a[0] == "--help" || a[0] == "-h" || a[0] == "help") {
    if (a.size() >= 2) {
      for (const command* c : commands())
        if (a[1] == c->name && a.size() == 2) return print_command_help(*c);
      std::string names;
      for (const command* c : commands()) names += (names.empty() ? "" : ", ") + std::string(c->name);
      std::fprintf(stderr, "panelhost help: %s \"%s\" (commands: %s)\n",
                   a.size() == 2 ? "no command" : "expected one command, got more after", a[1].c_str(), names.c_str());
      return 2;
    }
    print_help();
    return a.empty() ? 2 : 0;
  }
  for (const command* c : commands())
    if (a[0] == c->name) return run(*c, args(a.begin() + 1, a.end()));
  std::fprintf(stderr, "panelhost: unknown command \"%s\" (see panelhost --help)\n", a[0].c_str());
  return 2;
}

}  // namespace

int main() {
  utf8_console console;
  return run_command_line(utf8_arguments());
}
