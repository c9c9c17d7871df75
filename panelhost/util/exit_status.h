// The program's exit statuses, one table for every command: `panelhost help` lists it, and each
// command ends with one of its rows. Under Wine the shell sees only the low byte of a Windows exit
// code (an access violation, 0xC0000005, exits 5) and an abort exits 3, so the statuses of
// their own beyond 5 are numbers neither a common exception code nor an abort ends with.
#pragma once

#include <string>

namespace panelhost {

constexpr int exit_done = 0, exit_error = 1, exit_usage = 2;
constexpr int exit_fault = 4, exit_hang = 5;
constexpr int exit_trap = 70;            // a module called a service position the host does not provide
constexpr int exit_module_ended = 71;    // module code ended the process (ExitProcess, exit)
constexpr int exit_module_aborted = 72;  // module code called abort
constexpr int exit_thread_left = 73;     // a module's own thread still ran when it was to be unloaded
constexpr int exit_crash = 74;           // panelhost crashed: an exception that no guard took
constexpr int exit_interrupted = 130;    // Ctrl+C (util/interrupt.h)

struct exit_status_row {
  int status;
  const char* meaning;
};
inline constexpr exit_status_row exit_statuses[] = {
    {exit_done, "done (panel and scenario: with warnings or not; validate: every check passed)"},
    {exit_error, "an error, in one line naming the file or module (validate: a check failed)"},
    {exit_usage, "a wrong command line"},
    {exit_fault, "module code faulted: its gauge was stopped (panel, scenario: the rest was drawn); "
                 "in a module's DllMain, panelhost ended"},
    {exit_hang, "module code did not return within --timeout: its gauge was stopped; in a module's "
                "DllMain, or where it cannot be stopped, panelhost ended"},
    {exit_trap, "a module called a service position this host does not provide"},
    {exit_module_ended, "module code ended the process (ExitProcess or exit)"},
    {exit_module_aborted, "module code called abort (a C++ exception its own runtime cannot unwind ends so)"},
    {exit_thread_left, "a thread a module started still ran when the module was to be unloaded; "
                       "the module was left loaded"},
    {exit_crash, "panelhost crashed: an exception no guard took (module code that wrote into "
                 "panelhost's memory, say)"},
    {exit_interrupted, "interrupted (Ctrl+C), having written what it had"},
};

// The table as help text: "  0   done ...", one row a line, wrapped under its meaning.
std::string exit_statuses_help();

// Ends the process at once with `status`, after flushing the standard streams: no exit handler
// runs, and no module is called again (its DllMain included).
[[noreturn]] void end_process(int status);

}  // namespace panelhost
