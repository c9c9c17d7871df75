// The simulator's panel configuration (panel.cfg): which gauges a panel window shows, where.
//
// An INI file. panelhost draws its [WindowNN] sections, 2D windows; it notes [VCockpitNN]
// sections (virtual cockpits, which it does not draw) and reads the titles of [Window Titles]
// (`Window00=Main Panel`); any other section is ignored:
//
//   [Window00]
//   file=background.bmp           optional: the window's background bitmap
//   background_color=16,16,16     optional: the window filled opaque, under its bitmap
//   size_mm=640,360               the window's design size
//   gauge00=boostdial!boostdial, 20, 30           module!gauge, x, y
//   gauge01=levrack!levrack, 300, 180, 277        ... , width (height keeps the aspect)
//   gauge02=hdgread!hdgread, 150, 40, 60, 30      ... , width, height
//   gauge03=vendor\lights!lamp, 10, 10, , , CP    a module in a folder; empty sizes; a 6th field
//
// Only the window asked for is read in full. Of the others the reader finds the sections alone,
// so nothing in another window keeps one from being drawn.
//
// Sizes. size_mm=W,H is the window's design size: every gauge's x, y, width and height are
// given in its units, and panelhost draws one unit as one pixel (times a picture's scale); the
// background bitmap is stretched to W x H. size_mm=W alone takes H from the bitmap's aspect;
// with no size_mm the window is its bitmap's size; with neither (or no bitmap to be read), the
// smallest box from (0, 0) that holds every placed gauge (640 x 480 with none), worked out by
// the panel once its gauges are loaded. A gauge without width and height keeps its own size
// (its background bitmap's); with one of them it keeps its aspect; an empty field counts as
// not given.
//
// Names. A module name is a file name, with folders before it if need be, either slash:
// "levrack" is levrack.gau and "vendor\lights" is vendor/lights.gau, in the first of the
// configured gauge folders that holds it, and nowhere else: a part that is empty, "..", a drive,
// or a name Windows keeps for devices is refused, and the file found must lie inside the gauge
// folder. "module" alone means module!module. The configuration's own folder is searched after
// those given, as the panel system finds an aircraft's own gauges there. The background bitmap is
// a plain file name in the configuration's own folder.
//
// Lines end in CR LF, LF or CR. `key=value`, `[section]`, comments from ";" or "//" at a
// line's start and "//" after a value; in gauge lines, size_mm and background_color, ";"
// after the value starts a comment too (a title or a file name keeps it). Keys are matched
// without regard to case; keys other than file, size_mm, background_color and gaugeNN are
// ignored. A key given twice in a window keeps its first value; a section given twice is
// read the first time only (the second is ignored whole); each with a warning.
//
// Text. UTF-8, with or without a byte-order mark. A file that is not UTF-8 is read in a Windows
// code page (the system's ANSI code page unless one is asked for): titles, names and file names
// alike, and file names are looked up on disk by that reading. UTF-16 is refused.
//
// What cannot be used is left out and named, the rest is read: a gauge line that cannot be read
// or whose module is not found is kept with the reason (`placement::left_out`), a bitmap that
// cannot be read is left out, each with a warning; the panel warns and goes on likewise.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/canvas.h"

namespace panelhost {

// A warning about what a configuration asks for: what is wrong, and what panelhost does instead.
// Made strict, the problem is the error.
struct layout_warning {
  std::string problem;      // "panel.cfg:12: gauge03 (nosuch!nosuch): unknown module ..."
  std::string consequence;  // "gauge03 is left out of the panel"; may be empty
  int line = 0;             // the line it names
  std::string text() const { return consequence.empty() ? problem : problem + "; " + consequence; }
};

// One gaugeNN= line.
struct placement {
  std::string key;     // "gauge00"
  int line = 0;
  std::string module;  // as written: "levrack", "vendor\lights"
  std::string gauge;   // the gauge's name in the module
  std::string file;    // the module file it resolved to; "" when left out
  std::string shown_file;  // the name messages give that file by, "" for `file` (a window loads copies)
  int x = 0, y = 0;
  int width = 0, height = 0;  // 0: not given
  std::vector<std::string> extra;  // the sixth and later fields, as written ("CP"); passed to nothing
  std::string left_out;  // why the line cannot be placed (no module file, a number that does not read); "" if it can
  std::string label() const;  // "gauge03 (vendor\lights!lamp)", for messages
};

struct window_layout {
  std::string config;  // the configuration file it came from
  std::string name;    // the section's name, "Window00"
  int line = 0;
  std::string title;   // from [Window Titles]; "" for none
  int width = 0, height = 0;  // design size; 0: from the gauges (size_from_gauges)
  int size_line = 0;  // the line of size_mm, or of the section without one: where the size comes from
  std::string background_file;  // the bitmap read; empty: none
  std::optional<rgba> background_color;  // background_color=R,G,B, read
  // What lies under the gauges, stretched to the window: the bitmap, pure black transparent, over
  // background_color where one is given (a pixel of it alone without a bitmap); empty: nothing.
  canvas background;
  std::vector<placement> gauges;  // in line order, which is drawing order; those left out too
  std::vector<layout_warning> warnings;  // the reader's, in line order
  bool size_from_gauges() const { return width == 0 || height == 0; }
};

// A section as the reader found it.
struct config_section {
  struct entry {
    int line = 0;
    std::string key;    // in lower case; "" for a line without "="
    std::string value;  // trimmed, without a "//" comment; the line's text for one without "="
  };
  std::string name;  // as written
  int line = 0;
  std::vector<entry> entries;
  std::vector<int> repeated_at;  // lines where the same section begins again, ignored whole
};

struct panel_layout {
  std::string file;
  std::vector<std::string> folders;  // where modules are looked for, in order
  unsigned codepage = 0;  // 0: read as UTF-8; else the Windows code page the file was read in
  std::vector<config_section> windows;  // the [WindowNN] sections, in file order
  std::vector<std::string> virtual_cockpits;  // the [VCockpitNN] sections' names
  config_section titles;  // [Window Titles]
  // The window of that section name (any case), read in full; the first window for "". A name
  // the file has no window of is a host_error listing those it has.
  window_layout window(const std::string& name) const;
  std::string window_names() const;  // "Window00, Window01"
};

// Reads a panel configuration's sections; module names resolve in `gauge_folders`, in order, and
// then in the configuration's own folder. A file that is not UTF-8 is read in `codepage`, 0 for
// the system's ANSI code page. Errors (a file that cannot be read, UTF-16, no [WindowNN]
// section) are a host_error "FILE: what is wrong".
panel_layout read_layout(const std::string& path, const std::vector<std::string>& gauge_folders,
                         unsigned codepage = 0);
// The same for the configuration's bytes, as read from `path` (which names it in messages and
// whose folder holds its background bitmaps).
panel_layout parse_layout(const std::string& bytes, const std::string& path,
                          const std::vector<std::string>& gauge_folders, unsigned codepage = 0);
// The sections as found, a file with no [WindowNN] section too (install adds one).
panel_layout scan_layout(const std::string& bytes, const std::string& path,
                         const std::vector<std::string>& gauge_folders, unsigned codepage = 0);
// Whether a file name has nothing that could take it out of its folder: no separator, no "..",
// no drive, nothing Windows does not allow in a name, and not a name Windows keeps for a device
// (CON, NUL, COM1, ... with any extension).
bool plain_file_name(const std::string& name);

// The folder part of a path ("" for none), and a file name joined to a folder.
std::string folder_of(const std::string& path);
std::string join_path(const std::string& folder, const std::string& name);

// The reader's calls to the system, made for Windows in layout_files.cpp (natively for the
// fuzz build in fuzz/native_files.cpp).
// Whether a path names an existing file, not a folder; an existing folder.
bool is_file(const std::string& path);
bool is_folder(const std::string& path);
// Whether the existing file `path` lies inside the folder `folder`, links and all resolved (where a
// file is written: a link must not lead a write out of the folder).
bool lies_inside(const std::string& path, const std::string& folder);
// Whether `path` lies inside `folder` as they are named: both made whole and plain ("." and ".."
// taken out), links not followed, without asking the file system (where a file is read: the
// panel system reads through links as Windows does).
bool named_inside(const std::string& path, const std::string& folder);
// Text in a Windows code page as UTF-8; 0 is the system's ANSI code page. `used` is set to the
// code page read. A code page the system does not have is a host_error.
std::string from_code_page(const std::string& bytes, unsigned codepage, unsigned& used);

}  // namespace panelhost
