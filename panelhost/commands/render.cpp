// panelhost render: one gauge, driven for some ticks, to a PNG.
#include <cstdio>

#include "commands/command.h"
#include "host/gauge.h"
#include "util/text.h"

namespace panelhost {
namespace {

// Splits at the first comma. "10,20" gives 10 and 20, while in "1,2,3" the second part is "2,3",
// which parse_long refuses.
PIXPOINT parse_point(const std::string& text, const std::string& what) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) throw usage_error(what + ": expected X,Y, got \"" + text + "\"");
  return {SINT32(parse_long(text.substr(0, comma), what)), SINT32(parse_long(text.substr(comma + 1), what))};
}

rgba parse_colour(const std::string& text) {
  // The length test makes all six digits necessary, and the added 0x makes parse_long read them as
  // hexadecimal. Any other length becomes -1 and fails below.
  long v = text.size() == 6 ? parse_long("0x" + text, "--backdrop") : -1;
  if (v < 0) throw usage_error("--backdrop: expected RRGGBB, got \"" + text + "\"");
  // Each cast keeps the low eight bits: FF8000 gives red 255, green 128 and blue 0, fully opaque.
  return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
}

}  // namespace

int render_command(const args& a) {
  std::string module, gauge_name, output;
  long ticks = 1, scale = 1;
  bool backdrop = false;
  rgba backdrop_colour;
  std::vector<std::pair<UINT32, double>> vars;
  std::vector<UINT32> failures;
  std::vector<std::vector<PIXPOINT>> actions;  // each pressed at its first point, released at its last
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& o = a[i];
    if (o == "--gauge") gauge_name = option_value(a, i);
    else if (o == "--ticks") ticks = parse_long(option_value(a, i), o);
    else if (o == "--scale") scale = parse_long(option_value(a, i), o);
    else if (o == "-o") output = option_value(a, i);
    else if (o == "--backdrop") backdrop = true, backdrop_colour = parse_colour(option_value(a, i));
    else if (o == "--fail") failures.push_back(UINT32(parse_long(option_value(a, i), o)));
    else if (o == "--click") actions.push_back({parse_point(option_value(a, i), o)});
    else if (o == "--drag") {
      std::vector<PIXPOINT> path;
      std::string v = option_value(a, i);
      // Cuts the path at its colons. For "1,2:3,4" the first round takes "1,2" and restarts at
      // index 4; the second finds no colon, and substr stops at the end of the text, giving "3,4".
      // The break must come before colon + 1 is used again.
      for (size_t start = 0, colon;; start = colon + 1) {
        colon = v.find(':', start);
        path.push_back(parse_point(v.substr(start, colon - start), o));
        if (colon == std::string::npos) break;
      }
      actions.push_back(path);
    } else if (o == "--var") {
      vars.push_back(parse_variable(option_value(a, i)));
    } else if (!o.empty() && o[0] == '-') throw usage_error("unknown option " + o);
    else if (module.empty()) module = o;
    else throw usage_error("more than one module given");
  }
  if (module.empty()) throw usage_error("no module given");
  if (ticks < 1 || ticks > 100000) throw usage_error("--ticks: expected 1 to 100000");
  if (scale < 1 || scale > 16) throw usage_error("--scale: expected 1 to 16");

  auto g = gauge::load(module, gauge_name);
  for (auto [id, value] : vars) g->vars().set(id, value);
  for (UINT32 key : failures) g->set_failure(key, true);
  // The first tick runs before any mouse action, so the gauge has had a round before it is
  // pressed. It counts towards --ticks: 5 means 1 here and 4 after the actions, while 1 with a
  // click makes 2 in all.
  g->run(1);
  for (const auto& path : actions) {
    // A click has one point, so it is pressed and released there with no move. A drag moves to its
    // last point before it is released there.
    g->mouse(mouse_action::left_press, path.front());
    for (size_t k = 1; k < path.size(); ++k) g->mouse(mouse_action::left_move, path[k]);
    g->mouse(mouse_action::left_release, path.back());
  }
  // The picture shows what the actions did: at least one tick follows them.
  if (ticks > 1 || !actions.empty()) g->run(int(ticks > 1 ? ticks - 1 : 1));
  for (const key_event& e : g->sent()) std::printf("key event %s value %d\n", hex(e.event).c_str(), int(e.value));

  canvas picture = g->frame();
  if (backdrop) {
    // The picture is drawn over a canvas filled with the colour, so the colour shows where the
    // picture is transparent. This happens before scaling, while both have the same size.
    canvas under(picture.width(), picture.height(), backdrop_colour);
    under.draw(picture, 0, 0);
    picture = under;
  }
  if (scale > 1) picture = canvas::scaled(picture, picture.width() * scale, picture.height() * scale);
  // Without -o the file is named after the gauge and lands in the current folder.
  if (output.empty()) output = g->name() + ".png";
  picture.write_png(output);
  g->kill();
  std::printf("wrote %s (%d x %d)\n", output.c_str(), picture.width(), picture.height());
  return 0;
}

}  // namespace panelhost
