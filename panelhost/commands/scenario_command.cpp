// panelhost scenario: a panel window driven through a scenario, its pictures and key events written.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "commands/commands.h"
#include "commands/window_options.h"
#include "preview/preview_model.h"
#include "panel/scenario.h"
#include "util/text.h"

namespace panelhost {
namespace {

// Runs a scenario against a loaded panel and leaves its pictures and event log in a folder that
// holds no animation frames of an earlier run. run() reads the scenario, has clear_old_frames()
// refuse or empty the folder, and only then loads the panel and creates the folder. The optional
// engine model joins in through a hook called before each round. The panel's stop cause decides
// the exit status after the gauges are killed.
std::string help() {
  return "Runs a scenario on a panel window (options --gauges, --window, --codepage, --strict,\n"
         "--scale, --timeout, --layout and --model as for panel, its warnings and its exit\n"
         "statuses) and writes into a folder: NAME.png for every \"frame NAME\", frame-TTTTT.png\n"
         "for the animation frames, and events.log, every key event sent (tick gauge event name\n"
         "value).\n"
         "What happens is printed as it happens, hovering included. A mouse command aimed at a\n"
         "gauge left out of the panel is skipped, with a warning naming its line.\n"
         "  --pointer          draw the mouse pointer into the animation frames\n"
         "  --engine FILE      run the preview engine model of FILE at every tick, after the\n"
         "                     tick's commands (panels/twin/preview-model.ini: the one panelhost\n"
         "                     view runs); its [start] values are set before tick 0\n"
         "  --animation FILE   the animation frames into FILE instead, each the rectangle that\n"
         "                     changed since the one before (tools/gifframes makes a GIF of it)\n"
         "  -o DIR             the folder (default: scenario), created if missing; one that\n"
         "                     holds animation frames (frame-TTTTT.png) from another run is\n"
         "                     refused, as they would mix with this run's\n"
         "  --force            remove those frames first (and nothing else in the folder)\n"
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

// Another run's animation frames in the folder are refused, or with --force removed.
void clear_old_frames(const std::string& folder, bool force) {
  // The folder need not exist yet: run() calls this before creating it, and an empty list simply
  // returns.
  std::vector<std::string> old = animation_frames(folder);
  if (old.empty()) return;
  std::string count = std::to_string(old.size()) + (old.size() == 1 ? " animation frame" : " animation frames");
  // The message gives the count and the first file only, with " ..." when there are more: for
  // three frames it says "3 animation frames" and names one.
  if (!force)
    throw host_error(folder + ": holds " + count + " from another run (" + old.front() +
                     (old.size() > 1 ? " ..." : "") + "); remove them, or give --force to remove them first");
  for (const std::string& f : old) {
    std::error_code error;
    // remove() returns false without an error when the file is already gone, and that is fine
    // here; only false together with an error code stops the command. Frames removed before such a
    // failure stay removed.
    if (!std::filesystem::remove(file_path(f), error) && error) throw host_error(f + ": cannot remove: " + error.message());
  }
  std::printf("removed %s of another run from %s\n", count.c_str(), folder.c_str());
}

// The option lambdas capture locals by reference, so each variable is declared ahead of the option
// that fills it and lives until read_options has returned.
int run(const args& a) {
  window_options o;
  bool pointer = false;
  std::vector<option> options = o.options();
  std::string animation;
  options.push_back(flag("--pointer", [&] { pointer = true; }));
  std::string model_file;
  options.push_back({"--engine", [&](const std::string& v) { model_file = v; }});
  bool force = false;
  options.push_back(flag("--force", [&] { force = true; }));
  options.push_back({"--animation", [&](const std::string& v) { animation = v; }});
  std::vector<std::string> files = read_options(a, options);
  if (files.size() != 2) throw usage_error("expected a panel configuration and a scenario");
  // A scenario that cannot be read throws here, before --force has removed anything.
  scenario s = read_scenario(files[1]);
  std::string output = o.output.empty() ? "scenario" : o.output;
  // Done ahead of loading the panel, so that a refused folder is reported without running any
  // module. It also applies with --animation, where the new frames go to a file.
  clear_old_frames(output, force);
  auto p = o.load(files[0]);
  std::error_code error;
  // The error code overload is used so that a failure becomes a host_error naming the folder. An
  // existing folder sets no error.
  std::filesystem::create_directories(file_path(output), error);
  if (error) throw host_error(output + ": cannot create the folder: " + error.message());
  scenario_options run;
  // Passes the name as it was given, not the converted path used to create the folder. An empty
  // animation string means that --animation was not given.
  run.output = output, run.scale = int(o.scale), run.pointer = pointer, run.transcript = stdout, run.animation = animation;
  std::optional<preview_model> model;
  if (!model_file.empty()) {
    model = read_preview_model(model_file);
    // Writes into the panel's own variables, so this has to follow o.load and precede
    // run_scenario.
    model->set_start(p->vars());
    // Called by run_scenario with the variables of the round; each call advances the model by one
    // over updates_per_second. The lambda refers to model, which is declared in this function's
    // scope so that it lives through the whole run.
    run.before_round = [&](variables& vars) { model->step(vars, 1 / updates_per_second); };
  }
  scenario_result r = run_scenario(*p, s, run);
  std::printf("ran ticks 0 to %d: %zu key events, %zu files in %s\n", s.last_tick, r.events.size(), r.files.size(),
              output.c_str());
  p->kill();
  // Asked after kill(), so a stop recorded during shutdown counts as well. Without a stop the
  // status is 0, whatever the scenario's events were.
  return p->stopped_by() == stop_cause::none ? 0 : exit_status(p->stopped_by());
}

}  // namespace

// help() runs during the initialisation of globals, so scenario_commands_help() must work before
// main has started.
const command scenario_command = {"scenario", "scenario <panel.cfg> <scenario> [options]", help(), run};

}  // namespace panelhost
