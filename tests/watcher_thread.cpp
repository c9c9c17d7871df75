// Linked into every test program. GoogleTest starts a thread of its own the first time a test
// traces or fails (it watches for the main thread's end, to free its thread-local values). A
// process that ends while that thread is still starting dies under Wine by a Unix SIGSEGV: the
// end-of-process signal reaches the thread before Wine has finished setting it up. So the
// thread is started before the first test, and the program waits until it runs Windows code
// (the loader's thread-attach call below comes only after Wine's set-up).
#include <windows.h>

#include <gtest/gtest.h>

namespace {

HANDLE thread_attached = CreateEventW(nullptr, TRUE, FALSE, nullptr);

void NTAPI on_thread_event(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH && thread_attached) SetEvent(thread_attached);
}

class watcher_thread_started : public testing::Environment {
  void SetUp() override {
    { SCOPED_TRACE("starts GoogleTest's watcher thread"); }
    WaitForSingleObject(thread_attached, 60000);
  }
};

testing::Environment* const watcher_thread = testing::AddGlobalTestEnvironment(new watcher_thread_started);

}  // namespace

// The loader calls the program's thread-local-storage callbacks as each thread starts.
extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK watcher_thread_callback =
    on_thread_event;
