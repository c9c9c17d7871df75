// The panel configuration reader's one call to the system, kept apart so that the reader itself
// builds anywhere.
#include <windows.h>

#include "panel/layout.h"
#include "util/text.h"

namespace panelhost {

bool is_file(const std::string& path) {
  DWORD a = GetFileAttributesW(widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace panelhost
