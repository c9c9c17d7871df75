// The window's own folder for the copies its modules are loaded from, so that a build can
// overwrite the modules while the window shows them.
#pragma once

#include <windows.h>

#include <string>

namespace panelhost {

// %TEMP%\panelhost-view\<a name no one can guess>, made by this window (it must not exist
// before), beside a lock file of the same name the window holds open, shared with no one. A
// folder whose lock file can be deleted (or that has none) belongs to no running window, one that
// crashed or was ended: it is removed when the next window starts.
class shadow_folder {
 public:
  shadow_folder();  // host_error if it cannot be made
  ~shadow_folder();  // removes the folder and its lock file
  shadow_folder(const shadow_folder&) = delete;
  shadow_folder& operator=(const shadow_folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string lock_path_, path_;
  HANDLE lock_ = INVALID_HANDLE_VALUE;
};

}  // namespace panelhost
