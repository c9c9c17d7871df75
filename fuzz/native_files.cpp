// The readers' calls to the system, for the native build.
#include <iconv.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "panel/layout.h"
#include "util/errors.h"

namespace panelhost {

bool is_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool is_folder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

namespace {

bool below(const std::string& file, std::string folder) {
  if (folder.empty()) return false;
  if (folder.back() != '/') folder += '/';
  return file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0;
}

}  // namespace

bool lies_inside(const std::string& path, const std::string& folder) {
  std::error_code error, folder_error;
  std::string file = std::filesystem::canonical(path, error).string(), within = std::filesystem::canonical(folder, folder_error).string();
  return !error && !folder_error && below(file, within);
}

bool named_inside(const std::string& path, const std::string& folder) {
  std::error_code error;
  auto whole = [&](const std::string& p) { return std::filesystem::absolute(p, error).lexically_normal().string(); };
  std::string file = whole(path), within = whole(folder);
  return !error && below(file, within);
}

// Through iconv; the system's ANSI code page is taken to be 1252 (Western European).
std::string from_code_page(const std::string& bytes, unsigned codepage, unsigned& used) {
  used = codepage ? codepage : 1252;
  iconv_t cd = iconv_open("UTF-8", ("CP" + std::to_string(used)).c_str());
  if (cd == iconv_t(-1)) throw host_error("code page " + std::to_string(used) + " is not one this system has");
  std::string out(bytes.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  char* to = out.data();
  size_t left = bytes.size(), room = out.size();
  while (left > 0 && iconv(cd, &in, &left, &to, &room) == size_t(-1)) {
    if (errno != EILSEQ && errno != EINVAL) break;
    // A byte the code page does not define (0x81 in 1252, say) comes through as U+FFFD.
    ++in, --left;
    if (room >= 3) *to++ = char(0xEF), *to++ = char(0xBF), *to++ = char(0xBD), room -= 3;
  }
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

}  // namespace panelhost
