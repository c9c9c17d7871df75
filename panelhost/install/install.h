// panelhost install: the gauges of a release (the unpacked gauges zip: gauges/*.gau,
// panel/panel.cfg, the fragment with one window, and the background it names) into an
// aircraft's panel folder and its panel configuration; and out again.
//
// It writes only inside the folders it is given (the panel folder, and --gauges-to's), never over
// a file it did not write, and nothing when it refuses. The configuration keeps every byte it had
// (encoding, line ends, comments, order): what is added lies between "; panelgauges begin" and
// "; panelgauges end" lines. A backup comes first (panel.cfg.panelgauges-N.bak, N the first number
// unused); the new file is written beside the old, read back, and then put in its place.
// panelgauges-install.txt in the panel folder keeps each file written and its SHA-256, so that
// --uninstall takes out the marked lines and removes each file still as it was written.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace panelhost {

struct install_request {
  std::string panel_folder;  // the aircraft's panel folder, which holds panel.cfg
  std::string release;       // the unpacked gauges zip (or the build tree's release folder)
  std::string gauges_to;     // where the modules go; "" for the panel folder
  std::string into;          // a window of the configuration for the gauge lines; "" for a window of their own
  int at_x = 0, at_y = 0;    // with `into`: where the fragment's (0, 0) goes
  bool uninstall = false, dry_run = false;
  unsigned codepage = 0;     // of a configuration that is not UTF-8; 0: the system's ANSI code page
};

struct install_outcome {
  std::vector<std::string> said;  // what it did or, dry, would do; one line each
  std::string diff;               // the change of the configuration as a unified diff; "" for none
  std::string config;             // the configuration's path
  std::string new_config;         // its bytes after the change (as they are, with none)
  std::vector<std::string> module_folders;  // where its modules are, for a look at the window
  std::string window;             // the window added, or given with --into
  std::vector<std::string> added_keys;  // the gauge lines added to that window
  bool changed = false;
};

// How install reads back a file it wrote (the tests give one that does not read it back).
using read_back_file = std::function<std::string(const std::string& path)>;

// Does what the request asks, or refuses with a host_error of one line, having written nothing.
install_outcome install(const install_request& request, const read_back_file& read_back = {});

}  // namespace panelhost
