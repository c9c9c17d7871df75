// Running a program to its end, or until a time limit, with what it writes captured.
#pragma once

#include <string>

namespace panelhost {

struct process_result {
  unsigned long exit_code = 0;
  bool timed_out = false;  // ended by a limit
  std::string out, err;
  bool silent = false;     // ended for writing nothing for the silence limit
};

// Runs `command_line` (the program's path first) with stdout and stderr captured. Throws
// host_error if it cannot be started. A program still running after `timeout_ms` is ended, and so
// is one that has written nothing on either for `silence_ms` (0: no such limit; the time is this
// process's own clock's); one running at Ctrl+C too, and the call then throws interruption.
//
// Output is read while the program runs and until it has ended, never until the pipes close: a
// process the program started (under Wine, the system processes a first program starts) may
// keep a copy of them open long after. Safe to call from several threads at once.
// This program's own path (panelhost.exe's, for a child of its own).
std::string own_program();

process_result run_process(const std::string& command_line, unsigned timeout_ms = 0xFFFFFFFF, unsigned silence_ms = 0);

}  // namespace panelhost
