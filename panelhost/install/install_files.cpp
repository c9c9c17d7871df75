/*
 * Wraps the Windows file and hashing calls for the installer, taking narrow paths and widening
 * each for the wide-character calls. Calls that must succeed throw a host_error, with the system's
 * own reason from system_reason where a file operation failed; is_read_only and full_path do not
 * throw for a failed call but fall back to false and to the path as given. Nothing is kept between
 * calls, so the order (probe the folder, write a new file, move it over the old) is the caller's
 * to keep.
 */
#include "install/install_files.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

#include "util/errors.h"
#include "util/text.h"

namespace panelhost {
namespace {

std::string system_reason(DWORD error) {
  wchar_t* text = nullptr;
  // The system allocates the text itself, hence the cast of the pointer's address and the
  // LocalFree below; inserts are ignored because no arguments are passed for them.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = text ? trim(narrow(text)) : "error " + std::to_string(error);
  LocalFree(text);
  while (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason + " (error " + std::to_string(error) + ")";
}

}  // namespace

std::string sha256_hex(const std::string& bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  unsigned char digest[32];
  // The && chain stops at the first failure, so a handle not reached stays null and the cleanup
  // below skips it.
  bool ok = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
            BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
            BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), ULONG(bytes.size()), 0) == 0 &&
            BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
  // The hash goes before the provider it was made from, and both before the throw, so a failure
  // leaks neither.
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) throw host_error("the system's SHA-256 cannot be used");
  std::string hex;
  for (unsigned char b : digest) {
    // Two digits and the terminator: a byte of 10 becomes "0a", which keeps the result at 64
    // characters.
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

void require_writable_folder(const std::string& folder) {
  // The process id keeps two running copies from probing with the same name, and CREATE_NEW
  // refuses rather than open a file already there. Closing the handle deletes the probe.
  std::string probe = folder + "\\panelgauges-probe-" + std::to_string(GetCurrentProcessId()) + ".tmp";
  HANDLE h = CreateFileW(widen(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h != INVALID_HANDLE_VALUE) return void(CloseHandle(h));
  DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED)
    throw host_error(folder + ": Windows does not let panelhost write here (a protected folder, such as one under "
                     "Program Files): run panelhost as administrator");
  throw host_error(folder + ": cannot be written: " + system_reason(error));
}

bool is_read_only(const std::string& path) {
  DWORD a = GetFileAttributesW(widen(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all its bits set, so without the first test a missing file would
  // count as read-only.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

void write_new_file(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw host_error("cannot write " + path + ": " + system_reason(GetLastError()));
  DWORD written = 0;
  bool ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size() &&
            FlushFileBuffers(h);
  // Taken before CloseHandle and DeleteFileW, which may change the last error.
  DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok) {
    // CREATE_NEW succeeded, so the partial file is this call's own and can be deleted; left there,
    // it would block the next try.
    DeleteFileW(widen(path).c_str());
    throw host_error("cannot write " + path + ": " + system_reason(error));
  }
}

void replace_file(const std::string& from, const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, so both paths must be on one
  // volume.
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw host_error("cannot put " + from + " in the place of " + to + ": " + system_reason(GetLastError()));
}

void remove_file(const std::string& path) {
  // A file already gone counts as removed.
  if (!DeleteFileW(widen(path).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    throw host_error("cannot remove " + path + ": " + system_reason(GetLastError()));
}

std::string full_path(const std::string& path) {
  std::wstring wide = widen(path), out(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(wide.c_str(), DWORD(out.size()), out.data(), nullptr);
  // When the buffer is too small the call returns the size it needs, terminator included; on
  // success it returns the length without it. So n >= size means one more call with a larger
  // buffer.
  if (n >= out.size()) out.resize(n + 1), n = GetFullPathNameW(wide.c_str(), DWORD(out.size()), out.data(), nullptr);
  out.resize(n);
  return n ? narrow(out) : path;
}

}  // namespace panelhost
