// Faults in module code. A processor exception (access violation, illegal instruction, division
// by zero, breakpoint, stack overflow, ...) raised while a module's routine, callback or mouse
// function runs is taken by a vectored exception handler, which resumes the thread in a landing
// routine that jumps back to where the host called the module: the module's frames are
// abandoned, the host's are left as they were. The host then names the gauge, the routine and
// the fault, and stops the gauge: none of its code runs again, and the host releases what it had
// attached to its records.
//
// Only faults at an address inside the running module, or outside every loaded image (a jump to
// nowhere), are the module's. A fault in the host or in a system library is left to take its
// course, so that a fault of the host's own is never reported as the module's.
//
// Hangs. Every outermost call into module code has a deadline (the time limit from its start); the
// callbacks and services it calls run under it. A watchdog thread looks at each thread in module
// code a few times per limit: past the deadline, with the thread found executing in the running
// module's own code, it moves the thread to the same landing routine a fault takes, and the gauge
// is stopped as after a fault. A thread that stays outside the module (in a system call the module
// made, or in the host's own services) cannot be moved safely; after a second limit the watchdog
// prints the same one line and ends the process with exit_hang.
#include <cstdint>
#include <cstdio>
#include <vector>

#include <algorithm>
#include <cstring>

#include "host/gauge.h"

namespace panelhost {
namespace {

struct guard_frame {
  void* jump[5];  // __builtin_setjmp's buffer
  guard_frame* outer;
  const char* what;        // the routine, callback or mouse function called
  const char* what_after;  // "" or " routine", which follows it in messages
  const module_image* module;
  void* seh_chain;          // fs:[0] when the module was called
  uintptr_t landing_stack;  // an unused part of the stack below the guard's frame
  unsigned short fpu_control;
  unsigned mxcsr;
  const std::string* gauge_name;
  // The fault, filled in by the handler (code 0 and `hung` for a call the watchdog stopped).
  bool hung;
  DWORD code;
  uintptr_t address;
  ULONG_PTR access, target;  // of an access violation: 0 read, 1 write, 8 execute; the address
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

bool is_fault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: case EXCEPTION_ILLEGAL_INSTRUCTION: case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO: case EXCEPTION_INT_OVERFLOW: case EXCEPTION_BREAKPOINT:
    case EXCEPTION_SINGLE_STEP: case EXCEPTION_STACK_OVERFLOW: case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: case EXCEPTION_IN_PAGE_ERROR: case EXCEPTION_GUARD_PAGE:
    case EXCEPTION_FLT_DENORMAL_OPERAND: case EXCEPTION_FLT_DIVIDE_BY_ZERO: case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION: case EXCEPTION_FLT_OVERFLOW: case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
      return true;
  }
  return false;
}

std::string fault_name(const guard_frame& f) {
  char text[96];
  switch (f.code) {
    case EXCEPTION_ACCESS_VIOLATION:
      std::snprintf(text, sizeof text, "access violation %s address 0x%08X",
                    f.access == 1 ? "writing" : f.access == 8 ? "executing" : "reading", unsigned(f.target));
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
  }
  std::snprintf(text, sizeof text, "floating-point exception 0x%08X", unsigned(f.code));
  return text;
}

bool in_no_image(uintptr_t address) {
  HMODULE m;
  return !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCSTR>(address), &m);
}

// Entered in place of the faulting instruction, on the landing stack.
[[noreturn]] void land() {
  guard_frame* f = self.innermost;
  asm volatile("movl %0, %%fs:0" : : "r"(f->seh_chain) : "memory");
  asm volatile("fninit\n\tfldcw %0" : : "m"(f->fpu_control));  // the x87 stack the module left
  __builtin_ia32_ldmxcsr(f->mxcsr);
  __builtin_longjmp(f->jump, 1);
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* e) {
  guard_frame* f = self.innermost;
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  if (!f || !is_fault(r->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  uintptr_t at = reinterpret_cast<uintptr_t>(r->ExceptionAddress);
  if (!f->module->contains(r->ExceptionAddress, 1) && !in_no_image(at)) return EXCEPTION_CONTINUE_SEARCH;
  f->code = r->ExceptionCode;
  f->address = at;
  if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2)
    f->access = r->ExceptionInformation[0], f->target = r->ExceptionInformation[1];
  CONTEXT* c = e->ContextRecord;
  c->Eip = DWORD(reinterpret_cast<uintptr_t>(&land));
  c->Esp = DWORD(f->landing_stack);
  c->EFlags &= ~DWORD(0x400);  // the direction flag clear, as every routine expects
  return EXCEPTION_CONTINUE_EXECUTION;
}

void limit_text(char* text, size_t size) { std::snprintf(text, size, "%g s", limit_ms / 1000.0); }

// One look at a thread, suspended: moved to the landing routine if it is past its deadline and in
// the running module's code; true if it should be given up on.
bool look_at(thread_watch& t, ULONGLONG now) {
  ULONGLONG deadline = t.deadline;
  if (!deadline || now < deadline) return false;
  if (SuspendThread(t.thread) == DWORD(-1)) return false;
  CONTEXT c{};
  c.ContextFlags = CONTEXT_CONTROL;
  guard_frame* f = t.innermost;
  bool give_up = false;
  char file[260] = "", name[64] = "", what[64] = "";
  // Read again with the thread still: it may have returned, or begun another call.
  if (GetThreadContext(t.thread, &c) && f && t.deadline && now >= t.deadline) {
    if (f->module->contains(reinterpret_cast<const void*>(uintptr_t(c.Eip)), 1)) {
      f->hung = true, f->code = 0, f->address = c.Eip;
      c.Eip = DWORD(reinterpret_cast<uintptr_t>(&land));
      c.Esp = DWORD(f->landing_stack);
      c.EFlags &= ~DWORD(0x400);
      SetThreadContext(t.thread, &c);
    } else if (now >= t.deadline + ULONGLONG(limit_ms)) {
      // Copied while the thread is still: nothing here may take a lock it could hold.
      give_up = true;
      std::strncpy(file, f->module->file.c_str(), sizeof file - 1);
      std::strncpy(name, f->gauge_name->c_str(), sizeof name - 1);
      std::strncpy(what, f->what, sizeof what - 1);
      std::strncat(what, f->what_after, sizeof what - 1 - std::strlen(what));
    }
  }
  ResumeThread(t.thread);
  if (give_up) {
    char limit[32], line[600];
    limit_text(limit, sizeof limit);
    std::snprintf(line, sizeof line,
                  "panelhost: %s: gauge \"%s\" %s: did not return within %s, and cannot be stopped where it "
                  "is (outside its module's code, in a system call or a service); panelhost ends\n",
                  file, name, what, limit);
    std::fflush(stdout);
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(std::strlen(line)), &written, nullptr);
  }
  return give_up;
}

DWORD WINAPI watchdog(void* started) {
  SetEvent(started);
  for (;;) {
    Sleep(DWORD(std::clamp<LONG>(limit_ms / 8, 5, 100)));
    ULONGLONG now = GetTickCount64();
    EnterCriticalSection(&watch_lock);
    for (thread_watch* t : *watched)
      if (look_at(*t, now)) TerminateProcess(GetCurrentProcess(), exit_hang);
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

}  // namespace

void set_module_time_limit(double seconds) {
  limit_ms = seconds > 0 ? LONG(std::min(seconds, 86400.0) * 1000 + 0.5) : 0;
}
double module_time_limit() { return limit_ms / 1000.0; }

bool gauge::run_module_code(const char* what, const char* what_after, void (*thunk)(void*), void* context) {
  static PVOID handler = AddVectoredExceptionHandler(1, on_exception);
  if (!handler) throw host_error("cannot install the handler for faults in module code");
  static HANDLE watcher = start_watchdog();
  if (!watcher) throw host_error("cannot start the watchdog of module code");
  thread_watch& me = own_watch();
  guard_frame f{};
  f.outer = me.innermost;
  f.what = what, f.what_after = what_after;
  f.module = &image_;
  f.gauge_name = &name_;
  asm volatile("movl %%fs:0, %0" : "=r"(f.seh_chain));
  asm volatile("fnstcw %0" : "=m"(f.fpu_control));
  f.mxcsr = __builtin_ia32_stmxcsr();
  // Far enough below this frame to leave it whole; the host's own calls have used that much
  // stack before, so it is committed. Aligned as just after a call.
  f.landing_stack = ((reinterpret_cast<uintptr_t>(&f) - 1024) & ~uintptr_t(15)) - 4;
  me.innermost = &f;
  if (!f.outer) me.deadline = limit_ms ? GetTickCount64() + ULONGLONG(limit_ms) : 0;
  if (__builtin_setjmp(f.jump) == 0) {
    thunk(context);
    me.innermost = f.outer;
    if (!f.outer) me.deadline = 0;
    return true;
  }
  me.innermost = f.outer;
  if (!f.outer) me.deadline = 0;
  char where[64];
  if (image_.contains(reinterpret_cast<const void*>(f.address), 1))
    std::snprintf(where, sizeof where, "at module offset 0x%X", unsigned(f.address - uintptr_t(image_.base)));
  else
    std::snprintf(where, sizeof where, "at 0x%08X, outside every module", unsigned(f.address));
  char limit[32];
  limit_text(limit, sizeof limit);
  std::string message = image_.file + ": gauge \"" + name_ + "\" " + what + what_after + ": " +
                        (f.hung ? std::string("did not return within ") + limit : fault_name(f) + " " + where);
  if (f.outer && f.outer->module == &image_) message += std::string(" (in the ") + f.outer->what + f.outer->what_after + ")";
  if (fault_.empty()) fault_ = message + "; the gauge is stopped", cause_ = f.hung ? stop_cause::hang : stop_cause::fault;
  return false;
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
