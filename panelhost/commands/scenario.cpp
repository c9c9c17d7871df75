// panelhost scenario: a panel window driven through a scenario, its pictures and key events written.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "commands/commands.h"
#include "commands/window_options.h"
#include "preview/preview_model.h"
#include "panel/scenario.h"

namespace panelhost {
namespace {

// Connects three inputs, a panel configuration, a scenario and optionally an engine model, and
// lets run_scenario do the driving. run() parses and reads everything first, creates the output
// folder, hooks the engine model into the rounds and prints a summary from the result. The exit
// status comes from the panel, so a gauge stopped on the way shows there even though the scenario
// ran to its end.
std::string help() {
  return "Runs a scenario on a panel window (options --gauges, --window, --scale, --timeout and\n"
         "--model as for panel, and its exit statuses) and writes into a folder: NAME.png for\n"
         "every \"frame NAME\", frame-TTTTT.png for the animation frames, and events.log, every\n"
         "key event sent (tick gauge event name value).\n"
         "What happens is printed as it happens, hovering included.\n"
         "  --pointer          draw the mouse pointer into the animation frames\n"
         "  --engine FILE      run the preview engine model of FILE at every tick, after the\n"
         "                     tick's commands (panels/twin/preview-model.ini: the one panelhost\n"
         "                     view runs); its [start] values are set before tick 0\n"
         "  -o DIR             the folder (default: scenario), created if missing\n"
         "\n"
         "A scenario has one command a line, TICK COMMAND ..., lines in tick order, # to the end\n"
         "of a line a comment. At each tick the line's commands run, then every gauge runs one\n"
         "round of update, generate and draw, then pictures are written. A POINT is X,Y in\n"
         "window units or GAUGE:X,Y in that gauge's own pixels.\n" +
         scenario_commands_help() +
         "While the button is down the gauge it was pressed on has the mouse. Key events go\n"
         "through the simulator model, so a drag on a throttle moves its knob. docs/scenario.md\n"
         "has the whole description.";
}

// Starts from the options shared through window_options and adds its own two. The lambdas write
// into locals of this function, so read_options has to run while those are alive.
int run(const args& a) {
  window_options o;
  bool pointer = false;
  std::vector<option> options = o.options();
  options.push_back(flag("--pointer", [&] { pointer = true; }));
  std::string model_file;
  options.push_back({"--engine", [&](const std::string& v) { model_file = v; }});
  std::vector<std::string> files = read_options(a, options);
  if (files.size() != 2) throw usage_error("expected a panel configuration and a scenario");
  // Read before the panel is loaded, so a scenario that cannot be read ends the command before any
  // module code runs.
  scenario s = read_scenario(files[1]);
  auto p = o.load(files[0]);
  std::string output = o.output.empty() ? "scenario" : o.output;
  std::error_code error;
  // A folder that already exists is no error for create_directories, though it returns false then;
  // that is why the error code is tested and not the return value.
  std::filesystem::create_directories(output, error);
  if (error) throw host_error(output + ": cannot create the folder: " + error.message());
  scenario_options run{output, int(o.scale), pointer, stdout};
  std::optional<preview_model> model;
  if (!model_file.empty()) {
    model = read_preview_model(model_file);
    // The start values go into the panel's variables before run_scenario begins, so that the first
    // round already has them. The hook holds model by reference, so model must outlive the
    // run_scenario call.
    model->set_start(p->vars());
    run.before_round = [&](variables& vars) { model->step(vars, 1 / updates_per_second); };
  }
  scenario_result r = run_scenario(*p, s, run);
  std::printf("ran ticks 0 to %d: %zu key events, %zu files in %s\n", s.last_tick, r.events.size(), r.files.size(),
              output.c_str());
  // Killed before stopped_by() is asked, so the status also covers a stop recorded while the
  // gauges are shut down.
  p->kill();
  return p->stopped_by() == stop_cause::none ? 0 : exit_status(p->stopped_by());
}

}  // namespace

// help() is called while globals are being initialised, before main, so the text it builds must
// not depend on globals of other files that are initialised at run time.
const command scenario_command = {"scenario", "scenario <panel.cfg> <scenario> [options]", help(), run};

}  // namespace panelhost
