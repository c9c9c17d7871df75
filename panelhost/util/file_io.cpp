/*
 * Turns failures around files into one-line messages. Reading checks the path, then opens it, and
 * throws; a failed write is only described, and the caller decides what to do with the text. The
 * system's reason is taken from errno, so write_failure has to be called before anything else
 * changes it.
 */
#include "util/file_io.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "util/errors.h"
#include "util/text.h"

namespace panelhost {

void require_file(const std::string& path) {
  std::error_code error;
  // This overload reports through `error` instead of throwing; a status that is neither missing
  // nor a folder passes, and opening the file shows the rest.
  std::filesystem::file_status s = std::filesystem::status(file_path(path), error);
  if (s.type() == std::filesystem::file_type::not_found) throw host_error(path + ": no such file");
  if (s.type() == std::filesystem::file_type::directory) throw host_error(path + ": is a folder, not a file");
}

std::string read_file(const std::string& path) {
  require_file(path);
  // Cleared so that an older failure's number is not given as this one's reason.
  errno = 0;
  std::ifstream in(file_path(path), std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (!in && !in.eof()) {
    std::string reason = errno ? std::generic_category().message(errno) : "the system refused it";
    throw host_error(path + ": cannot be read: " + reason);
  }
  return bytes;
}

std::string write_failure(const std::string& path) {
  // Saved first, as the folder checks below may change errno.
  int was = errno;
  std::error_code error;
  std::filesystem::path folder = file_path(path).parent_path();
  std::string reason = !folder.empty() && !std::filesystem::is_directory(folder, error)
                           ? "its folder " + path_text(folder) + " does not exist"
                       : std::filesystem::is_directory(file_path(path), error) ? "it is a folder"
                       : was                                                   ? std::generic_category().message(was)
                                                                               : "the system refused it";
  return "cannot write " + path + ": " + reason;
}

}  // namespace panelhost
