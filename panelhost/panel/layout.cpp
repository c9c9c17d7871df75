// Reading the panel configuration: its [WindowNN] sections, their sizes, backgrounds and gauges.
#include "panel/layout.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "files/bitmap_file.h"
#include "util/errors.h"
#include "util/text.h"


namespace panelhost {
namespace {

constexpr int max_size = max_bitmap_side;  // of a window, a gauge's place, a bitmap
constexpr int max_position = 1000000;   // of a gauge's corner, either way
constexpr size_t max_bitmap_bytes = 64u << 20;

// The comma-separated fields of a value, each trimmed.
std::vector<std::string> fields(const std::string& s, char sep) {
  std::vector<std::string> out = split(s, sep);
  for (std::string& f : out) f = trim(f);
  return out;
}

bool starts_with_digits(const std::string& s, const std::string& word) {
  return s.size() > word.size() && s.compare(0, word.size(), word) == 0 &&
         std::all_of(s.begin() + word.size(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A file name with nothing that could take it out of its folder: no separator, no "..", no
// drive, nothing Windows does not allow in a name, and not one of the names Windows keeps for
// devices (CON, NUL, COM1, ... with any extension).
bool plain_name(const std::string& s) {
  if (s.empty() || s.find("..") != std::string::npos) return false;
  for (unsigned char c : s)
    if (c < 0x20 || std::string_view("/\\:<>\"|?*").find(char(c)) != std::string_view::npos) return false;
  std::string stem = lower(s.substr(0, s.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
  return !(stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
           stem[3] >= '1' && stem[3] <= '9');
}

// Pixels of a BMP file, pure black transparent as in every bitmap of this panel system.
canvas read_bitmap(const std::string& path) {
  std::ifstream in(file_path(path), std::ios::binary);
  std::vector<unsigned char> bytes;
  if (in) {
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size > 0 && size_t(size) <= max_bitmap_bytes) {
      bytes.resize(size_t(size));
      in.seekg(0).read(reinterpret_cast<char*>(bytes.data()), size);
      if (!in) bytes.clear();
    }
  }
  if (bytes.empty()) throw host_error("cannot be read (or is empty or larger than 64 MB)");
  return decode_background(bytes);
}

struct reader {
  std::string file;
  std::vector<std::string> folders;
  int line = 0;

  [[noreturn]] void fail(const std::string& what) const {
    throw host_error(file + ":" + std::to_string(line) + ": " + printable(what));
  }

  int number(const std::string& text, const std::string& what, int low, int high) const {
    bool ok = !text.empty() && text.size() <= 9;
    for (size_t i = 0; ok && i < text.size(); ++i)
      ok = std::isdigit(static_cast<unsigned char>(text[i])) || (i == 0 && text.size() > 1 && (text[0] == '-' || text[0] == '+'));
    int v = ok ? std::stoi(text) : 0;
    if (!ok || v < low || v > high)
      fail(what + ": expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
           ", got \"" + text + "\"");
    return v;
  }

  std::string module_file(const std::string& key, const std::string& name) const {
    if (!plain_name(name))
      fail(key + ": module name \"" + name + "\" is refused: a module is named by its file name alone, "
           "without a folder, \"..\" or a drive");
    std::string searched;
    for (const std::string& folder : folders) {
      std::string path = join_path(folder, name + ".gau");
      if (is_file(path)) return path;
      searched += (searched.empty() ? "" : ", ") + (folder.empty() ? std::string(".") : folder);
    }
    fail(key + ": unknown module \"" + name + "\": expected " + name + ".gau in the gauge folders (" + searched + ")");
  }

  placement gauge_line(const std::string& key, const std::string& value) const {
    std::vector<std::string> f = fields(value, ',');
    if (f.size() < 3 || f.size() > 5 || f[0].empty())
      fail(key + ": expected module!gauge, x, y[, width[, height]], got \"" + value + "\"");
    placement p;
    p.key = key, p.line = line;
    size_t bang = f[0].find('!');
    p.module = trim(f[0].substr(0, bang));
    p.gauge = bang == std::string::npos ? p.module : trim(f[0].substr(bang + 1));
    if (p.gauge.empty()) fail(key + ": expected a gauge name after \"" + p.module + "!\"");
    p.file = module_file(key, p.module);
    p.x = number(f[1], key + " x", -max_position, max_position);
    p.y = number(f[2], key + " y", -max_position, max_position);
    if (f.size() > 3) p.width = number(f[3], key + " width", 1, max_size);
    if (f.size() > 4) p.height = number(f[4], key + " height", 1, max_size);
    return p;
  }
};

}  // namespace

std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

const window_layout& panel_layout::window(const std::string& name) const {
  if (name.empty() && !windows.empty()) return windows.front();
  std::string names;
  for (const window_layout& w : windows) {
    if (lower(w.name) == lower(name)) return w;
    names += (names.empty() ? "" : ", ") + w.name;
  }
  throw host_error(file + ": no window [" + name + "] (it has: " + names + ")");
}

namespace {

// Per window, while reading: what size_mm said, and where.
struct pending {
  std::string size_text;
  int size_line = 0, file_line = 0;
};

// One key=value line of a window section.
void window_line(reader& r, window_layout& w, pending& extra, const std::string& key, const std::string& value) {
  if (starts_with_digits(key, "gauge")) {
    for (const placement& other : w.gauges)
      if (other.key == key)
        r.fail(key + " appears twice in [" + w.name + "] (first at line " + std::to_string(other.line) + ")");
    w.gauges.push_back(r.gauge_line(key, value));
  } else if (key == "size_mm") {
    extra.size_text = value, extra.size_line = r.line;
  } else if (key == "file") {
    if (!plain_name(value))
      r.fail("file: background bitmap \"" + value + "\" is refused: expected a file name in the "
             "configuration's own folder, without a folder, \"..\" or a drive");
    std::string file = join_path(folder_of(r.file), value);
    if (!is_file(file)) r.fail("file: background bitmap " + file + " does not exist");
    try {
      w.background = read_bitmap(file);
    } catch (const host_error& e) {
      r.fail("file: background bitmap " + file + " " + e.what());
    }
    w.background_file = file;
    extra.file_line = r.line;
  }
}

// The window's size, once its bitmap is known.
void window_size(reader& r, window_layout& win, const pending& p) {
  const canvas& bg = win.background;
  r.line = p.size_line ? p.size_line : win.line;
  if (!p.size_text.empty()) {
    std::vector<std::string> f = fields(p.size_text, ',');
    if (f.size() > 2) r.fail("size_mm: expected W,H or W, got \"" + p.size_text + "\"");
    win.width = r.number(f[0], "size_mm width", 1, max_size);
    if (f.size() == 2) {
      win.height = r.number(f[1], "size_mm height", 1, max_size);
    } else if (bg.width() > 0) {
      win.height = std::clamp(int((long long)win.width * bg.height() / bg.width()), 1, max_size);
    } else {
      r.fail("size_mm: expected W,H: with a width alone the height comes from a background file=, "
             "and [" + win.name + "] has none");
    }
  } else if (bg.width() > 0) {
    win.width = bg.width(), win.height = bg.height();
  } else {
    r.fail("[" + win.name + "]: expected size_mm=W,H or a background file= to take the size from");
  }
}

// A [section] line: a new window, or nullptr for a section panelhost does not read.
window_layout* section_line(reader& r, panel_layout& layout, const std::string& text) {
  size_t close = text.find(']');
  if (close == std::string::npos) r.fail("expected [section], got \"" + text + "\"");
  std::string name = trim(text.substr(1, close - 1));
  if (!starts_with_digits(lower(name), "window")) return nullptr;
  for (const window_layout& other : layout.windows)
    if (lower(other.name) == lower(name))
      r.fail("[" + name + "] appears twice (first at line " + std::to_string(other.line) + ")");
  layout.windows.push_back({r.file, name, r.line});
  return &layout.windows.back();
}

}  // namespace

panel_layout read_layout(const std::string& path, const std::vector<std::string>& gauge_folders) {
  std::ifstream file(file_path(path), std::ios::binary);
  if (!file) throw host_error(path + ": cannot be read");
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) throw host_error(path + ": cannot be read");
  return parse_layout(text.str(), path, gauge_folders);
}

panel_layout parse_layout(const std::string& config, const std::string& path,
                          const std::vector<std::string>& gauge_folders) {
  std::string_view text_in = config;
  if (std::string refused = take_utf8(text_in, path); !refused.empty()) throw host_error(refused);
  std::istringstream in{std::string(text_in)};
  reader r{path, gauge_folders.empty() ? std::vector<std::string>{folder_of(path)} : gauge_folders};
  panel_layout layout;
  layout.file = path;
  std::vector<pending> extra;  // one a window
  window_layout* w = nullptr;
  std::string text;
  while (std::getline(in, text)) {
    ++r.line;
    text = trim(text);
    if (text.empty() || text[0] == ';' || text.compare(0, 2, "//") == 0) continue;
    if (text[0] == '[') {
      w = section_line(r, layout, text);
      if (w) extra.push_back({});
      continue;
    }
    if (!w) continue;  // a section panelhost does not read
    size_t eq = text.find('=');
    if (eq == std::string::npos) r.fail("expected key=value, got \"" + text + "\"");
    std::string key = lower(trim(text.substr(0, eq))), value = text.substr(eq + 1);
    if (size_t c = value.find("//"); c != std::string::npos) value.erase(c);
    window_line(r, *w, extra.back(), key, trim(value));
  }
  if (layout.windows.empty()) throw host_error(path + ": has no [WindowNN] section");
  for (size_t i = 0; i < layout.windows.size(); ++i) window_size(r, layout.windows[i], extra[i]);
  return layout;
}

}  // namespace panelhost
