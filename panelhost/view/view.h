// panelhost view: a panel (or one module) live in a window.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "view/live_panel.h"

namespace panelhost {

struct view_options {
  live_source source;
  int scale = 1;
  std::vector<std::pair<UINT32, double>> vars;  // set after the model's start values
  std::string model;        // the preview model's file; "" for none
  bool log = false;         // one line on standard output for every key event, hover, reload, fault
  std::string shots = ".";  // the folder screenshots go to
};

// The keys of the window: one line for the window itself, and the longer form for the help.
extern const char view_keys[], view_keys_help[];

// Opens the window and runs it until it is closed; the exit status.
int run_view(const view_options& options);

}  // namespace panelhost
