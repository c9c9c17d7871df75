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

// Whether `file` lies below `folder`, both whole paths. Windows compares file names without
// regard to case.
bool below(const std::wstring& file, std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder.size() > 1 && file.size() > folder.size() &&
         CompareStringOrdinal(file.c_str(), int(folder.size()), folder.c_str(), int(folder.size()), TRUE) == CSTR_EQUAL;
}

// The path made whole and plain by the system's rules, without opening anything.
std::wstring full_path(const std::string& path) {
  std::wstring wide = widen(path), out(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(wide.c_str(), DWORD(out.size()), out.data(), nullptr);
  if (n >= out.size()) out.resize(n + 1), n = GetFullPathNameW(wide.c_str(), DWORD(out.size()), out.data(), nullptr);
  out.resize(n < out.size() ? n : 0);
  return out;
}

}  // namespace

bool lies_inside(const std::string& path, const std::string& folder) { return below(final_path(path), final_path(folder)); }

bool named_inside(const std::string& path, const std::string& folder) { return below(full_path(path), full_path(folder)); }

bool is_file(const std::string& path) {
  DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_folder(const std::string& path) {
  DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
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
