#include "view/shadow_folder.h"

#include <bcrypt.h>

#include <filesystem>
#include <system_error>

#include "util/errors.h"
#include "util/text.h"

namespace panelhost {
namespace {

// 128 bits from the system's random number generator, in hexadecimal.
std::string unguessable_name() {
  unsigned char bytes[16];
  if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
    throw host_error("cannot make a name for the window's folder of module copies");
  std::string name;
  for (unsigned char b : bytes) name += "0123456789abcdef"[b >> 4], name += "0123456789abcdef"[b & 15];
  return name;
}

// The folder of every window's folder: made if missing, and it must be a folder of its own (not
// a link to elsewhere).
std::string base_folder() {
  wchar_t temp[MAX_PATH + 1] = L"";
  if (!GetTempPathW(MAX_PATH + 1, temp)) throw host_error("cannot find the folder for temporary files");
  std::string base = narrow(temp) + "panelhost-view";
  CreateDirectoryW(widen(base).c_str(), nullptr);
  DWORD a = GetFileAttributesW(widen(base).c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
    throw host_error(base + ": cannot be made a folder of module copies (is it a file or a link?)");
  return base;
}

void remove_tree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(file_path(path), ignored);
}

// The folders of windows that no longer run: their lock files can be deleted, or are gone.
void remove_stale(const std::string& base) {
  std::error_code e;
  for (const auto& entry : std::filesystem::directory_iterator(file_path(base), e)) {
    const std::string path = path_text(entry.path());
    if (!entry.is_directory(e)) continue;
    const std::string lock = path + ".lock";
    if (GetFileAttributesW(widen(lock).c_str()) == INVALID_FILE_ATTRIBUTES || DeleteFileW(widen(lock).c_str()))
      remove_tree(path);
  }
  for (const auto& entry : std::filesystem::directory_iterator(file_path(base), e)) {  // locks left alone
    const std::string path = path_text(entry.path());
    if (ends_with(path, ".lock") && GetFileAttributesW(widen(path.substr(0, path.size() - 5)).c_str()) == INVALID_FILE_ATTRIBUTES)
      DeleteFileW(widen(path).c_str());
  }
}

}  // namespace

shadow_folder::shadow_folder() {
  const std::string base = base_folder();
  remove_stale(base);
  // The lock first: a folder is never seen without its lock while its window runs.
  for (int attempt = 0; lock_ == INVALID_HANDLE_VALUE; ++attempt) {
    path_ = base + "\\" + unguessable_name();
    lock_path_ = path_ + ".lock";
    lock_ = CreateFileW(widen(lock_path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock_ == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 3))
      throw host_error(lock_path_ + ": cannot be made (error " + std::to_string(GetLastError()) + ")");
  }
  if (!CreateDirectoryW(widen(path_).c_str(), nullptr)) {
    DWORD error = GetLastError();
    CloseHandle(lock_), DeleteFileW(widen(lock_path_).c_str());
    throw host_error(path_ + ": cannot be made as a new folder (error " + std::to_string(error) + ")");
  }
}

shadow_folder::~shadow_folder() {
  remove_tree(path_);
  CloseHandle(lock_);
  DeleteFileW(widen(lock_path_).c_str());
}

}  // namespace panelhost
