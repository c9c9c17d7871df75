// panelhost render: one gauge, driven for some ticks, to a PNG.
#include <cstdio>

#include "commands/commands.h"
#include "host/drawn_alone.h"
#include "host/gauge.h"
#include "panel/panel.h"
#include "model/model.h"
#include "util/interrupt.h"
#include "util/text.h"

namespace panelhost {
namespace {

// Turns one command line into one picture. render_options parses the arguments, then run() loads
// the gauge, gives it a first tick by itself and moves it into a panel window, so that clicks and
// drags take the panel's own route to the gauge. The order in run() matters: variables and
// failures are set before the first tick, mouse actions follow it, and the remaining ticks come
// before picture_of() takes the frame. Wrong arguments leave as usage_error, which nothing here
// catches.
const std::string help =
    "Loads the module, installs its gauge, sets token variables, runs ticks of update,\n"
    "generate and draw, and writes what it drew to a PNG.\n"
    "  --gauge NAME       the gauge to render, in any case (default: the module's one\n"
    "                     gauge whatever the file is called; of several, the one named\n"
    "                     like the file)\n"
    "  --var VAR=VALUE    set a token variable, by name or number, to a value in the\n"
    "                     simulator's numbers or in its unit: manifold_pressure=30inHg,\n"
    "                     187=31200, panel_lights=on (repeatable; panelhost model lists\n"
    "                     the names; --model FILE reads another aircraft model)\n"
    "  --fail KEY         make simulated failure KEY active (repeatable); an element with\n"
    "                     a failure record of action 3 on that key shows blank\n"
    "  --ticks N          update/generate/draw rounds (default: until every needle has\n"
    "                     reached its goal, at most 1000; a needle turns a few degrees a\n"
    "                     round, so a single round shows it near where it started)\n"
    "  --scale K          enlarge the picture K times, 1 to 16 (default 1)\n"
    "  --timeout SECONDS  time one call into the module may take, 0.1 to 3600 (default 5)\n" +
    std::string(layout_help) +
    "  --backdrop RRGGBB  draw over this colour instead of transparency\n"
    "  --drag X,Y[:X,Y]...  a left-button drag: pressed at the first gauge pixel, moved\n"
    "                     through the others, released at the last\n"
    "  --click X,Y        a left-button click at gauge pixel X,Y\n"
    "  -o FILE            output PNG (default: <gauge>.png)\n"
    "Mouse actions are made after the first tick, in order, and at least one tick follows\n"
    "them; the key events sent are printed, and an action that hits no mouse rectangle\n"
    "says so.\n"
    "Exit status: 0 done, 1 a module or file panelhost cannot use, 2 wrong command line,\n"
    "4 module code faulted, 5 it did not return within the time limit (the line names the\n"
    "routine, callback or mouse function), 130 interrupted (Ctrl+C); the others as the table\n"
    "in panelhost help.";

constexpr int settle_ticks = 1000;  // the most render runs to let its needles reach their goals

// Splits at the first comma, so "12,34" gives {12, 34} and whatever follows that comma must parse
// as one number. The option's name comes in as what, so that --click and --drag share this and
// still name themselves in the message.
PIXPOINT parse_point(const std::string& text, const std::string& what) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) throw usage_error(what + ": expected X,Y, got \"" + text + "\"");
  return {SINT32(parse_long(text.substr(0, comma), what)), SINT32(parse_long(text.substr(comma + 1), what))};
}

// Keeps the points in the order given: "10,20:10,60" becomes a press at 10,20 and a release at
// 10,60. One bad point throws and drops the whole path.
std::vector<PIXPOINT> parse_path(const std::string& text) {
  std::vector<PIXPOINT> path;
  for (const std::string& p : split(text, ':')) path.push_back(parse_point(p, "--drag"));
  return path;
}

rgba parse_colour(const std::string& text) {
  // The length is tested first because a shorter or longer number would also parse; the -1 sends a
  // wrong length to the same error as a negative result. FF8000 gives 255, then 0xFF80 cut to its
  // low byte, 128, then 0, with alpha 255 for an opaque backdrop.
  long v = text.size() == 6 ? parse_long("0x" + text, "--backdrop") : -1;
  if (v < 0) throw usage_error("--backdrop: expected RRGGBB, got \"" + text + "\"");
  return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
}

struct render_options {
  std::string module, gauge_name, output;
  // The 0 can only be the default, since --ticks is parsed with 1 as its lower limit; run() relies
  // on that to tell "not given" from a count.
  long ticks = 0, scale = 1;  // ticks 0: until settled
  bool backdrop = false;
  rgba backdrop_colour;
  std::vector<std::pair<UINT32, double>> vars;
  std::vector<UINT32> failures;
  std::vector<std::vector<PIXPOINT>> actions;  // each pressed at its first point, released at its last

  // The lambdas write straight into the members while read_options runs, which works because the
  // member defaults are set before the constructor body starts. Repeatable options append, so
  // --click and --drag share one list and keep their order on the command line. timeout_option()
  // and layout_option() are given no member to fill, so their values are not found in this struct.
  explicit render_options(const args& a) {
    std::vector<std::string> files = read_options(a, {
        {"--gauge", [&](const std::string& v) { gauge_name = v; }},
        {"--ticks", [&](const std::string& v) { ticks = parse_long(v, "--ticks", 1, 100000); }},
        {"--scale", [&](const std::string& v) { scale = parse_scale(v); }},
        {"-o", [&](const std::string& v) { output = output_name(v); }},
        timeout_option(),
        layout_option(),
        {"--backdrop", [&](const std::string& v) { backdrop = true, backdrop_colour = parse_colour(v); }},
        {"--fail", [&](const std::string& v) { failures.push_back(parse_failure_key(v)); }},
        {"--click", [&](const std::string& v) { actions.push_back({parse_point(v, "--click")}); }},
        {"--drag", [&](const std::string& v) { actions.push_back(parse_path(v)); }},
        {"--var", [&](const std::string& v) { vars.push_back(parse_variable(v)); }},
    });
    if (files.empty()) throw usage_error("no module given");
    if (files.size() > 1) throw usage_error("more than one module given");
    module = files[0];
  }
};

// Works on its own canvas. The backdrop is a filled canvas of the same size with the frame drawn
// over it, so it shows wherever the frame is transparent.
canvas picture_of(const gauge& g, const render_options& o) {
  canvas picture = g.frame();
  if (o.backdrop) {
    canvas under(picture.width(), picture.height(), o.backdrop_colour);
    under.draw(picture, 0, 0);
    picture = under;
  }
  // Scaling comes last, after the backdrop is in: a 100 x 80 frame at --scale 3 is written as 300
  // x 240.
  if (o.scale > 1) picture = canvas::scaled(picture, picture.width() * o.scale, picture.height() * o.scale);
  return picture;
}

int run(const args& a) {
  render_options o(a);
  auto loaded = gauge::load(o.module, o.gauge_name);
  for (const std::string& w : loaded->load_warnings()) std::fprintf(stderr, "panelhost: warning: %s\n", w.c_str());
  // Set before the first tick, so that the gauge's first update already sees these values and
  // failures.
  for (auto [id, value] : o.vars) loaded->vars().set(id, value);
  for (UINT32 key : o.failures) loaded->set_failure(key, true);
  loaded->run(1);
  // Needs a tick behind it: it compares what was set with the variables the gauge has read by now.
  report_variables(o.vars, loaded->variables_read());
  // The mouse as the panel delivers it, in a window of this gauge alone; module code that faults
  // or hangs there ends the command, as in every other call.
  panel window(std::move(loaded), [](const panel::placed&, const module_stopped& e) { throw e; });
  // loaded was moved into the window and must not be used any more. The gauge is reached through
  // the window from here on, and alone and g stay valid only as long as the window does.
  panel::placed& alone = window.gauges().front();
  gauge& g = *alone.g;
  for (const auto& path : o.actions) {
    std::string outside = g.outside(path.front());
    // A press that hits nothing is reported but does not end the action: the moves and the release
    // are still delivered. A click is a path of one point, so it has no moves and is released
    // where it was pressed.
    if (!window.press(&alone, path.front()))
      std::printf("%s %d,%d: %s\n", path.size() == 1 ? "click at" : "drag from", int(path.front().x),
                  int(path.front().y), outside.empty() ? "no mouse rectangle there" : outside.c_str());
    for (size_t k = 1; k < path.size(); ++k) window.move(path[k]);
    window.release(path.back());
  }
  // The picture shows what the actions did: at least one tick follows them. Without --ticks,
  // ticks go on until every needle has reached its goal.
  int ran = 1, more = int(o.ticks > 1 ? o.ticks - 1 : 1);
  // ran starts at 1 for the tick made before the window existed. With --ticks 5, more is 4 and ran
  // ends at 5; with --ticks 1 and a click, more is 1, so two ticks run. The interrupt is checked
  // before each tick, so Ctrl+C need not wait for the needles to settle.
  auto tick = [&] { end_if_interrupted(), g.run(1), ++ran; };
  if (o.ticks > 1 || !o.actions.empty())
    for (int i = 0; i < more; ++i) tick();
  // Checked before each tick, so a gauge that has settled gets no further ones, and ran stops at
  // settle_ticks at the latest.
  if (o.ticks == 0)
    while (!g.settled() && ran < settle_ticks) tick();
  // Taken after the last tick, so that events sent during the ticks are listed along with those of
  // the mouse actions.
  for (const sent_event& e : window.take_events())
    std::printf("key event %s\n", model().key_event_label(e.event, SINT32(e.value)).c_str());
  if (!g.settled())
    std::printf("after %d tick%s a needle is still turning towards its value%s\n", ran, ran == 1 ? "" : "s",
                o.ticks ? " (without --ticks, render runs until it is there)" : "");

  canvas picture = picture_of(g, o);
  std::string output = o.output.empty() ? g.name() + ".png" : o.output;
  picture.write_png(output);
  std::printf("wrote %s (%d x %d)\n", output.c_str(), picture.width(), picture.height());
  if (std::string note = drawn_alone_note(g); !note.empty()) std::printf("note: %s\n", note.c_str());
  // Comes last, since the picture, the default file name and the note are all taken from the
  // living gauge.
  g.kill();
  return 0;
}

}  // namespace

// Has to stay below help: objects in one file are initialised in the order they are defined, and
// this one reads that string.
const command render_command = {"render", "render <module.gau> [options]", help, run};

}  // namespace panelhost
