// The options of the commands that load a panel window (panel, scenario): where modules are
// looked for, which window, how the file is read, the scale and the output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/command.h"
#include "panel/panel.h"

namespace panelhost {

struct window_options {
  std::vector<std::string> gauge_folders;
  std::string window, output;
  long scale = 1;
  unsigned codepage = 0;  // for a file that is not UTF-8; 0: the system's ANSI code page
  bool strict = false;    // every warning about the configuration is an error

  // These options, to be read with a command's own.
  std::vector<option> options();
  // The help lines of the options that say how the configuration is read (--gauges, --window,
  // --codepage, --strict), for the commands' help texts.
  static const char* reading_help();
  // The configuration read (every window found, none read in full).
  panel_layout read(const std::string& config) const;
  // The window of the configuration, loaded, with its warnings and what it holds printed.
  std::unique_ptr<panel> load(const std::string& config) const;
};

// What a panel's warning report prints (or, strict, throws): "panelhost: warning: ..." on the
// error output.
panel::warning_report print_warnings(bool strict);

}  // namespace panelhost
