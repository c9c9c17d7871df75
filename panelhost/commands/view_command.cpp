// panelhost view: the command line.
#include <windows.h>

#include "commands/commands.h"
#include "host/gauge.h"
#include "panel/layout.h"
#include "util/process.h"
#include "util/text.h"
#include "view/view.h"

namespace panelhost {
namespace {

// Translates the command line into view_options and leaves the window itself to run_view. run()
// also serves a second purpose: with --check-load the same program only loads and unloads one
// module file and exits, which lets the window try out a file in a separate process first. What
// remains here is choosing defaults, namely a shorter time limit and the engine model file beside
// the configuration.
const char help[] =
    "Shows a window of a panel configuration (or one module alone, on a neutral backdrop) live\n"
    "in a window, drawn as panel draws it: the gauges updated 18 times a second, the mouse\n"
    "dispatched as in scenarios (the left button on levers, switches and buttons; the cursor\n"
    "and the tooltip of the rectangle under the pointer), a side panel with every token\n"
    "variable the gauges read (type a value and press Enter, or move its slider) and the key\n"
    "events sent. A preview engine model moves manifold pressure, engine speed and heading\n"
    "from the levers. When a module, the configuration or its background changes on disk the\n"
    "panel is loaded again with its variables kept; one that does not load shows its error\n"
    "and the last good panel stays. Modules are loaded from copies, so a build can overwrite\n"
    "them. A gauge that faults or does not return in time is stopped and drawn marked, with\n"
    "its message under the panel (the line panel and scenario warn with); the rest goes on.\n"
    "What the configuration asks for and cannot have is left out, warned of under the panel\n"
    "and on the error output, as panel does.\n"
    "  --gauges, --window, --codepage, --strict   how the configuration is read, as for panel\n"
    "  --scale K          K pixels per unit, 1 to 4 (default 1)\n"
    "  --var VAR=VALUE    set a token variable at the start, by name or number, to a value\n"
    "                     in the simulator's numbers or in its unit: manifold_pressure=30inHg,\n"
    "                     187=31200, panel_lights=on (repeatable)\n"
    "  --engine FILE      the preview engine model (default: preview-model.ini beside the\n"
    "                     configuration, if there is one); --no-engine for none\n"
    "  --model FILE       the aircraft model (names, units, events, tooltips), as everywhere\n"
    "  --timeout SECONDS  time one call into a module may take, 0.1 to 3600 (default 0.5:\n"
    "                     the window stalls that long once, when a gauge hangs)\n"
    "  --layout CHOICE=N  the record layout, as for panel\n"
    "  --shots DIR        the folder S saves screenshots to (default: the current one),\n"
    "                     made if it is not there\n"
    "  --log              print every key event, hover, tooltip, reload, fault and screenshot\n"
    "                     (its whole path) as one line, and what a module writes with\n"
    "                     OutputDebugString, with its gauge's name\n"
    "Each new or changed module file is loaded and unloaded first by a panelhost of its own:\n"
    "one whose DllMain faults or hangs ends that panelhost alone, and is left out. When\n"
    "panelhost itself must end (it crashed; module code called exit or abort), the window\n"
    "shows why under the panel until a key or a click, at most half a minute.";

// The window's child: loads and unloads one module file, its DllMain watched as everywhere.
int check_load(const std::string& file) {
  // No result is tested: coming back from this call is the success. A fault or a hang in the
  // module's DllMain ends this process or leaves by an exception, so exit_done is not reached.
  gauge::load_and_unload(file);
  return exit_done;
}

// model in view_options is the engine model's file name, filled by --engine; the aircraft model of
// --model is not handled in this function's own list.
int run(const args& a) {
  view_options o;
  bool no_model = false;
  long scale = 1;
  std::string load_only;
  // Must stay ahead of read_options, where --timeout may set another limit; placed after it, this
  // would override the user's choice.
  set_module_time_limit(0.5);  // a window should not stall for the other commands' 5 s
  std::vector<option> options = {
      gauges_option(o.source.gauge_folders),
      {"--window", [&](const std::string& v) { o.source.window = v; }},
      {"--codepage", [&](const std::string& v) { o.source.codepage = unsigned(parse_long(v, "--codepage", 1, 65535)); }},
      flag("--strict", [&] { o.source.strict = true; }),
      {"--scale", [&](const std::string& v) { scale = parse_long(v, "--scale", 1, 4); }},
      {"--var", [&](const std::string& v) { o.vars.push_back(parse_variable(v)); }},
      {"--engine", [&](const std::string& v) { o.model = v; }},
      flag("--no-engine", [&] { no_model = true; }),
      timeout_option(),
      layout_option(),
      {"--shots", [&](const std::string& v) { o.shots = v; }},
      flag("--log", [&] { o.log = true; }),
      {"--check-load", [&](const std::string& v) { load_only = v; }},
  };
  std::vector<std::string> files = read_options(a, options);
  // Answered before the positional arguments are counted, since this call names its file in the
  // option and has no panel configuration. A --timeout on the same command line has already been
  // read by then.
  if (!load_only.empty()) return check_load(load_only);
  if (files.size() != 1) throw usage_error("expected one panel configuration or module");
  o.source.file = files[0];
  // The path of this program, which the window needs to start the separate process that checks a
  // module file.
  o.source.checker = own_program();
  o.scale = int(scale);
  // The model beside a panel configuration, unless another or none is asked for.
  size_t n = o.source.file.size();
  // Decides by the file's ending alone, in any case of letters: "Fuel.GAU" is a module. The length
  // test keeps the pointer inside the string and also means that a bare ".gau" is not taken for
  // one.
  bool module = n > 4 && _stricmp(o.source.file.c_str() + n - 4, ".gau") == 0;
  // --no-engine wins over --engine wherever the two stand on the command line, because both are
  // only weighed here.
  if (no_model) o.model.clear();
  else if (o.model.empty() && !module) {
    // For "panels/twin/panel.cfg" this looks for preview-model.ini in panels/twin. A module shown
    // alone gets no such default.
    std::string beside = join_path(folder_of(o.source.file), "preview-model.ini");
    // Finding nothing is no error: o.model stays empty and the window runs without an engine
    // model. A file named with --engine does not pass through this test.
    if (GetFileAttributesW(widen(beside).c_str()) != INVALID_FILE_ATTRIBUTES) o.model = beside;
  }
  return run_view(o);
}

}  // namespace

// help is a plain character array, so it is made a std::string first; adding the line break to the
// array directly would not compile.
const command view_command = {"view", "view <panel.cfg | module.gau> [options]", std::string(help) + "\n" + view_keys_help, run};

}  // namespace panelhost
