// panelhost panel: a panel window from the simulator's panel configuration, drawn once.
#include <cstdio>

#include "commands/commands.h"
#include "commands/window_options.h"

namespace panelhost {
namespace {

const char help[] =
    "Reads the panel configuration (an INI file: [WindowNN] sections with size_mm=W,H, an\n"
    "optional background file=, and gaugeNN=module!gauge, x, y[, width[, height]] lines),\n"
    "loads every gauge of one window from its module, runs ticks, and writes the window to\n"
    "a PNG: the background stretched to size_mm, each gauge drawn by its module at its own\n"
    "size and scaled to its place, in line order. One size_mm unit is one pixel.\n"
    "  --gauges DIR       a folder where modules are looked for (repeatable, in order;\n"
    "                     default: the configuration's folder). A module name is a file\n"
    "                     name alone: folders, \"..\" and drives are refused\n"
    "  --window NAME      the window section to draw (default: the first)\n"
    "  --var VAR=VALUE    set a token variable, by name or number, to a value in the\n"
    "                     simulator's numbers or in its unit: manifold_pressure=30inHg,\n"
    "                     187=31200, panel_lights=on (repeatable; panelhost model lists\n"
    "                     the names; --model FILE reads another aircraft model)\n"
    "  --ticks N          update/generate/draw rounds (default 1)\n"
    "  --scale K          K pixels per unit, 1 to 16 (default 1)\n"
    "  --timeout SECONDS  time one call into a module may take, 0.1 to 3600 (default 5)\n"
    "  -o FILE            output PNG (default: panel.png)\n"
    "A gauge whose code faults or does not return in time is stopped and left out of the\n"
    "picture, with a warning naming it; the rest is drawn. Exit status: 0 done, 1 an error\n"
    "(a line names the file and line), 2 wrong command line, 4 a gauge was stopped by a\n"
    "fault, 5 by a hang (the picture is written all the same).";

int run(const args& a) {
  window_options o;
  long ticks = 1;
  std::vector<std::pair<UINT32, double>> vars;
  std::vector<option> options = o.options();
  options.push_back({"--ticks", [&](const std::string& v) { ticks = parse_long(v, "--ticks", 1, 100000); }});
  options.push_back({"--var", [&](const std::string& v) { vars.push_back(parse_variable(v)); }});
  std::vector<std::string> files = read_options(a, options);
  if (files.size() != 1) throw usage_error("expected one panel configuration");
  auto p = o.load(files[0]);
  for (auto [id, value] : vars) p->vars().set(id, value);
  p->run(int(ticks));
  report_variables(vars, p->variables_read());
  std::string output = o.output.empty() ? "panel.png" : o.output;
  canvas picture = p->picture(int(o.scale));
  picture.write_png(output);
  std::printf("wrote %s (%d x %d)\n", output.c_str(), picture.width(), picture.height());
  p->kill();
  return p->stopped_by() == stop_cause::none ? 0 : exit_status(p->stopped_by());
}

}  // namespace

const command panel_command = {"panel", "panel <panel.cfg> [options]", help, run};

}  // namespace panelhost
