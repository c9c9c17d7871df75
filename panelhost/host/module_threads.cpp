// Threads that start in a module's code. The format's modules start none: a thread of a module's
// own runs its code while the host goes on, under no time limit and no guard, and unloading the
// module under it crashes the process. Panelhost's TLS callback sees every thread as it starts,
// before its start routine runs, and keeps those whose start address lies in a loaded module;
// the ones still running when a module is to be unloaded are found among the process's threads
// (a thread started just before may not have reached its start yet).
#include <windows.h>

#include <algorithm>
#include <vector>

#include "host/module_guard.h"
#include "util/text.h"

namespace panelhost {
namespace {

constexpr int start_address_class = 9;  // ThreadQuerySetWin32StartAddress
using query_thread_t = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
using next_thread_t = LONG(NTAPI*)(HANDLE, HANDLE, ACCESS_MASK, ULONG, ULONG, PHANDLE);
const auto query_thread = ntdll_function<query_thread_t>("NtQueryInformationThread");
const auto next_thread = ntdll_function<next_thread_t>("NtGetNextThread");  // Windows 8 on

struct watched_module {
  uintptr_t base;
  size_t size;
  int loads;
};
struct seen_thread {
  DWORD id;
  uintptr_t start;
  HANDLE handle;
};
// Held only for copying these: the TLS callback takes it under the loader's lock, so nothing may
// call the loader while holding it.
CRITICAL_SECTION lock;
std::vector<watched_module>* modules = [] {
  InitializeCriticalSection(&lock);
  return new std::vector<watched_module>;
}();
std::vector<seen_thread>* seen = new std::vector<seen_thread>;
volatile LONG seen_count = 0;

uintptr_t start_of(HANDLE thread) {
  void* start = nullptr;
  if (!query_thread || query_thread(thread, start_address_class, &start, sizeof start, nullptr) != 0) return 0;
  return reinterpret_cast<uintptr_t>(start);
}

bool inside(uintptr_t address, const module_image& m) { return address - uintptr_t(m.base) < m.size; }

bool running(HANDLE thread) { return WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; }

void NTAPI on_thread(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_ATTACH || !modules) return;
  uintptr_t start = start_of(GetCurrentThread());
  EnterCriticalSection(&lock);
  for (const watched_module& m : *modules)
    if (start - m.base < m.size) {
      HANDLE self = nullptr;
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE, 0);
      seen->push_back({GetCurrentThreadId(), start, self});
      InterlockedIncrement(&seen_count);
      break;
    }
  LeaveCriticalSection(&lock);
}

}  // namespace
}  // namespace panelhost

// The callback in the program's TLS directory, which the C runtime's start-up files make; its
// callbacks run from the sections .CRT$XLA to .CRT$XLZ, in order.
extern "C" const IMAGE_TLS_DIRECTORY _tls_used;
extern "C" __attribute__((section(".CRT$XLP"), used)) const PIMAGE_TLS_CALLBACK panelhost_thread_start = panelhost::on_thread;

namespace panelhost {

void watch_threads_of(const module_image& image) {
  static const void* directory = &_tls_used;  // the TLS directory linked in, with the callback
  (void)directory;
  EnterCriticalSection(&lock);
  auto m = std::find_if(modules->begin(), modules->end(), [&](const watched_module& w) { return w.base == uintptr_t(image.base); });
  if (m == modules->end()) modules->push_back({uintptr_t(image.base), image.size, 1});
  else ++m->loads;
  LeaveCriticalSection(&lock);
}

void unwatch_threads_of(const module_image& image) {
  std::vector<HANDLE> done;
  EnterCriticalSection(&lock);
  auto m = std::find_if(modules->begin(), modules->end(), [&](const watched_module& w) { return w.base == uintptr_t(image.base); });
  if (m != modules->end() && --m->loads == 0) {
    modules->erase(m);
    std::erase_if(*seen, [&](const seen_thread& t) { return inside(t.start, image) && (done.push_back(t.handle), true); });
  }
  LeaveCriticalSection(&lock);
  for (HANDLE h : done) CloseHandle(h);
}

unsigned long threads_seen_count() { return static_cast<unsigned long>(seen_count); }

std::vector<module_thread> threads_seen(const module_image& image) {
  std::vector<module_thread> out;
  EnterCriticalSection(&lock);
  for (const seen_thread& t : *seen)
    if (inside(t.start, image)) out.push_back({t.id, t.start, running(t.handle)});
  LeaveCriticalSection(&lock);
  return out;
}

std::vector<module_thread> threads_running(const module_image& image) {
  std::vector<module_thread> out;
  if (next_thread) {
    HANDLE t = nullptr, next;
    while (next_thread(GetCurrentProcess(), t, THREAD_QUERY_INFORMATION | SYNCHRONIZE, 0, 0, &next) == 0) {
      if (t) CloseHandle(t);
      t = next;
      uintptr_t start = start_of(t);
      if (inside(start, image) && running(t)) out.push_back({GetThreadId(t), start, true});
    }
    if (t) CloseHandle(t);
    return out;
  }
  for (const module_thread& t : threads_seen(image))  // without the walk: those seen starting
    if (t.running) out.push_back(t);
  return out;
}

std::string threads_text(const std::vector<module_thread>& threads, const module_image& image) {
  std::vector<uintptr_t> starts;
  for (const module_thread& t : threads) starts.push_back(t.start);
  std::sort(starts.begin(), starts.end());
  std::vector<std::string> parts;
  for (auto at = starts.begin(); at != starts.end();) {
    auto same = std::upper_bound(at, starts.end(), *at);
    const long n = same - at;
    parts.push_back((n == 1 ? std::string("a thread") : std::to_string(n) + " threads") + " at module offset " +
                    hex(UINT32(*at - uintptr_t(image.base))));
    at = same;
  }
  return join(parts);
}

}  // namespace panelhost
