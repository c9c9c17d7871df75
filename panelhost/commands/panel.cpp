// panelhost panel and panelhost scenario: a panel window from the simulator's panel
// configuration, drawn once or driven through a scenario.
#include <cstdio>
#include <filesystem>

#include "commands/command.h"
#include "panel/scenario.h"

namespace panelhost {

// The defaults quoted here are written out again in panel_options and panel_command, so a change
// to one must be made in the other.
const char panel_help[] =
    "Reads the panel configuration (an INI file: [WindowNN] sections with size_mm=W,H, an\n"
    "optional background file=, and gaugeNN=module!gauge, x, y[, width[, height]] lines),\n"
    "loads every gauge of one window from its module, runs ticks, and writes the window to\n"
    "a PNG: the background stretched to size_mm, each gauge drawn by its module at its own\n"
    "size and scaled to its place, in line order. One size_mm unit is one pixel.\n"
    "  --gauges DIR       a folder where modules are looked for (repeatable, in order;\n"
    "                     default: the configuration's folder). A module name is a file\n"
    "                     name alone: folders, \"..\" and drives are refused\n"
    "  --window NAME      the window section to draw (default: the first)\n"
    "  --var N=VALUE      set token variable N (repeatable)\n"
    "  --ticks N          update/generate/draw rounds (default 1)\n"
    "  --scale K          K pixels per unit (default 1)\n"
    "  -o FILE            output PNG (default: panel.png)";

const char scenario_help[] =
    "Runs a scenario on a panel window (options --gauges, --window and --scale as for\n"
    "panel) and writes into a folder: NAME.png for every \"frame NAME\", frame-TTTTT.png for\n"
    "the animation frames, and events.log, every key event sent (tick gauge event value).\n"
    "What happens is printed as it happens, hovering included.\n"
    "  --pointer          draw the mouse pointer into the animation frames\n"
    "  -o DIR             the folder (default: scenario), created if missing\n"
    "\n"
    "A scenario has one command a line, TICK COMMAND ..., lines in tick order, # to the end\n"
    "of a line a comment. At each tick the line's commands run, then every gauge runs one\n"
    "round of update, generate and draw, then pictures are written. A POINT is X,Y in\n"
    "window units or GAUGE:X,Y in that gauge's own pixels.\n"
    "  set N=V...             set token variables\n"
    "  ramp N=V... over T     move them linearly to V, reached T ticks later\n"
    "  press POINT / move POINT / release [POINT]   the left button\n"
    "  click POINT            press and release\n"
    "  drag POINT POINT over T  press at the first, move one step a tick, release at the\n"
    "                         second T ticks later\n"
    "  hover POINT            print the cursor and the tooltip text there\n"
    "  frame NAME             write NAME.png after this tick\n"
    "  frames every T | frames off   animation frames every T ticks from this tick on\n"
    "  end                    the last tick (default: when the last command is done)\n"
    "While the button is down the gauge it was pressed on has the mouse. Key events go\n"
    "through the simulator model, so a drag on a throttle moves its knob. docs/scenario.md\n"
    "has the whole description.";

namespace {

// The options both commands share.
struct panel_options {
  // Kept in command line order: panel expects the configuration alone, scenario expects the
  // configuration and then the scenario.
  std::vector<std::string> files;  // the positional arguments
  std::vector<std::string> gauge_folders;
  // Empty means not given. Each command puts in its own output name, while an empty window goes on
  // to the layout, which the help says picks the first.
  std::string window, output;
  // Held as typed until load checks it, so a scale out of range is reported only after every word
  // has been read.
  long scale = 1;

  // Takes a[i] (and its value) if it is one of these options.
  bool take(const args& a, size_t& i) {
    // Bound to the option's own word, so o still names the option in parse_long's message after
    // option_value has moved i on to the value.
    const std::string& o = a[i];
    if (o == "--gauges") gauge_folders.push_back(option_value(a, i));
    else if (o == "--window") window = option_value(a, i);
    else if (o == "--scale") scale = parse_long(option_value(a, i), o);
    else if (o == "-o") output = option_value(a, i);
    else if (!o.empty() && o[0] == '-') return false;
    else files.push_back(o);
    // Reached for positional words too, an empty one among them. Only an unrecognised word with a
    // leading dash gives false, and the callers turn that into their usage error.
    return true;
  }

  std::unique_ptr<panel> load(const std::string& config) const {
    // Checked before any file is read. The callers convert scale to int after load and rely on
    // this bound.
    if (scale < 1 || scale > 8) throw usage_error("--scale: expected 1 to 8");
    panel_layout layout = read_layout(config, gauge_folders);
    // The member window holds the section's name; layout.window is the lookup that takes it.
    auto p = std::make_unique<panel>(layout.window(window));
    std::printf("%s [%s]: %d x %d\n", config.c_str(), p->layout().name.c_str(), p->layout().width, p->layout().height);
    // Prints the box each gauge occupies in the window, which need not be the size its module
    // draws at.
    for (const panel::placed& g : p->gauges())
      std::printf("  %-8s %s at %d,%d, %d x %d\n", g.where.key.c_str(), g.g->file().c_str(), g.box.x, g.box.y,
                  g.box.width, g.box.height);
    return p;
  }
};

}  // namespace

int panel_command(const args& a) {
  panel_options o;
  long ticks = 1;
  std::vector<std::pair<UINT32, double>> vars;
  // Options of this command are tried before the shared ones. Both paths may advance i past a
  // value, which is why the index is handed on and the loop is not a range-for.
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--ticks") {
      ticks = parse_long(option_value(a, i), "--ticks");
    } else if (a[i] == "--var") {
      vars.push_back(parse_variable(option_value(a, i)));
    } else if (!o.take(a, i)) {
      throw usage_error("unknown option " + a[i]);
    }
  }
  if (o.files.size() != 1) throw usage_error("expected one panel configuration");
  // The bound also keeps the conversion to int for run within range.
  if (ticks < 1 || ticks > 100000) throw usage_error("--ticks: expected 1 to 100000");
  auto p = o.load(o.files[0]);
  // Set before the first tick, so the gauges' first update already sees the values. They are
  // applied in command line order.
  for (auto [id, value] : vars) p->vars().set(id, value);
  p->run(int(ticks));
  std::string output = o.output.empty() ? "panel.png" : o.output;
  // Taken after the last tick, so the PNG shows the final state only.
  canvas picture = p->picture(int(o.scale));
  picture.write_png(output);
  std::printf("wrote %s (%d x %d)\n", output.c_str(), picture.width(), picture.height());
  return 0;
}

int scenario_command(const args& a) {
  panel_options o;
  bool pointer = false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--pointer") pointer = true;
    else if (!o.take(a, i)) throw usage_error("unknown option " + a[i]);
  }
  if (o.files.size() != 2) throw usage_error("expected a panel configuration and a scenario");
  // Read before the panel is loaded, so a scenario that does not read ends the command before any
  // gauge module is loaded.
  scenario s = read_scenario(o.files[1]);
  auto p = o.load(o.files[0]);
  std::string output = o.output.empty() ? "scenario" : o.output;
  std::error_code error;
  // Creates missing parent folders as well, and a folder that exists already is no error. This
  // overload reports failure through error rather than by throwing, so the message below can name
  // the folder.
  std::filesystem::create_directories(output, error);
  if (error) throw host_error(output + ": cannot create the folder: " + error.message());
  // The folder has to exist by now, because the run writes its pictures and log there. Progress
  // lines go to the stdout handed over here.
  scenario_result r = run_scenario(*p, s, {output, int(o.scale), pointer, stdout});
  // Ticks count from 0, so a last_tick of 9 means ten ticks were run.
  std::printf("ran ticks 0 to %d: %zu key events, %zu files in %s\n", s.last_tick, r.events.size(), r.files.size(),
              output.c_str());
  return 0;
}

}  // namespace panelhost
