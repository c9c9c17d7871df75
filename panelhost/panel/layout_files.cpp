// The panel configuration reader's calls to the system, kept apart so that the reader itself
// builds anywhere.
#include <windows.h>

#include <memory>

#include "panel/layout.h"
#include "util/errors.h"
#include "util/text.h"

namespace panelhost {
namespace {

DWORD attributes(const std::string& path) { return GetFileAttributesW(widen(path).c_str()); }

// The path of an open file or folder, links and drive letters resolved ("\\?\C:\..."); "" if
// it cannot be opened.
std::wstring final_path(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED);
  if (n >= out.size()) out.resize(n + 1), n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED);
  CloseHandle(h);
  out.resize(n < out.size() ? n : 0);
  return out;
}

}  // namespace

bool is_file(const std::string& path) {
  DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_folder(const std::string& path) {
  DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string resolved_folder(const std::string& folder) {
  std::wstring within = final_path(folder);
  if (!within.empty() && within.back() != L'\\') within += L'\\';
  return narrow(within);
}

bool lies_inside_resolved(const std::string& path, const std::string& resolved) {
  std::wstring file = final_path(path), within = widen(resolved);
  // Windows compares file names without regard to case.
  return !within.empty() && file.size() > within.size() &&
         CompareStringOrdinal(file.c_str(), int(within.size()), within.c_str(), int(within.size()), TRUE) == CSTR_EQUAL;
}

bool lies_inside(const std::string& path, const std::string& folder) {
  return lies_inside_resolved(path, resolved_folder(folder));
}

std::string from_code_page(const std::string& bytes, unsigned codepage, unsigned& used) {
  used = codepage ? codepage : GetACP();
  if (!IsValidCodePage(used)) throw host_error("code page " + std::to_string(used) + " is not one this system has");
  if (bytes.empty()) return "";
  int n = MultiByteToWideChar(used, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(used, 0, bytes.data(), int(bytes.size()), wide.data(), n);
  return narrow(wide);
}

}  // namespace panelhost
