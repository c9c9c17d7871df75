// A panel window kept alive for `panelhost view`: its gauges loaded from shadow copies of their
// modules (so that a build can overwrite the files while they are loaded), loaded again when
// its files change, run tick by tick with a gauge that faults or hangs stopped and the rest going
// on, and composed for the screen only when something changed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "panel/panel.h"
#include "panel/scenario.h"
#include "view/shadow_folder.h"

namespace panelhost {

struct live_source {
  std::string file;  // a panel configuration, or a module (.gau) shown alone
  std::vector<std::string> gauge_folders;
  std::string window;  // the window section; "" for the first
  unsigned codepage = 0;  // of a configuration that is not UTF-8; 0: the system's ANSI code page
  bool strict = false;    // every warning about the configuration keeps it from loading
  // panelhost.exe, which loads and unloads each new or changed module file on its own first (its
  // DllMain runs under the loader's lock: one that hangs or faults there ends the process it is
  // in); "" to load them here at once.
  std::string checker;
};

// The colour under whatever the panel leaves transparent (a module shown alone, say).
constexpr rgba view_backdrop{72, 76, 80, 255};

class live_panel {
 public:
  // Loads the panel; throws host_error if it does not load.
  explicit live_panel(const live_source& source);
  // Kills every gauge, in line order, and removes the shadow copies.
  ~live_panel();

  panel& current() { return *panel_; }
  const std::string& title() const { return title_; }
  int tick_count() const { return tick_; }

  // One round of update, generate and draw of every gauge still running, in line order.
  void tick();

  // The left button, at window points (window units): a press goes to the gauge under the point,
  // which keeps the mouse until the release, wherever the pointer goes.
  void press(PIXPOINT at);
  void move(PIXPOINT at);
  void release(PIXPOINT at);
  bool captured() const { return panel_->captured() != nullptr; }

  struct hover_info {
    int gauge = -1;  // index in the panel's gauges, -1 for none
    PIXPOINT point{};
    mouse_hit hit;
  };
  hover_info hover(PIXPOINT at);

  // What happened since the last call: key events sent, and gauges stopped (the panel's line for
  // each, as panel and scenario warn of it).
  std::vector<sent_event> take_events();
  std::vector<std::string> take_faults();
  // The warnings of the panel loaded last not given before in the window's life (a reload that
  // loads the same again says nothing): about its configuration (what is left out, and why),
  // and for elements of kinds the host does not know; the lines render (a module alone) and
  // panel (a gauge of a configuration) warn with. warnings() is all of them, given or not.
  std::vector<std::string> take_warnings();
  const std::vector<std::string>& warnings() const;

  // True when a watched file (the configuration, its background, the modules) changed and then
  // stood still since the previous look: time to reload.
  bool files_changed();
  // Loads the files again. On success the new panel replaces the old one and keeps its token
  // variables; otherwise (a gauge the window shows would be left out, among others) the old one
  // stays, and load_error() says why (one line).
  bool reload();
  const std::string& load_error() const { return load_error_; }

  // Composes the window at `scale` over the backdrop, stopped gauges marked: only where gauges'
  // frames changed since the last composition (the panel's composition keeps each gauge scaled),
  // all of it at a new scale, after a reload or with `always`. Returns the boxes composed again,
  // in window pixels: none when nothing changed.
  std::vector<pixel_box> compose(int scale, bool always = false);
  // Copies a part of the composition to the same place of a device context (a window's paint).
  void paint(HDC dc, const RECT& area) const;
  int width() const { return width_; }
  int height() const { return height_; }
  // The composition as it is shown (for a screenshot file).
  canvas shown() const;

 private:
  struct stamp {
    std::string path;
    bool exists = false;
    uint64_t size = 0, time = 0;
    bool operator==(const stamp&) const = default;
  };
  static stamp stamp_of(const std::string& path);
  struct loaded;  // a panel and its shadow copies
  std::unique_ptr<loaded> load();
  // Why a copy of the module file `original` cannot be loaded, as a child panelhost that loaded
  // and unloaded it found; "" if it can (or there is no checker).
  std::string check_loading(const std::string& original, const std::string& copy);
  window_layout module_alone(const std::string& shadow);
  std::vector<stamp> stamps() const;
  void collect();

  live_source source_;
  shadow_folder folder_;
  std::map<std::string, stamp> loads_passed_;  // each module file as it was when a child loaded it
  std::string title_;
  std::unique_ptr<loaded> loaded_;
  panel* panel_ = nullptr;
  std::vector<std::string> watch_;  // the files a reload depends on
  std::vector<stamp> seen_, pending_;
  int generation_ = 0;
  std::string load_error_;
  int tick_ = 0;
  std::vector<sent_event> events_;
  std::set<std::string> warned_;
  // The last composition: its scale, whether it must be done whole, and it as shown, rows
  // top-down (kept across reloads and zooms, the same size mostly).
  int composed_scale_ = 0;
  bool dirty_ = true;
  std::vector<bgra> pixels_;
  int width_ = 0, height_ = 0;
};

}  // namespace panelhost
