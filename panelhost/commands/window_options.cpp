/*
 * Turns command-line options into a loaded panel: the handlers made by options() write into the
 * object itself, and load() then uses its folders and window name to build the panel and list its
 * gauges.
 */
#include "commands/window_options.h"

#include <cstdio>

namespace panelhost {

// The handlers hold this, so the object must stay alive and in place until they have run.
std::vector<option> window_options::options() {
  return {
      {"--gauges", [this](const std::string& v) { gauge_folders.push_back(v); }},
      {"--window", [this](const std::string& v) { window = v; }},
      {"--scale", [this](const std::string& v) { scale = parse_scale(v); }},
      {"-o", [this](const std::string& v) { output = output_name(v); }},
      timeout_option(),
  };
}

std::unique_ptr<panel> window_options::load(const std::string& config) const {
  panel_layout layout = read_layout(config, gauge_folders);
  // Called for a gauge that was stopped; stdout is flushed first so that the warning follows the
  // lines already printed.
  auto p = std::make_unique<panel>(layout.window(window), [](const panel::placed& g, const module_stopped& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: warning: %s\n", left_out(g, e).c_str());
  });
  for (const panel::placed& g : p->gauges())
    if (std::string w = g.g->unknown_elements_warning(); !w.empty())
      std::fprintf(stderr, "panelhost: warning: %s: %s\n", g.where.key.c_str(), w.c_str());
  const window_layout& w = p->layout();
  std::printf("%s [%s]: %d x %d\n", config.c_str(), w.name.c_str(), w.width, w.height);
  for (const panel::placed& g : p->gauges())
    std::printf("  %-8s %s at %d,%d, %d x %d\n", g.where.key.c_str(), g.g->file().c_str(), g.box.x, g.box.y,
                g.box.width, g.box.height);
  return p;
}

}  // namespace panelhost
