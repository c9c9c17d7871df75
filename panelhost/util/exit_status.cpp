/*
 * Wraps the exit-status table into help text word by word, and ends the process by terminating it
 * rather than by returning through the C runtime.
 */
#include "util/exit_status.h"

#include <windows.h>

#include <cstdio>

namespace panelhost {

std::string exit_statuses_help() {
  constexpr size_t width = 88, indent = 6;
  std::string out;
  for (const exit_status_row& row : exit_statuses) {
    char number[16];
    std::snprintf(number, sizeof number, "  %-3d ", row.status);
    std::string line = number;
    const std::string meaning = row.meaning;
    for (size_t at = 0; at < meaning.size();) {
      size_t end = meaning.find(' ', at);
      if (end == std::string::npos) end = meaning.size();
      std::string word = meaning.substr(at, end - at);
      // The number fills exactly `indent` characters (2 + 3 + 1 = 6), so a line no longer than
      // that holds no word yet and takes neither a space nor a break.
      if (line.size() > indent && line.size() + 1 + word.size() > width) out += line + "\n", line = std::string(indent, ' ');
      else if (line.size() > indent) line += ' ';
      line += word;
      at = end + 1;
    }
    out += line + "\n";
  }
  return out;
}

void end_process(int status) {
  // TerminateProcess drops what stdio still buffers, so the flushes come first.
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), UINT(status));
  for (;;) Sleep(INFINITE);  // the process ends with the call above; this thread goes no further
}

}  // namespace panelhost
