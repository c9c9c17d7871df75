/*
 * Starts a child with its stdout and stderr tied to two pipes and polls it until it ends or is
 * ended. Each round waits briefly on the process, checks Ctrl+C and the limits, then empties both
 * pipes, so a full pipe does not hold the child up for good and what it wrote before ending is
 * still collected. Starting is serialised by one lock, while the waiting runs in parallel.
 */
#include "util/process.h"

#include <mutex>

#include <windows.h>

#include <algorithm>

#include "util/errors.h"
#include "util/interrupt.h"
#include "util/text.h"

namespace panelhost {
namespace {

// Appends what the pipe holds now, without waiting for more.
void drain(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD available = 0, n = 0;
  // ReadFile would block on an empty pipe whose write end is still open somewhere, so it runs only
  // after the peek finds bytes.
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available &&
         ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) && n)
    into.append(buffer, n);
}

}  // namespace

std::string own_program() {
  wchar_t own[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  // A result of MAX_PATH means the path was cut to fit the buffer.
  if (!n || n == MAX_PATH) throw host_error("cannot find panelhost's own path");
  return narrow(own);
}

process_result run_process(const std::string& command_line, unsigned timeout_ms, unsigned silence_ms) {
  // From the pipes' making to the closing of their write ends in this process, no other thread
  // may start a program: it would inherit them, and this program's output would not end with it.
  static std::mutex starting;
  std::unique_lock<std::mutex> one_at_a_time(starting);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) throw host_error("cannot create a pipe");
  if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
    CloseHandle(out_read), CloseHandle(out_write);
    throw host_error("cannot create a pipe");
  }
  // CreatePipe made both ends inheritable; the read ends are taken out again, as the child needs
  // only the write ends.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION child{};
  // CreateProcessW may write into the command line it is given, hence a buffer of its own.
  std::wstring line = widen(command_line);
  BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
  CloseHandle(out_write);
  CloseHandle(err_write);
  one_at_a_time.unlock();
  if (!started) {
    CloseHandle(out_read), CloseHandle(err_read);
    throw host_error("cannot start " + command_line);
  }
  process_result result;
  // 0xFFFFFFFF means no limit: the deadline is then the largest tick count. Silence is counted
  // from the start.
  ULONGLONG deadline = timeout_ms == 0xFFFFFFFF ? ~0ULL : GetTickCount64() + timeout_ms, heard = GetTickCount64();
  for (bool ended = false; !ended;) {
    ended = WaitForSingleObject(child.hProcess, 10) == WAIT_OBJECT_0;
    if (!ended && interrupted()) {  // Ctrl+C: the child ended by its handle, and this call with it
      TerminateProcess(child.hProcess, 1);
      WaitForSingleObject(child.hProcess, INFINITE);
      CloseHandle(out_read), CloseHandle(err_read);
      CloseHandle(child.hProcess), CloseHandle(child.hThread);
      throw interruption();
    }
    const ULONGLONG now = GetTickCount64();
    const bool quiet = silence_ms && now >= heard + silence_ms;
    if (!ended && (now >= deadline || quiet)) {
      TerminateProcess(child.hProcess, 1);
      // TerminateProcess does not wait for the end, so this does, before the last drain and the
      // exit code.
      WaitForSingleObject(child.hProcess, INFINITE);
      result.timed_out = ended = true, result.silent = quiet;
    }
    const size_t before = result.out.size() + result.err.size();
    drain(out_read, result.out);
    drain(err_read, result.err);
    // New bytes on either stream restart the silence count: noted at tick 1000 with `silence_ms`
    // 500, the limit falls at 1500.
    if (result.out.size() + result.err.size() != before) heard = now;
  }
  GetExitCodeProcess(child.hProcess, &result.exit_code);
  CloseHandle(out_read), CloseHandle(err_read);
  CloseHandle(child.hProcess), CloseHandle(child.hThread);
  return result;
}

}  // namespace panelhost
