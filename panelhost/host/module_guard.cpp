// What the host contains of module code (host/module_guard.h says what, and what it cannot).
//
// Faults. Every call into module code pushes an exception frame of the system's chain (fs:[0])
// at its boundary, under the module's own frames: an exception the module does not handle itself
// reaches it, whatever its code (a processor fault, RaiseException, a C++ exception of another
// compiler's runtime), and its handler resumes the thread in a landing routine that jumps back to
// where the host called the module: the module's frames are abandoned, the host's are left as
// they were. The host then names the gauge, the routine and the exception, and stops the gauge:
// none of its code runs again, and the host releases what it had attached to its records. An
// exception raised while the host serves the module (a service of the table), or in the host's
// own code, is the host's: it goes on to the process's crash handling.
//
// Hangs. Every outermost call into module code has a deadline (the time limit from its start); the
// callbacks and services it calls run under it. A watchdog thread looks at each thread in module
// code a few times per limit: past the deadline, with the thread found executing in the running
// module's own code, it moves the thread to the same landing routine a fault takes, and the gauge
// is stopped as after a fault. A thread that stays outside the module (in a system call the module
// made, or in the host's own services) cannot be moved safely; after a second limit the watchdog
// prints the same one line and ends the process with exit_hang.
//
// Loading. LoadLibrary and FreeLibrary run a module's DllMain and TLS callbacks under the system
// loader's lock, which no other thread may take while they run: past the deadline the watchdog
// names the module and ends the process. The loader takes their exceptions itself (the load fails,
// or goes on after a TLS callback), so a vectored handler notes each exception the loader's own
// frame would take, and the host names it and ends the process once the loader returns.
//
// Ends. Module code that ends the process or its thread is seen as it happens: by a fiber-local
// storage callback, which the system calls for the exiting thread (ExitProcess, ExitThread), and
// by an exit handler (exit); its abort raises the abort signal of the C runtime the host shares
// with it. Each names the module and ends the process with a status of its own.
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/gauge.h"
#include "util/text.h"

namespace panelhost {
namespace {

// A record of the system's chain of exception frames, as the processor's exception dispatch walks it.
struct seh_record {
  seh_record* next;
  void* handler;
};

enum class frame_kind { call, loading, unloading };

struct guard_frame {
  seh_record record;  // first: the handler at the boundary finds its frame from its record
  void* jump[5];      // __builtin_setjmp's buffer
  guard_frame* outer;
  frame_kind kind;
  const char* what;        // the routine, callback or mouse function called
  const char* what_after;  // "" or " routine", which follows it in messages
  const module_image* module;  // while loading: only the file as shown
  std::vector<std::string>* debug_lines;  // where OutputDebugString's lines go
  void* seh_chain;          // fs:[0] before this frame's record
  uintptr_t landing_stack;  // an unused part of the stack below the guard's frame
  unsigned short fpu_control;
  unsigned mxcsr;
  const std::string* gauge_name;
  int serving;  // services of the host running for this call's module code
  // The exception, filled in by the handler (code 0 and `hung` for a call the watchdog stopped),
  // or while loading the first one the loader took, with `where` it was.
  bool hung;
  DWORD code;
  uintptr_t address;
  ULONG_PTR access, target;  // of an access violation: 0 read, 1 write, 8 execute; the address
  char where[128];
};

// Each thread that calls module code: its innermost guard and the deadline of its outermost
// call (0: not in module code), read by the watchdog while the thread is suspended.
struct thread_watch {
  guard_frame* volatile innermost = nullptr;
  volatile ULONGLONG deadline = 0;
  HANDLE thread = nullptr;
  thread_watch();
  ~thread_watch();
};

CRITICAL_SECTION watch_lock;
std::vector<thread_watch*>* watched = [] {
  InitializeCriticalSection(&watch_lock);
  return new std::vector<thread_watch*>;
}();
volatile LONG limit_ms = 5000;

std::function<void(const std::string&)>* notices = nullptr;
std::function<void(const std::string&, const std::string&)>* debug_output = nullptr;
std::function<void(const std::string&)>* end_notice = nullptr;
void (*call_progress)(unsigned long) = nullptr;
unsigned long calls_made = 0;
bool left_loaded = false;

// The module code that ran last, for the crash line (forgotten when its gauge goes).
struct last_call_t {
  const module_image* module = nullptr;
  const std::string* gauge_name = nullptr;
  const char* what = "";
  const char* what_after = "";
} last_call;

DWORD fiber_slot = FLS_OUT_OF_INDEXES;

thread_watch::thread_watch() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  EnterCriticalSection(&watch_lock);
  watched->push_back(this);
  LeaveCriticalSection(&watch_lock);
}

thread_watch::~thread_watch() {
  EnterCriticalSection(&watch_lock);
  std::erase(*watched, this);
  LeaveCriticalSection(&watch_lock);
  CloseHandle(thread);
}

thread_local thread_watch self;

// The thread's own watch through a Win32 TLS slot of its own: the compiler's thread_local is a call
// into the runtime, and its locks, at every use, and this is looked up at every call into a module.
const DWORD watch_slot = TlsAlloc();
thread_watch& own_watch() {
  if (void* p = TlsGetValue(watch_slot)) return *static_cast<thread_watch*>(p);
  TlsSetValue(watch_slot, &self);
  return self;
}
// This thread's innermost guard, without making its watch: nullptr outside module code.
guard_frame* innermost() {
  void* p = TlsGetValue(watch_slot);
  return p ? static_cast<thread_watch*>(p)->innermost : nullptr;
}
// The guard of module code running on this thread now, not serving it: the one whose code did
// what a handler sees; nullptr for none.
guard_frame* module_code_running() {
  guard_frame* f = innermost();
  return f && f->kind == frame_kind::call && f->serving == 0 ? f : nullptr;
}

struct image_range {
  uintptr_t base = 0;
  size_t size = 0;
  bool contains(uintptr_t a) const { return a - base < size; }
};
image_range range_of(HMODULE m) {
  if (!m) return {};
  auto base = reinterpret_cast<const BYTE*>(m);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  return {uintptr_t(base), nt->OptionalHeader.SizeOfImage};
}
const image_range host_image = range_of(GetModuleHandleW(nullptr));
const image_range ntdll_image = range_of(GetModuleHandleW(L"ntdll.dll"));

// The loaded image that holds an address, if any, and its file's name.
HMODULE image_at(uintptr_t address) {
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(address), &m);
  return m;
}
std::string base_name(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }
std::string image_name(HMODULE m) {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(m, path, MAX_PATH);
  return base_name(narrow(path));
}

// "at module offset 0x1000", "at 0x7B012866 in KERNELBASE.dll", "at 0x0BADF00D, outside every module".
void where_text(char* out, size_t size, uintptr_t address, HMODULE module) {
  if (HMODULE m = image_at(address); m && m == module)
    std::snprintf(out, size, "at module offset 0x%X", unsigned(address - uintptr_t(m)));
  else if (m)
    std::snprintf(out, size, "at 0x%08X in %s", unsigned(address), image_name(m).c_str());
  else
    std::snprintf(out, size, "at 0x%08X, outside every module", unsigned(address));
}

std::string exception_name(DWORD code, ULONG_PTR access, ULONG_PTR target) {
  char text[96];
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      std::snprintf(text, sizeof text, "access violation %s address 0x%08X",
                    access == 1 ? "writing" : access == 8 ? "executing" : "reading", unsigned(target));
      return text;
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_SINGLE_STEP: return "single-step trap";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_GUARD_PAGE: return "guard page touched";
    case EXCEPTION_FLT_INVALID_OPERATION: return "floating-point invalid operation";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point division by zero";
    case EXCEPTION_FLT_OVERFLOW: return "floating-point overflow";
    case EXCEPTION_FLT_UNDERFLOW: return "floating-point underflow";
    case EXCEPTION_FLT_INEXACT_RESULT: return "floating-point inexact result";
    case EXCEPTION_FLT_DENORMAL_OPERAND: return "floating-point denormal operand";
    case EXCEPTION_FLT_STACK_CHECK: return "x87 stack overflow or underflow";
    case 0xC00002B4: case 0xC00002B5: return "floating-point exception of SSE arithmetic";
  }
  std::snprintf(text, sizeof text, "exception 0x%08X", unsigned(code));
  return text;
}

void write_error(const std::string& text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
}

// Names what ends the process, lets a window show it (`on_screen`: not from the watchdog, whose
// window thread is stuck, nor while the process is ending), and ends it with `status`.
[[noreturn]] void announce_end(const std::string& line, int status, bool on_screen) {
  static volatile LONG once = 0;
  if (InterlockedExchange(&once, 1)) end_process(status);  // a second end while telling of the first
  std::fflush(stdout);
  write_error("panelhost: " + line + "\n");
  if (on_screen && end_notice && *end_notice) (*end_notice)(line);
  end_process(status);
}

// "FILE: gauge "NAME" install routine"
std::string call_text(const guard_frame& f) {
  return f.module->file + ": gauge \"" + *f.gauge_name + "\" " + f.what + f.what_after;
}

// A DllMain or TLS callback that faulted or hung, loading or unloading: the loader's lock is held
// (or its state lost), so nothing can go on.
[[noreturn]] void end_for_loading(const guard_frame& f, const std::string& problem, int status, bool on_screen) {
  announce_end(f.module->file + ": " + (f.kind == frame_kind::loading ? "loading it" : "unloading it") +
                   ", its DllMain or a TLS callback " + problem +
                   "; panelhost ends, as the system's loader lock is held there",
               status, on_screen);
}
std::string faulted(const guard_frame& f) {
  return "faulted: " + exception_name(f.code, f.access, f.target) + " " + f.where;
}

// Entered in place of the faulting instruction, on the landing stack.
[[noreturn]] void land() {
  guard_frame* f = innermost();
  asm volatile("movl %0, %%fs:0" : : "r"(f->seh_chain) : "memory");
  asm volatile("fninit\n\tfldcw %0" : : "m"(f->fpu_control));  // the x87 stack the module left
  __builtin_ia32_ldmxcsr(f->mxcsr);
  __builtin_longjmp(f->jump, 1);
}

void resume_at_landing(CONTEXT* c, const guard_frame& f) {
  c->Eip = DWORD(reinterpret_cast<uintptr_t>(&land));
  c->Esp = DWORD(f.landing_stack);
  c->EFlags &= ~DWORD(0x400);  // the direction flag clear, as every routine expects
}

// The handler of the frame at a call's boundary: an exception the module code left unhandled.
EXCEPTION_DISPOSITION __cdecl at_boundary(EXCEPTION_RECORD* r, void* frame, CONTEXT* c, void*) {
  constexpr DWORD unwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING, EXCEPTION_EXIT_UNWIND
  if (r->ExceptionFlags & unwinding) return ExceptionContinueSearch;
  guard_frame& f = *static_cast<guard_frame*>(frame);
  const uintptr_t at = reinterpret_cast<uintptr_t>(r->ExceptionAddress);
  if (f.kind != frame_kind::call) {  // a loader that lets DllMain's exceptions through: its lock is held
    f.code = r->ExceptionCode, f.access = r->ExceptionInformation[0], f.target = r->ExceptionInformation[1];
    where_text(f.where, sizeof f.where, at, image_at(at));
    end_for_loading(f, faulted(f), exit_fault, false);
  }
  if (f.serving > 0 || host_image.contains(at)) return ExceptionContinueSearch;  // the host's own
  f.code = r->ExceptionCode;
  f.address = at;
  if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2)
    f.access = r->ExceptionInformation[0], f.target = r->ExceptionInformation[1];
  if (r->ExceptionFlags & EXCEPTION_NONCONTINUABLE) land();  // it may not resume: leave from here
  resume_at_landing(c, f);
  return ExceptionContinueExecution;
}

// What OutputDebugString hands its exception: the text's length with its terminator, and the text.
void note_debug_line(guard_frame& f, const EXCEPTION_RECORD* r) {
  if (r->NumberParameters < 2 || !f.debug_lines) return;
  size_t length = std::min<size_t>(r->ExceptionInformation[0], 4096);
  std::string text(reinterpret_cast<const char*>(r->ExceptionInformation[1]), length);
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  f.debug_lines->push_back(printable(text, 1000));
}

// The first look at every exception, before any frame's: it handles none. It keeps a module's
// debug output, and while a module loads or unloads it notes the first exception the loader's own
// frame is the first to be offered (no frame of the module's, nor of a system library it called).
LONG CALLBACK first_look(EXCEPTION_POINTERS* e) {
  guard_frame* f = innermost();
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  constexpr DWORD debug_print = 0x40010006;  // DBG_PRINTEXCEPTION_C, which OutputDebugStringW raises too
  if (!f || r->ExceptionCode == 0x4001000A) return EXCEPTION_CONTINUE_SEARCH;  // its wide form: the other follows
  if (r->ExceptionCode == debug_print) {
    if (f == module_code_running()) note_debug_line(*f, r);
    return EXCEPTION_CONTINUE_SEARCH;
  }
  seh_record* first;
  asm volatile("movl %%fs:0, %0" : "=r"(first));
  const bool chained = first && first != reinterpret_cast<seh_record*>(-1);
  if (f->kind != frame_kind::call && !f->code && chained && ntdll_image.contains(uintptr_t(first->handler))) {
    f->code = r->ExceptionCode;
    f->address = reinterpret_cast<uintptr_t>(r->ExceptionAddress);
    if (f->code == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2)
      f->access = r->ExceptionInformation[0], f->target = r->ExceptionInformation[1];
    // Loading, the module has no handle yet: it is the image of its file's name.
    HMODULE in = image_at(f->address);
    HMODULE own = f->module->base ? HMODULE(f->module->base)
                  : in && lower(image_name(in)) == lower(base_name(f->module->file)) ? in : nullptr;
    where_text(f->where, sizeof f->where, f->address, own);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void limit_text(char* text, size_t size) { std::snprintf(text, size, "%g s", limit_ms / 1000.0); }

// One look at a thread, suspended: moved to the landing routine if it is past its deadline and in
// the running module's code; true if it should be given up on, with the line to end with.
bool look_at(thread_watch& t, ULONGLONG now, char* line, size_t size) {
  ULONGLONG deadline = t.deadline;
  if (!deadline || now < deadline) return false;
  if (SuspendThread(t.thread) == DWORD(-1)) return false;
  CONTEXT c{};
  c.ContextFlags = CONTEXT_CONTROL;
  guard_frame* f = t.innermost;
  char file[260] = "", name[64] = "", what[64] = "", limit[32];
  limit_text(limit, sizeof limit);
  int give_up = 0;  // 1: a call that cannot be stopped where it is; 2: loading or unloading
  // Read again with the thread still: it may have returned, or begun another call.
  if (GetThreadContext(t.thread, &c) && f && t.deadline && now >= t.deadline) {
    if (f->kind != frame_kind::call) {
      give_up = 2;
      std::strncpy(what, f->kind == frame_kind::loading ? "loading it" : "unloading it", sizeof what - 1);
    } else if (f->module->contains(reinterpret_cast<const void*>(uintptr_t(c.Eip)), 1)) {
      f->hung = true, f->code = 0, f->address = c.Eip;
      resume_at_landing(&c, *f);
      SetThreadContext(t.thread, &c);
    } else if (now >= t.deadline + ULONGLONG(limit_ms)) {
      give_up = 1;
      std::strncpy(name, f->gauge_name->c_str(), sizeof name - 1);
      std::strncpy(what, f->what, sizeof what - 1);
      std::strncat(what, f->what_after, sizeof what - 1 - std::strlen(what));
    }
    // Copied while the thread is still: nothing here may take a lock it could hold.
    if (give_up) std::strncpy(file, f->module->file.c_str(), sizeof file - 1);
  }
  ResumeThread(t.thread);
  if (give_up == 1)
    std::snprintf(line, size, "panelhost: %s: gauge \"%s\" %s: did not return within %s, and cannot be stopped where "
                  "it is (outside its module's code, in a system call or a service); panelhost ends\n", file, name, what, limit);
  if (give_up == 2)
    std::snprintf(line, size, "panelhost: %s: %s, its DllMain or a TLS callback did not return within %s; panelhost "
                  "ends, as the system's loader lock is held there\n", file, what, limit);
  return give_up != 0;
}

DWORD WINAPI watchdog(void* started) {
  SetEvent(started);
  for (;;) {
    Sleep(DWORD(std::clamp<LONG>(limit_ms / 8, 5, 100)));
    ULONGLONG now = GetTickCount64();
    char line[700];
    EnterCriticalSection(&watch_lock);
    for (thread_watch* t : *watched)
      if (look_at(*t, now, line, sizeof line)) {
        std::fflush(stdout);
        write_error(line);
        TerminateProcess(GetCurrentProcess(), exit_hang);
      }
    LeaveCriticalSection(&watch_lock);
  }
}

// Started once, and waited for until it runs: a process that ends while one of its threads is
// still starting dies under Wine by a Unix signal.
HANDLE start_watchdog() {
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 64 * 1024, watchdog, started, 0, nullptr);
  if (thread) WaitForSingleObject(started, INFINITE);
  return thread;
}

// Module code on this thread that ends the process or the thread (ExitProcess, ExitThread): the
// system calls this for the thread as it ends, before any module is told.
void WINAPI at_thread_end(void*) {
  guard_frame* f = module_code_running();
  if (!f) return;
  using shutdown_t = BOOLEAN(NTAPI*)();
  static auto shutting_down = ntdll_function<shutdown_t>("RtlDllShutdownInProgress");
  const bool process = !shutting_down || shutting_down();
  announce_end(call_text(*f) + (process ? ": called ExitProcess" : ": called ExitThread on the host's thread") +
                   "; panelhost ends", exit_module_ended, false);
}

void at_exit() {
  if (guard_frame* f = module_code_running()) announce_end(call_text(*f) + ": called exit; panelhost ends", exit_module_ended, true);
}

void at_abort(int) {
  if (guard_frame* f = module_code_running())
    announce_end(call_text(*f) + ": called abort (as a C++ exception its own runtime cannot unwind ends); panelhost ends",
                 exit_module_aborted, true);
  // The host's own abort goes on as the runtime does it.
}

// The guard's handlers and its watchdog, once, before the first call into module code or load.
void arm() {
  static bool armed = [] {
    if (!AddVectoredExceptionHandler(1, first_look)) throw host_error("cannot install the handler for exceptions in module code");
    if (!start_watchdog()) throw host_error("cannot start the watchdog of module code");
    fiber_slot = FlsAlloc(at_thread_end);
    std::atexit(at_exit);
    std::signal(SIGABRT, at_abort);
    return true;
  }();
  (void)armed;
  thread_watch& me = own_watch();
  if (fiber_slot != FLS_OUT_OF_INDEXES && !FlsGetValue(fiber_slot)) FlsSetValue(fiber_slot, &me);
}

// The frame made this thread's innermost, on the system's chain too, and its deadline if outermost.
void enter(thread_watch& me, guard_frame& f) {
  f.outer = me.innermost;
  asm volatile("movl %%fs:0, %0" : "=r"(f.seh_chain));
  f.record = {static_cast<seh_record*>(f.seh_chain), reinterpret_cast<void*>(&at_boundary)};
  asm volatile("movl %0, %%fs:0" : : "r"(&f.record) : "memory");
  me.innermost = &f;
  if (!f.outer) me.deadline = limit_ms ? GetTickCount64() + ULONGLONG(limit_ms) : 0;
}

// The frame off the thread; after a landing the chain is back already.
void leave(thread_watch& me, guard_frame& f) {
  asm volatile("movl %0, %%fs:0" : : "r"(f.seh_chain) : "memory");
  me.innermost = f.outer;
  if (!f.outer) me.deadline = 0;
}

// "FILE: gauge "NAME" needle callback: access violation ... at module offset 0x1000 (in the update
// routine); the gauge is stopped", `meaning` saying what the fault's target is to the host, if anything.
std::string stop_message(const guard_frame& f, HMODULE module, const std::string& meaning) {
  char where[128], limit[32];
  where_text(where, sizeof where, f.address, f.module->contains(reinterpret_cast<const void*>(f.address), 1) ? module : nullptr);
  limit_text(limit, sizeof limit);
  std::string problem = f.hung ? std::string("did not return within ") + limit
                               : exception_name(f.code, f.access, f.target) + " " + where;
  if (!meaning.empty()) problem = meaning + " (" + problem + ")";
  std::string message = call_text(f) + ": " + problem;
  if (f.outer && f.outer->module == f.module) message += std::string(" (in the ") + f.outer->what + f.outer->what_after + ")";
  return message + "; the gauge is stopped";
}

}  // namespace

void set_module_time_limit(double seconds) {
  limit_ms = seconds > 0 ? LONG(std::min(seconds, 86400.0) * 1000 + 0.5) : 0;
}
double module_time_limit() { return limit_ms / 1000.0; }

void set_module_notices(std::function<void(const std::string&)> notice) {
  delete notices;
  notices = new std::function<void(const std::string&)>(std::move(notice));
}
void set_module_debug_output(std::function<void(const std::string&, const std::string&)> out) {
  delete debug_output;
  debug_output = new std::function<void(const std::string&, const std::string&)>(std::move(out));
}
void set_end_notice(std::function<void(const std::string&)> notice) {
  delete end_notice;
  end_notice = new std::function<void(const std::string&)>(std::move(notice));
}
void set_module_call_progress(void (*progress)(unsigned long)) { call_progress = progress; }

void module_notice(const std::string& line) {
  if (notices && *notices) return (*notices)(line);
  std::fflush(stdout);
  std::fprintf(stderr, "panelhost: warning: %s\n", line.c_str());
  std::fflush(stderr);
}

void module_debug_output(const std::string& gauge, const std::string& text) {
  if (debug_output && *debug_output) (*debug_output)(gauge, text);
}

bool in_module_code() { return innermost() != nullptr; }
bool module_left_loaded() { return left_loaded; }

serving_module::serving_module() {
  if (guard_frame* f = innermost()) ++f->serving;
}
serving_module::~serving_module() {
  if (guard_frame* f = innermost()) --f->serving;
}

namespace {

LONG WINAPI on_crash(EXCEPTION_POINTERS* p) {
  const EXCEPTION_RECORD* r = p->ExceptionRecord;
  char where[128];
  uintptr_t at = reinterpret_cast<uintptr_t>(r->ExceptionAddress);
  where_text(where, sizeof where, at, nullptr);
  std::string line = "crashed: " + exception_name(r->ExceptionCode, r->ExceptionInformation[0], r->ExceptionInformation[1]) +
                     " " + where;
  if (last_call.module)
    line += "; the module code that ran last: " + last_call.module->file + ": gauge \"" + *last_call.gauge_name + "\" " +
            last_call.what + last_call.what_after;
  announce_end(line, exit_crash, true);
}

}  // namespace

void install_crash_handling() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(on_crash);
}

void forget_module_calls_of(const module_image& image) {
  if (last_call.module == &image) last_call = {};
}

bool gauge::run_module_code(const char* what, const char* what_after, void (*thunk)(void*), void* context) {
  arm();
  thread_watch& me = own_watch();
  guard_frame f{};
  f.kind = frame_kind::call;
  f.what = what, f.what_after = what_after;
  f.module = &image_;
  f.gauge_name = &name_;
  f.debug_lines = &debug_lines_;
  asm volatile("fnstcw %0" : "=m"(f.fpu_control));
  f.mxcsr = __builtin_ia32_stmxcsr();
  // Far enough below this frame to leave it whole; the host's own calls have used that much
  // stack before, so it is committed. Aligned as just after a call.
  f.landing_stack = ((reinterpret_cast<uintptr_t>(&f) - 1024) & ~uintptr_t(15)) - 4;
  last_call = {&image_, &name_, what, what_after};
  if (call_progress && ++calls_made % 100 == 0) call_progress(calls_made);
  if (__builtin_setjmp(f.jump) == 0) {
    enter(me, f);
    thunk(context);
    leave(me, f);
    return true;
  }
  me.innermost = f.outer;  // the chain is back: the landing put it there
  if (!f.outer) me.deadline = 0;
  if (fault_.empty()) {
    std::string meaning;
    if (!f.hung && f.code == EXCEPTION_ACCESS_VIOLATION)
      for (const auto& e : elements_)
        if (meaning.empty()) meaning = e->fault_at(f.target);
    fault_ = stop_message(f, module_, meaning), cause_ = f.hung ? stop_cause::hang : stop_cause::fault;
  }
  return false;
}

HMODULE load_module(const std::string& absolute_path, const std::string& shown, unsigned long& error) {
  arm();
  thread_watch& me = own_watch();
  const module_image loading{nullptr, 0, shown};
  guard_frame f{};
  f.kind = frame_kind::loading;
  f.module = &loading;
  UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  enter(me, f);
  HMODULE m = LoadLibraryExW(widen(absolute_path).c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  error = GetLastError();
  leave(me, f);
  SetErrorMode(old_mode);
  // An exception the loader took: in the module's own code (a TLS callback, after which the
  // load went on), or one the failed load reports as its error.
  using status_to_error_t = ULONG(NTAPI*)(LONG);
  static auto status_to_error = ntdll_function<status_to_error_t>("RtlNtStatusToDosError");
  if (f.code && ((m && range_of(m).contains(f.address)) || (!m && status_to_error && error == status_to_error(LONG(f.code)))))
    end_for_loading(f, faulted(f), exit_fault, true);
  if (m) {
    image_range r = range_of(m);
    watch_threads_of(module_image{reinterpret_cast<const BYTE*>(r.base), r.size, shown});
  }
  return m;
}

bool unload_module(HMODULE module, const module_image& image) {
  std::vector<module_thread> running = threads_running(image);
  if (!running.empty()) {
    module_notice(image.file + ": " + threads_text(running, image) + (running.size() == 1 ? " that it started still runs" : " that it started still run") +
                  "; the module is left loaded, as unloading it would take its code from under " +
                  (running.size() == 1 ? "that thread" : "them") + " (a module of this format starts no thread)");
    left_loaded = true;
    return false;
  }
  arm();
  thread_watch& me = own_watch();
  guard_frame f{};
  f.kind = frame_kind::unloading;
  f.module = &image;
  enter(me, f);
  FreeLibrary(module);
  leave(me, f);
  if (f.code) end_for_loading(f, faulted(f), exit_fault, true);
  unwatch_threads_of(image);
  return true;
}

void gauge::stop_for(const std::string& message) {
  if (!fault_.empty()) return;
  fault_ = message + "; the gauge is stopped", cause_ = stop_cause::fault;
  stop();
}

// As kill would leave it, without the module's kill routine: the host's attachments released and
// the records as they were loaded.
void gauge::stop() {
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) (*it)->kill(*this);
  elements_.clear();
  background()->image = nullptr;
  mouse_list_ = nullptr, mouse_nodes_.clear(), mouse_registered_ = false, captured_ = -1;
  installed_ = false;
}

}  // namespace panelhost
