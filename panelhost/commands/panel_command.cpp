// panelhost panel: a panel window from the simulator's panel configuration, drawn once; or every
// window of it listed.
#include <cstdio>
#include <map>

#include "commands/commands.h"
#include "commands/window_options.h"
#include "util/text.h"

namespace panelhost {
namespace {

// Built by a function because part of the text comes from window_options. It runs while
// panel_command is initialised, before main, so what it uses must be ready by then; layout_help
// is, being a pointer to a literal. Starting from a std::string makes every + below a string
// append.
std::string help() {
  return std::string(
             "Reads the panel configuration (an INI file: [WindowNN] sections with size_mm=W,H, an\n"
             "optional background file= and background_color=R,G,B, and gaugeNN=module!gauge, x,\n"
             "y[, width[, height]] lines), loads every gauge of one window from its module, runs\n"
             "ticks, and writes the window to a PNG: the background stretched to size_mm, each gauge\n"
             "drawn by its module at its own size and scaled to its place, in line order. One\n"
             "size_mm unit is one pixel.\n") +
         window_options::reading_help() +
         "  --list             list every window and its gauges, each found or missing (and\n"
         "                     why), and draw nothing\n"
         "  --var VAR=VALUE    set a token variable, by name or number, to a value in the\n"
         "                     simulator's numbers or in its unit: manifold_pressure=30inHg,\n"
         "                     187=31200, panel_lights=on (repeatable; panelhost model lists\n"
         "                     the names; --model FILE reads another aircraft model)\n"
         "  --ticks N          update/generate/draw rounds (default 1)\n"
         "  --scale K          K pixels per unit, 1 to 16 (default 1)\n"
         "  --timeout SECONDS  time one call into a module may take, 0.1 to 3600 (default 5)\n" +
         layout_help +
         "  -o FILE            output PNG (default: panel.png)\n"
         "What cannot be placed is left out with a warning naming the line and why (a module not\n"
         "found or not loaded, a gauge line that does not read, a module placed twice), and so\n"
         "is a bitmap that cannot be read; the rest is drawn. A gauge whose code faults or does\n"
         "not return in time is stopped and left out of the picture, with a warning naming it.\n"
         "Exit status: 0 done (warnings or not), 1 an error (a line names the file and line), 2\n"
         "wrong command line, 4 a gauge was stopped by a fault, 5 by a hang (the picture is\n"
         "written all the same), 130 interrupted (Ctrl+C; scenario writes events.log for the\n"
         "ticks run, and ends between two ticks, so every frame written is whole); the others\n"
         "as the table in panelhost help.";
}

// A gauge line's state for --list: where its module is, or why it cannot be placed.
std::string gauge_state(const placement& g, std::map<std::string, std::string>& loaded,
                        std::map<std::string, const placement*>& placed) {
  // A reason recorded when the layout was read settles the line without loading anything.
  if (!g.left_out.empty()) return "missing: " + g.left_out;
  // Paths are compared in lower case, as Windows file names ignore case. The test comes before the
  // load, so a second gauge from a module already placed in this window is reported with the
  // earlier line's number.
  if (auto same = placed.find(lower(g.file)); same != placed.end())
    return "left out: " + g.file + " is placed already at line " + std::to_string(same->second->line);
  // The lookup adds an empty string for a new file and gauge pair, and empty means not tried yet.
  // Afterwards it holds "found" or the reason for failure, so a failing module is not tried again
  // for the next window.
  std::string& why = loaded[lower(g.file) + "!" + lower(g.gauge)];
  if (why.empty()) {
    try {
      // Loaded only to see whether it can be; the result is not kept.
      gauge::load(g.file, g.gauge);
      why = "found";
    } catch (const host_error& e) {
      why = std::string("missing: ") + e.what();
    }
  }
  // Only a gauge that loaded takes its module's place, so a failed line does not block a later
  // line naming the same file. The pointer leads into the window's gauge list, which must outlive
  // the map.
  if (why == "found") placed[lower(g.file)] = &g;
  return why == "found" ? "found, " + g.file : why;
}

void list_windows(const panel_layout& layout) {
  // A codepage of zero stands for UTF-8. The temporary string behind c_str() lives until the whole
  // printf call is done.
  std::printf("%s: %zu 2D window%s, read %s\n", layout.file.c_str(), layout.windows.size(),
              layout.windows.size() == 1 ? "" : "s",
              layout.codepage ? ("in code page " + std::to_string(layout.codepage) + " (it is not UTF-8)").c_str()
                              : "as UTF-8");
  // Shared by all windows, so a gauge that appears in several is loaded once.
  std::map<std::string, std::string> loaded;
  for (const config_section& s : layout.windows) {
    window_layout w = layout.window(s.name);
    std::string size = w.size_from_gauges() ? "size from its gauges" : std::to_string(w.width) + " x " + std::to_string(w.height);
    std::string title = w.title.empty() ? "" : " \"" + printable(w.title) + "\"";
    std::string background = w.background_file.empty() ? "" : ", background " + w.background_file;
    std::printf("[%s]%s: %s%s\n", w.name.c_str(), title.c_str(), size.c_str(), printable(background).c_str());
    // Fresh for each window, since a module may be placed once in each. Declared after w, whose
    // gauges it points to.
    std::map<std::string, const placement*> placed;
    for (const placement& g : w.gauges) {
      std::string extra = g.extra.empty() ? "" : " (" + join(g.extra) + ")";
      std::string state = gauge_state(g, loaded, placed);
      std::printf("  %-8s %s at %d,%d%s: %s\n", g.key.c_str(), printable(g.module + "!" + g.gauge).c_str(), g.x, g.y,
                  printable(extra).c_str(), printable(state).c_str());
    }
    for (const layout_warning& warning : w.warnings) std::printf("  warning: %s\n", warning.text().c_str());
  }
  if (!layout.virtual_cockpits.empty())
    std::printf("virtual cockpits, which panelhost does not draw: [%s]\n",
                printable(join(layout.virtual_cockpits, "], [")).c_str());
}

int run(const args& a) {
  window_options o;
  long ticks = 1;
  bool list = false;
  std::vector<std::pair<UINT32, double>> vars;
  std::vector<option> options = o.options();
  // These callbacks write to locals of this function by reference, so the options must not be used
  // after it returns. The range is checked as the word is read, which makes the later conversion
  // to int fit.
  options.push_back({"--ticks", [&](const std::string& v) { ticks = parse_long(v, "--ticks", 1, 100000); }});
  options.push_back({"--var", [&](const std::string& v) { vars.push_back(parse_variable(v)); }});
  options.push_back(flag("--list", [&] { list = true; }));
  std::vector<std::string> files = read_options(a, options);
  if (files.size() != 1) throw usage_error("expected one panel configuration");
  // Leaves before the window is loaded, so no tick runs and no picture is written. list_windows
  // returns nothing, and the comma supplies status 0 even when gauges are missing.
  if (list) return list_windows(o.read(files[0])), 0;
  auto p = o.load(files[0]);
  // Set before the run so that the first tick sees them.
  for (auto [id, value] : vars) p->vars().set(id, value);
  p->run(int(ticks));
  // Echoes each --var and warns of those that no loaded gauge reads, before the picture is
  // written.
  report_variables(vars, p->variables_read());
  std::string output = o.output.empty() ? "panel.png" : o.output;
  canvas picture = p->picture(int(o.scale));
  picture.write_png(output);
  std::printf("wrote %s (%d x %d)\n", output.c_str(), picture.width(), picture.height());
  p->kill();
  // A gauge that was stopped does not prevent the picture, which is written by now; it shows in
  // the exit status alone. The cause is read after kill(), so a stop during that call counts too.
  return p->stopped_by() == stop_cause::none ? 0 : exit_status(p->stopped_by());
}

}  // namespace

const command panel_command = {"panel", "panel <panel.cfg> [options]", help(), run};

}  // namespace panelhost
