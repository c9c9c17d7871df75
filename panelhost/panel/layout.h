// The simulator's panel configuration (panel.cfg): which gauges a panel window shows, where.
//
// An INI file. panelhost reads its [WindowNN] sections (any other section is ignored):
//
//   [Window00]
//   file=background.bmp           optional: the window's background bitmap
//   size_mm=640,360               the window's design size
//   gauge00=boostdial!boostdial, 20, 30           module!gauge, x, y
//   gauge01=levrack!levrack, 300, 180, 277        ... , width (height keeps the aspect)
//   gauge02=hdgread!hdgread, 150, 40, 60, 30      ... , width, height
//
// Sizes. size_mm=W,H is the window's design size: every gauge's x, y, width and height are
// given in its units, and panelhost draws one unit as one pixel (times a picture's scale); the
// background bitmap is stretched to W x H. size_mm=W alone takes H from the bitmap's aspect;
// with no size_mm the window is its bitmap's size. A gauge without width and height keeps its
// own size (its background bitmap's), with a width only it keeps its aspect.
//
// Names. A module name is a plain file name: "levrack" is levrack.gau in the first of the
// configured gauge folders that holds it, and nowhere else; a name with a path separator, "..",
// or a drive is refused. "module" alone means module!module. The background bitmap is likewise
// a plain file name in the configuration's own folder.
//
// Lines: `key=value`, `[section]`, comments from ";" or "//" at a line's start and "//" after a
// value. Keys are matched without regard to case; keys other than file, size_mm and gaugeNN are
// ignored.
#pragma once

#include <string>
#include <vector>

#include "util/canvas.h"

namespace panelhost {

// One gaugeNN= line.
struct placement {
  std::string key;     // "gauge00"
  int line = 0;
  std::string module;  // as written
  std::string gauge;   // the gauge's name in the module
  std::string file;    // the module file it resolved to
  int x = 0, y = 0;
  int width = 0, height = 0;  // 0: not given
};

struct window_layout {
  std::string config;  // the configuration file it came from
  std::string name;    // the section's name, "Window00"
  int line = 0;
  int width = 0, height = 0;  // design size
  std::string background_file;  // empty: none
  canvas background;            // as read, pure black transparent
  std::vector<placement> gauges;  // in line order, which is drawing order
};

struct panel_layout {
  std::string file;
  std::vector<window_layout> windows;  // in file order
  // The window of that section name (any case); the first window for "". Throws host_error.
  const window_layout& window(const std::string& name) const;
};

// Reads and checks a panel configuration; module names resolve in `gauge_folders`, in order.
// Every error is a host_error "FILE:LINE: what is wrong, and what was expected".
panel_layout read_layout(const std::string& path, const std::vector<std::string>& gauge_folders);
// The same for the configuration's text, as read from `path` (which names it in messages and
// whose folder holds its background bitmaps).
panel_layout parse_layout(const std::string& text, const std::string& path,
                          const std::vector<std::string>& gauge_folders);

// The folder part of a path ("" for none), and a file name joined to a folder.
std::string folder_of(const std::string& path);
std::string join_path(const std::string& folder, const std::string& name);
// Whether a path names an existing file, not a folder: the reader's one call to the system,
// made for Windows in layout_files.cpp.
bool is_file(const std::string& path);

}  // namespace panelhost
