// The readers' one call to the system, for the native build.
#include <filesystem>
#include <system_error>

#include "panel/layout.h"

namespace panelhost {

bool is_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace panelhost
