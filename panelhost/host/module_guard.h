// What the host contains of a module's code, in one process (host/module_guard.cpp), and how it
// tells of what it cannot contain.
//
// - Contained, the gauge stopped and the rest going on: a processor fault or any other exception
//   that the module's code leaves unhandled in a routine, callback or mouse function, taken by an
//   exception frame at the call's boundary (an exception the module handles itself, such as
//   OutputDebugString's, stays its own); a call that does not return within the time limit.
// - Named, then panelhost ends: a fault or a hang in a module's DllMain or TLS callbacks, on load
//   or on unload (they run under the system loader's lock, so the process cannot go on); module
//   code that ends the process or its thread (ExitProcess, ExitThread, exit) or calls abort; a
//   call that hangs where it cannot be stopped (in a system call); and, with exit_crash, any
//   exception of panelhost's own that no guard took.
// - Not contained: TerminateProcess, and writes into the host's own memory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files/module_image.h"
#include "util/exit_status.h"

namespace panelhost {

// The time one call into module code may take: a routine with every callback and service it
// calls, a callback, a mouse function, and loading or unloading a module (its DllMain and TLS
// callbacks). Past it the gauge is stopped as after a fault (a load ends panelhost). Process-wide;
// 0 for none; 5 seconds unless set.
void set_module_time_limit(double seconds);
double module_time_limit();

// Where the host's notices about module code go, each one line without "panelhost: ": a thread a
// module started that has ended, a module left loaded (by default "panelhost: warning: ..." on
// the error output); and what modules write with OutputDebugString, with the gauge's name (by
// default nowhere).
void set_module_notices(std::function<void(const std::string& line)> notice);
void set_module_debug_output(std::function<void(const std::string& gauge, const std::string& text)> out);
void module_notice(const std::string& line);
void module_debug_output(const std::string& gauge, const std::string& text);

// Called with the line panelhost ends with (a crash, module code that called abort or exit) before
// it ends, on the thread that was running: a window shows it.
void set_end_notice(std::function<void(const std::string& line)> notice);

// Called every hundredth call into module code, with the count so far: a child process tells its
// parent it is alive.
void set_module_call_progress(void (*progress)(unsigned long calls));

// Panelhost's own crashes end it with exit_crash and one line naming the exception and the module
// code that ran last, without the system's crash dialog. Once, at the program's start.
void install_crash_handling();

// The module code of a gauge going away is no longer named as the last that ran.
void forget_module_calls_of(const module_image& image);

// Whether this thread is in a call into module code now.
bool in_module_code();

// While it lives, the host serves a call the module code on this thread made (a service of the
// table): an exception there is the host's, not the module's.
struct serving_module {
  serving_module();
  ~serving_module();
  serving_module(const serving_module&) = delete;
  serving_module& operator=(const serving_module&) = delete;
};

// The module file at `absolute_path`, loaded with nothing searched for it (its own imports from
// its folder or the system folder), under the time limit: its DllMain or a TLS callback that
// faults or hangs ends panelhost with the line naming `shown` (the file as the user gave it).
// nullptr with `error` set if the loader refuses it.
HMODULE load_module(const std::string& absolute_path, const std::string& shown, unsigned long& error);
// Unloads it, under the time limit as loading; unless a thread that started in its code still
// runs: then it stays loaded, with a notice, and false.
bool unload_module(HMODULE module, const module_image& image);
// Whether a module was left loaded for a thread of its own, in this process's life.
bool module_left_loaded();

// The threads that started in a module's code: seen when they start (panelhost's TLS callback at
// thread attach), and, for those still running, among the process's threads.
struct module_thread {
  unsigned long id;
  uintptr_t start;  // its start address
  bool running;
};
// How many threads were seen starting in any module so far: it changes when one starts.
unsigned long threads_seen_count();
// Those seen starting in the image since it was loaded, running or ended.
std::vector<module_thread> threads_seen(const module_image& image);
// Those of the process running now whose start address lies in the image.
std::vector<module_thread> threads_running(const module_image& image);
// A loaded module's threads are watched from its load to its unload (load_module, unload_module).
void watch_threads_of(const module_image& image);
void unwatch_threads_of(const module_image& image);
// A function of the system's ntdll by name; nullptr where this system has none of that name.
template <class F> F ntdll_function(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}
// "a thread at module offset 0x1040", joined, for a message.
std::string threads_text(const std::vector<module_thread>& threads, const module_image& image);

}  // namespace panelhost
