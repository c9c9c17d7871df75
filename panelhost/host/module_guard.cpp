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
// A time limit works the same way: a watchdog thread that finds a call into module code running
// longer than the limit suspends the host's thread and, if it is in the module's code (or
// outside every image), resumes it in the landing routine, as a fault would.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "host/gauge.h"

namespace panelhost {
namespace {

struct guard_frame {
  void* jump[5];  // __builtin_setjmp's buffer
  guard_frame* outer;
  const char* what;
  const module_image* module;
  void* seh_chain;          // fs:[0] when the module was called
  uintptr_t landing_stack;  // an unused part of the stack below the guard's frame
  unsigned short fpu_control;
  unsigned mxcsr;
  // The fault, filled in by the handler.
  DWORD code;
  uintptr_t address;
  ULONG_PTR access, target;  // of an access violation: 0 read, 1 write, 8 execute; the address
};

thread_local guard_frame* innermost = nullptr;

// Not a processor exception: what the watchdog records for a call that ran past the time limit.
constexpr DWORD time_limit_code = 0xE0000001;
std::atomic<unsigned> time_limit_ms{0};
// The thread whose module call the watchdog watches (one at a time: the panel system's thread),
// its innermost frame, and when its outermost call began.
std::atomic<guard_frame*> watched{nullptr};
std::atomic<DWORD> watched_thread_id{0}, watched_since{0};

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
    case time_limit_code:
      std::snprintf(text, sizeof text, "did not return within %u ms", time_limit_ms.load());
      return text;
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
  guard_frame* f = innermost;
  asm volatile("movl %0, %%fs:0" : : "r"(f->seh_chain) : "memory");
  asm volatile("fninit\n\tfldcw %0" : : "m"(f->fpu_control));  // the x87 stack the module left
  __builtin_ia32_ldmxcsr(f->mxcsr);
  __builtin_longjmp(f->jump, 1);
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* e) {
  guard_frame* f = innermost;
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

// Without the loader's lock, which the suspended thread may hold: an address in no mapped image.
bool in_no_mapped_image(uintptr_t address) {
  MEMORY_BASIC_INFORMATION m{};
  return !VirtualQuery(reinterpret_cast<LPCVOID>(address), &m, sizeof m) || m.Type != MEM_IMAGE;
}

// Abandons the watched call if it is over the limit and the thread is in module code; else
// leaves it to run (it may be in a system library or in the host, to be caught on return to the
// module).
void check_watched_call(HANDLE thread) {
  guard_frame* f = watched.load();
  DWORD since = watched_since.load();
  unsigned limit = time_limit_ms.load();
  if (!f || !limit || GetTickCount() - since < limit) return;
  if (SuspendThread(thread) == DWORD(-1)) return;
  CONTEXT c{};
  c.ContextFlags = CONTEXT_CONTROL;
  // Still the same call: a later call may have its frame at the same address.
  if (watched.load() == f && watched_since.load() == since && GetThreadContext(thread, &c)) {
    uintptr_t at = c.Eip;
    if (f->module->contains(reinterpret_cast<const void*>(at), 1) || in_no_mapped_image(at)) {
      f->code = time_limit_code;
      f->address = at;
      watched.store(nullptr);
      c.Eip = DWORD(reinterpret_cast<uintptr_t>(&land));
      c.Esp = DWORD(f->landing_stack);
      c.EFlags &= ~DWORD(0x400);
      SetThreadContext(thread, &c);
    }
  }
  ResumeThread(thread);
}

DWORD WINAPI watchdog(void*) {
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
  for (;;) {
    unsigned limit = time_limit_ms.load();
    Sleep(limit ? std::max(5u, std::min(limit / 8, 50u)) : 50);
    DWORD id = watched_thread_id.load();
    if (!id) continue;
    if (id != thread_id) {
      if (thread) CloseHandle(thread);
      thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, id);
      thread_id = thread ? id : 0;
      if (!thread) continue;
    }
    check_watched_call(thread);
  }
}

}  // namespace

void set_module_time_limit(unsigned milliseconds) {
  static HANDLE thread = nullptr;
  if (milliseconds && !thread) thread = CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
  time_limit_ms.store(milliseconds);
}

unsigned module_time_limit() { return time_limit_ms.load(); }

bool gauge::run_module_code(const char* what, void (*thunk)(void*), void* context) {
  static PVOID handler = AddVectoredExceptionHandler(1, on_exception);
  if (!handler) throw host_error("cannot install the handler for faults in module code");
  guard_frame f{};
  f.outer = innermost;
  f.what = what;
  f.module = &image_;
  asm volatile("movl %%fs:0, %0" : "=r"(f.seh_chain));
  asm volatile("fnstcw %0" : "=m"(f.fpu_control));
  f.mxcsr = __builtin_ia32_stmxcsr();
  // Far enough below this frame to leave it whole; the host's own calls have used that much
  // stack before, so it is committed. Aligned as just after a call.
  f.landing_stack = ((reinterpret_cast<uintptr_t>(&f) - 1024) & ~uintptr_t(15)) - 4;
  innermost = &f;
  // The watchdog watches this thread's calls while a time limit is set.
  bool watch = time_limit_ms.load() != 0;
  if (watch) {
    if (!f.outer) watched_thread_id.store(GetCurrentThreadId()), watched_since.store(GetTickCount());
    watched.store(&f);
  }
  if (__builtin_setjmp(f.jump) == 0) {
    thunk(context);
    innermost = f.outer;
    if (watch) watched.store(f.outer);
    return true;
  }
  innermost = f.outer;
  if (watch) watched_since.store(GetTickCount()), watched.store(f.outer);  // the outer call gets a whole limit
  char where[64];
  if (image_.contains(reinterpret_cast<const void*>(f.address), 1))
    std::snprintf(where, sizeof where, "at module offset 0x%X", unsigned(f.address - uintptr_t(image_.base)));
  else
    std::snprintf(where, sizeof where, "at 0x%08X, outside every module", unsigned(f.address));
  std::string message = image_.file + ": gauge \"" + name_ + "\" " + what + ": " + fault_name(f) + " " + where;
  if (f.outer && f.outer->module == &image_) message += std::string(" (in the ") + f.outer->what + ")";
  if (fault_.empty()) fault_ = message + "; the gauge is stopped";
  return false;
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
