// panelhost: load gauge modules, drive them like the panel system does, and show what they draw.
// The program is its table of commands (commands/program.cpp), and the dispatch to them; here, its
// command line and console as UTF-8.
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <utility>

#include "commands/commands.h"
#include "host/gauge.h"
#include "util/interrupt.h"
#include "util/text.h"

using namespace panelhost;

namespace {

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

// Ctrl+C or Ctrl+Break once: noted, and the command ends at its next step with what it has
// written; twice: at once. (The handler runs on a thread of its own.)
BOOL WINAPI on_console_break(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interrupt_noted.exchange(true)) TerminateProcess(GetCurrentProcess(), exit_interrupted);
  return TRUE;
}

}  // namespace

int main() {
  install_crash_handling();
  utf8_console console;
  SetConsoleCtrlHandler(on_console_break, TRUE);
  return run_program(utf8_arguments());
}
