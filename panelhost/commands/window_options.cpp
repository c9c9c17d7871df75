/*
 * Turns the options shared by the window-loading commands into a loaded panel. options() hands out
 * setters that write into this object, read() finds the configuration's windows using the folders
 * and code page gathered that way, and load() reads the chosen window, builds the panel and lists
 * its gauges. The setters must therefore have run before read() or load(). Warnings go to stderr,
 * the listing to stdout.
 */
#include "commands/window_options.h"

#include <algorithm>
#include <cstdio>

#include "util/text.h"

namespace panelhost {

// The lambdas capture this, so the object must stay in place while the returned options are in
// use: setters taken from one object go on writing to it, not to a copy.
std::vector<option> window_options::options() {
  return {
      gauges_option(gauge_folders),
      {"--window", [this](const std::string& v) { window = v; }},
      {"--scale", [this](const std::string& v) { scale = parse_scale(v); }},
      {"--codepage", [this](const std::string& v) { codepage = unsigned(parse_long(v, "--codepage", 1, 65535)); }},
      flag("--strict", [this] { strict = true; }),
      {"-o", [this](const std::string& v) { output = output_name(v); }},
      timeout_option(),
      layout_option(),
  };
}

const char* window_options::reading_help() {
  return "  --gauges DIR       a folder where modules are looked for (repeatable, in order;\n"
         "                     then the configuration's own folder). A module name is a file\n"
         "                     name, after folders inside the gauge folder if need be\n"
         "                     (vendor\\lights!lamp); \"..\", drives and devices are refused\n"
         "  --window NAME      the window section to draw (default: the first); the others\n"
         "                     are not read\n"
         "  --codepage N       the Windows code page of a configuration that is not UTF-8\n"
         "                     (default: the system's ANSI code page)\n"
         "  --strict           every warning about the configuration is an error\n";
}

panel::warning_report print_warnings(bool strict) {
  if (strict) return {};  // the panel throws the first
  return [](const layout_warning& w) {
    // stdout may be buffered while stderr is not: without the flush, a warning could appear ahead
    // of lines printed before it when both go to one place.
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: warning: %s\n", w.text().c_str());
  };
}

panel_layout window_options::read(const std::string& config) const {
  return read_layout(config, gauge_folders, codepage);
}

std::unique_ptr<panel> window_options::load(const std::string& config) const {
  window_layout window_read = read(config).window(window);
  auto p = std::make_unique<panel>(
      window_read,
      [](const panel::placed& g, const module_stopped& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "panelhost: warning: %s\n", left_out(g, e).c_str());
      },
      panel::host_errors::end, print_warnings(strict));
  for (const panel::placed& g : p->gauges())
    for (const std::string& w : g.g->load_warnings())
      std::fprintf(stderr, "panelhost: warning: %s: %s\n", g.where.key.c_str(), w.c_str());
  const window_layout& w = p->layout();
  std::printf("%s [%s]: %d x %d\n", config.c_str(), w.name.c_str(), w.width, w.height);
  // Each gauge line, placed or left out, in line order.
  std::vector<std::pair<int, std::string>> lines;
  // A key of up to 8 characters fills 2 + 8 + 1 = 11 of the 15 usable, which aligns the texts;
  // snprintf cuts a longer one to fit rather than overrun the buffer.
  auto line = [&](const placement& g, const std::string& text) {
    char key[16];
    std::snprintf(key, sizeof key, "  %-8s ", g.key.c_str());
    lines.push_back({g.line, key + printable(text)});
  };
  for (const panel::placed& g : p->gauges())
    line(g.where, g.g->file() + " at " + std::to_string(g.box.x) + "," + std::to_string(g.box.y) + ", " +
                      std::to_string(g.box.width) + " x " + std::to_string(g.box.height) +
                      (g.where.extra.empty() ? "" : " (" + join(g.where.extra) + ")"));
  for (const panel::left_out_gauge& g : p->left_out_gauges()) line(g.where, g.where.module + ": left out");
  // Placed and left-out gauges were pushed as two separate runs; sorting by line number
  // interleaves them, and a stable sort keeps the pushed order where numbers are equal.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [at, text] : lines) std::printf("%s\n", text.c_str());
  return p;
}

}  // namespace panelhost
