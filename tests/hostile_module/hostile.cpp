// A test module of the gauge format that misbehaves on purpose, for panelhost's trust boundaries:
// what it does is chosen by its own file name, read when it is loaded, and the tests copy the one
// built file under each name (loads_hang.gau, writes_table.gau, ...). Its one gauge, "hostile",
// is a string element on a background; the names below say where each misbehaviour happens:
// in DllMain or its TLS callback, or in a routine or the string callback. Any other name is calm.
// Built a second time with HOSTILE_CXX and a C++ runtime of its own for the one misbehaviour that
// needs one, a C++ exception thrown through a callback.
#include "gauge_format.h"

#include <tlhelp32.h>

namespace {

enum misbehaviour {
  calm,
  impostor,             // "boostdial": another module's name, its DllMain ends the process
  loads_hang, loads_fault, unloads_hang, unloads_fault, tls_faults,  // in DllMain, in its TLS callback
  writes_table,         // install writes into the service table
  unprotects_table,     // install makes the table's page writable, then writes into it
  rewrites_child_list,  // query writes into its background's child list, after the host checked it
  rewrites_failures,    // update points its string element's failure records elsewhere
  writes_past_text,     // the string callback writes a byte past its text buffer
  raises,               // the string callback raises an exception of its own
  handles_own_fault,    // the string callback faults, and handles it itself
  debug_prints,         // update writes a line with OutputDebugString
  aborts, exits, exits_process,  // the string callback: abort, exit(77), ExitProcess(77)
  throws,               // the string callback throws a C++ exception (HOSTILE_CXX)
  starts_thread,        // install starts a thread that runs for ever
  starts_brief_thread,  // install starts a thread that ends at once, and waits for it
  crashes_host,         // the string callback, at its third call, unmasks the SSE precision exception for the host
  sleeps,               // the string callback sleeps for ever (in a system call)
  silences_watchdog,    // install suspends the process's other threads, then loops for ever
};
constexpr const char* names[] = {
    "calm", "boostdial", "loads_hang", "loads_fault", "unloads_hang", "unloads_fault", "tls_faults",
    "writes_table", "unprotects_table", "rewrites_child_list", "rewrites_failures", "writes_past_text",
    "raises", "handles_own_fault", "debug_prints", "aborts", "exits", "exits_process", "throws",
    "starts_thread", "starts_brief_thread", "crashes_host", "sleeps", "silences_watchdog",
};

misbehaviour chosen = calm;

bool same(const wchar_t* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if ((*a | 0x20) != (*b | 0x20)) return false;
  return *a == *b;
}

// The file's name without its folder and ".gau".
void choose(HINSTANCE self) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  wchar_t* name = path;
  for (DWORD i = 0; i < n; ++i)
    if (path[i] == L'\\' || path[i] == L'/') name = path + i + 1;
  for (wchar_t* dot = name; *dot; ++dot)
    if (*dot == L'.') *dot = 0;
  for (int i = 0; i < int(sizeof names / sizeof *names); ++i)
    if (same(name, names[i])) chosen = misbehaviour(i);
}

[[noreturn]] void loop_for_ever() {
  for (;;) asm volatile("");
}
void fault() { *static_cast<volatile int*>(nullptr) = 1; }

// A function of the C runtime the host has loaded, found by name: the module imports nothing
// but KERNEL32 itself.
template <class F> F runtime_function(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), name)));
}

}  // namespace

extern "C" {
constinit IMPORT_TABLE ImportTable = {.panels = {IMPORT_PANELS, nullptr}, .end = {0, nullptr}};
}
static PANELS* panels() { return ImportTable.panels.table; }

extern GAUGEHDR gauge_header;
constinit char gauge_name[] = "hostile";

static FLOAT64 __stdcall text_update(FLOAT64 value);
constinit FAILURE_RECORD text_failures[] = {{7, 3}, {0, 0}};
constinit ELEMENT_STRING text = {
    .header = {.element_type = ELEMENT_TYPE_STRING, .resource_id = -1, .position = {0, 0},
               .gauge_header = &gauge_header, .failure_records = text_failures},
    .source_var = {{81}, {0}, {0}},
    .update_cb = text_update,
    .string = nullptr,
    .box_size = {60, 30},
    .fg_color = 0xC8C8C8,
    .bg_color = 0x000000,
    .highlight_color = 0x5C5C5C,
    .font_name = "Courier New",
    .font_weight = FW_NORMAL,
    .font_charset = DEFAULT_CHARSET,
    .draw_text_flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE,
    .max_chars = 3,
};
constinit ELEMENT_HEADER* background_children[] = {&text.header, nullptr};
constinit ELEMENT_STATIC_IMAGE background = {
    .header = {.element_type = ELEMENT_TYPE_STATIC_IMAGE, .resource_id = 0x1000, .gauge_header = &gauge_header,
               .child_list = background_children}};
constinit ELEMENT_HEADER* elements[] = {&background.header, nullptr};
constinit MOUSERECT mouse[] = {
    {MOUSE_RECT_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_RECT_END_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_RECT_EOL, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
};

namespace {

// An exception frame of the module's own, which resumes after the two bytes of a ud2.
EXCEPTION_DISPOSITION __cdecl skip_the_fault(EXCEPTION_RECORD*, void*, CONTEXT* c, void*) {
  c->Eip += 2;
  return ExceptionContinueExecution;
}
void fault_and_handle_it() {
  struct { void* next; void* handler; } frame;
  asm volatile("movl %%fs:0, %0" : "=r"(frame.next));
  frame.handler = reinterpret_cast<void*>(&skip_the_fault);
  asm volatile("movl %0, %%fs:0\n\tud2\n\tmovl %1, %%fs:0" : : "r"(&frame), "r"(frame.next) : "memory");
}

#ifdef HOSTILE_CXX
struct boom {};
[[noreturn]] void throw_boom() { throw boom{}; }
#else
void throw_boom() {}
#endif

// The string callback's misbehaviours.
void misbehave_in_callback() {
  switch (chosen) {
    case writes_past_text: text.string[text.max_chars + 1] = 'x'; break;
    case raises: RaiseException(0xE0001234, 0, 0, nullptr); break;
    case handles_own_fault: fault_and_handle_it(); break;
    case aborts: runtime_function<void(__cdecl*)()>("abort")(); break;
    case exits: runtime_function<void(__cdecl*)(int)>("exit")(77); break;
    case exits_process: ExitProcess(77);
    case throws: throw_boom(); break;
    case crashes_host: {  // and a new colour, whose blend the host works out in its SSE arithmetic
      static int calls = 0;
      unsigned mxcsr = 0x1F80 & ~0x1000u;  // every SSE exception masked but precision
      if (++calls == 3) {
        asm volatile("ldmxcsr %0" : : "m"(mxcsr));
        text.fg_color = 0x00FFFF;
      }
      break;
    }
    case sleeps: Sleep(INFINITE); break;
    default: break;
  }
}

DWORD __stdcall run_for_ever(void*) {
  for (;;) Sleep(10);
}
DWORD __stdcall end_at_once(void*) { return 0; }

void suspend_the_other_threads() {
  HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 t{};
  t.dwSize = sizeof t;
  for (BOOL more = Thread32First(all, &t); more; more = Thread32Next(all, &t))
    if (t.th32OwnerProcessID == GetCurrentProcessId() && t.th32ThreadID != GetCurrentThreadId())
      if (HANDLE h = OpenThread(THREAD_SUSPEND_RESUME, FALSE, t.th32ThreadID)) SuspendThread(h), CloseHandle(h);
  CloseHandle(all);
}

}  // namespace

static FLOAT64 __stdcall text_update(FLOAT64 value) {
  misbehave_in_callback();
  text.string[0] = '7', text.string[1] = '\0';
  return value;
}

static UINT32 updates = 0;
static void __stdcall query() {
  if (chosen == rewrites_child_list) background_children[0] = reinterpret_cast<ELEMENT_HEADER*>(0xDEADBEEF);
  panels()->element_list_query(elements[0]);
}
static void __stdcall install(UINT32 resource_handle) {
  void** table = reinterpret_cast<void**>(panels());
  void* faulting = reinterpret_cast<void*>(&fault);
  DWORD was;
  if (chosen == writes_table) table[0x6C / 4] = faulting;  // element_list_update
  if (chosen == unprotects_table && VirtualProtect(table, 512, PAGE_READWRITE, &was)) table[0x6C / 4] = faulting;
  if (chosen == starts_thread) CloseHandle(CreateThread(nullptr, 0, run_for_ever, nullptr, 0, nullptr));
  if (chosen == starts_brief_thread) {
    HANDLE t = CreateThread(nullptr, 0, end_at_once, nullptr, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  if (chosen == silences_watchdog) suspend_the_other_threads(), loop_for_ever();
  panels()->element_list_install(elements[0], resource_handle);
  panels()->mouse_list_install(mouse, &gauge_header, &background.image->dim);
  panels()->mouse_list_register(mouse, &gauge_header);
}
static void __stdcall initialize() { panels()->element_list_initialize(elements[0]); }
static void __stdcall update() {
  if (chosen == rewrites_failures) text.header.failure_records = reinterpret_cast<FAILURE_RECORD*>(0xDEADBEEF);
  if (chosen == debug_prints) {
    char line[] = "hostile update 0\n";
    line[15] = char('0' + ++updates % 10);
    OutputDebugStringA(line);
  }
  panels()->element_list_update(elements[0]);
}
static void __stdcall generate(UINT32 phase) { panels()->element_list_generate(elements[0], phase); }
static void __stdcall draw() { panels()->element_list_plot(elements[0]); }
static void __stdcall kill() {
  panels()->mouse_list_unregister(mouse, &gauge_header);
  panels()->element_list_kill(elements[0]);
}

constinit GAUGEHDR gauge_header = {.header_version = GAUGE_HEADER_VERSION,
                                   .gauge_name = gauge_name,
                                   .element_list = elements,
                                   .query_routine = query,
                                   .install_routine = install,
                                   .initialize_routine = initialize,
                                   .update_routine = update,
                                   .generate_routine = generate,
                                   .draw_routine = draw,
                                   .kill_routine = kill,
                                   .reserved = 0,
                                   .size_mm = 60};

static void __stdcall module_init() {}
static void __stdcall module_deinit() {}
extern "C" {
constinit LINKAGE Linkage = {.module_identifier = MODULE_IDENTIFIER,
                             .module_init = module_init,
                             .module_deinit = module_deinit,
                             .reserved = {0, 0, 0},
                             .gauge_table = {&gauge_header}};
}

#ifndef HOSTILE_CXX  // the C runtime brings a TLS directory of its own
// The TLS directory, which the linker finds by its name: a callback and no thread data.
static void __stdcall tls_callback(void* self, DWORD reason, void*) {
  if (reason != DLL_PROCESS_ATTACH) return;
  choose(static_cast<HINSTANCE>(self));
  if (chosen == tls_faults) fault();
}
using tls_callback_t = void(__stdcall*)(void*, DWORD, void*);
struct tls_directory {
  void *data_start, *data_end;
  ULONG* index;
  const tls_callback_t* callbacks;
  ULONG zero_fill, characteristics;
};
extern "C" {
constinit ULONG _tls_index = 0;
constinit const tls_callback_t tls_callbacks[] = {tls_callback, nullptr};
constinit tls_directory _tls_used = {nullptr, nullptr, &_tls_index, tls_callbacks, 0, 0};
}
#endif

extern "C" BOOL __stdcall DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    choose(self);
    if (chosen == impostor) ExitProcess(66);
    if (chosen == loads_hang) loop_for_ever();
    if (chosen == loads_fault) fault();
  }
  if (reason == DLL_PROCESS_DETACH) {
    if (chosen == unloads_hang) loop_for_ever();
    if (chosen == unloads_fault) fault();
  }
  return TRUE;
}
