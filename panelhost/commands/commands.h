// The commands of the program, each defined in its own file in commands/.
#pragma once

#include "commands/command.h"

namespace panelhost {

extern const command render_command;    // commands/render_command.cpp
extern const command panel_command;     // commands/panel_command.cpp
extern const command scenario_command;  // commands/scenario_command.cpp
extern const command inspect_command;   // commands/inspect_command.cpp
extern const command validate_command;  // commands/validate_command.cpp
extern const command model_command;     // commands/model_command.cpp
extern const command view_command;      // commands/view_command.cpp
extern const command install_command;   // commands/install_command.cpp

// The program run with the words of its command line after its name: what it prints goes to
// stdout and stderr, the result is its exit status (commands/program.cpp).
int run_program(const args& words);

}  // namespace panelhost
