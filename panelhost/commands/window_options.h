// The options of the commands that load a panel window (panel, scenario): where modules are
// looked for, which window, the scale and the output.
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

  // These options, to be read with a command's own.
  std::vector<option> options();
  // The window of the configuration, loaded, with what it holds printed.
  std::unique_ptr<panel> load(const std::string& config) const;
};

}  // namespace panelhost
