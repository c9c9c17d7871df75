// Reading the panel configuration: its sections, and the window asked for in full: its size,
// background and gauges. What cannot be used is left out with a warning, the rest is read.
#include "panel/layout.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "files/bitmap_file.h"
#include "util/errors.h"
#include "util/file_io.h"
#include "util/text.h"

namespace panelhost {
namespace {

constexpr int max_size = max_bitmap_side;  // of a window, a gauge's place, a bitmap
constexpr int max_position = 1000000;   // of a gauge's corner, either way
// Checked before the buffer is allocated, so that an oversized file costs no memory. 64u << 20 is
// 67108864 bytes, the 64 MB that read_bitmap's message names.
constexpr size_t max_bitmap_bytes = 64u << 20;
constexpr size_t max_fields = 64;       // of a gauge line: the five it places by, and a few more kept

// The comma-separated fields of a value, each trimmed.
std::vector<std::string> fields(const std::string& s, char sep) {
  std::vector<std::string> out = split(s, sep);
  for (std::string& f : out) f = trim(f);
  return out;
}

// True for the word with one or more digits after it and nothing else: "gauge00" passes for
// "gauge", while "gauge" and "gauge0a" do not. The word is compared as it stands, so callers pass
// text already in lower case.
bool starts_with_digits(const std::string& s, const std::string& word) {
  return s.size() > word.size() && s.compare(0, word.size(), word) == 0 &&
         std::all_of(s.begin() + word.size(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// Tells whether a name from the configuration can be joined to a folder without leaving it or
// reaching a device. An empty name, "..", a slash, a colon, a wildcard or a control character
// refuses it. A single "." passes, which is why module_file tests for that itself.
bool plain_file_name(const std::string& s) {
  if (s.empty() || s.find("..") != std::string::npos) return false;
  for (unsigned char c : s)
    if (c < 0x20 || std::string_view("/\\:<>\"|?*").find(char(c)) != std::string_view::npos) return false;
  // The device test looks at what stands before the first dot, without trailing spaces, because
  // Windows takes "nul.bmp" and "con .bmp" for the devices too.
  std::string stem = lower(s.substr(0, s.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
  // com1 to com9 and lpt1 to lpt9 are refused; "com0" and "com10" are ordinary names here.
  return !(stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
           stem[3] >= '1' && stem[3] <= '9');
}

namespace {

// Pixels of a BMP file, pure black transparent as in every bitmap of this panel system.
canvas read_bitmap(const std::string& path) {
  std::ifstream in(file_path(path), std::ios::binary);
  std::vector<unsigned char> bytes;
  if (in) {
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    // tellg gives -1 on failure, so the sign is tested before the cast to size_t, which would turn
    // it into a huge number.
    if (size > 0 && size_t(size) <= max_bitmap_bytes) {
      bytes.resize(size_t(size));
      in.seekg(0).read(reinterpret_cast<char*>(bytes.data()), size);
      // A short read empties the buffer, so that it ends in the same error as a file that did not
      // open. The message leaves out the path, because background_file puts it in front.
      if (!in) bytes.clear();
    }
  }
  if (bytes.empty()) throw host_error("cannot be read (or is empty or larger than 64 MB)");
  return decode_background(bytes);
}

// The file's text as UTF-8: as it is when it is UTF-8 (a byte-order mark says so), else read in
// the code page; UTF-16 refused.
std::string file_text(const std::string& bytes, const std::string& path, unsigned codepage, unsigned& used) {
  std::string_view text = bytes;
  bool marked = text.substr(0, 3) == "\xEF\xBB\xBF";
  if (std::string refused = take_utf8(text, path); !refused.empty()) throw host_error(refused);
  // Stays 0 when the text is returned without conversion; otherwise from_code_page is handed it to
  // fill in. scan_layout passes the layout's own codepage field here.
  used = 0;
  bool utf8 = true;
  // A length of 0 marks bytes that are not UTF-8. It ends the loop through the utf8 flag, as i no
  // longer advances.
  for (size_t i = 0, n; utf8 && i < text.size(); i += n) utf8 = (n = utf8_code_point(text, i).second) != 0;
  // With a byte-order mark the text is kept even if a later byte is not valid UTF-8; the code page
  // is tried only for text without a mark.
  if (utf8 || marked) return std::string(text);
  try {
    return from_code_page(std::string(text), codepage, used);
  } catch (const host_error& e) {
    throw host_error(path + ": is not UTF-8, and " + e.what());
  }
}

// The text's lines, each without its end: CR LF, LF or CR.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line without an end still counts, while a text that ends in a line break gets no extra
  // empty line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Without a ';' find gives npos and the whole value is kept. It is applied to gauge, colour and
// size values only; titles and bitmap names keep their semicolons.
std::string before_comment(const std::string& value) { return trim(value.substr(0, value.find(';'))); }

// Reads the window asked for from its section: every warning at its line.
class window_reader {
 public:
  // The size's line starts as the section's own, for a window without size_mm; read moves it when
  // it meets that key. Layout and section are held by reference and must outlive the reader.
  window_reader(const panel_layout& layout, const config_section& section) : layout_(layout), s_(section) {
    w_.config = layout.file, w_.name = section.name, w_.line = w_.size_line = section.line;
  }

  // Works once per reader, as the result is moved out at the end. The size_mm entry is only
  // remembered in the loop and evaluated afterwards, because a missing height is worked out from
  // the bitmap, whose line may come later in the section.
  window_layout read() {
    for (int line : s_.repeated_at)
      warn(line, "[" + s_.name + "] appears again (first at line " + std::to_string(s_.line) + ")",
           "the second is ignored whole");
    for (const config_section::entry* e : first_values()) {
      if (starts_with_digits(e->key, "gauge")) w_.gauges.push_back(gauge_line(*e));
      else if (e->key == "file") background_file(*e);
      else if (e->key == "background_color") colour(*e);
      else if (e->key == "size_mm") size_ = e, w_.size_line = e->line;
    }
    size();
    for (const config_section::entry& t : layout_.titles.entries)
      if (t.key == lower(s_.name)) {
        w_.title = t.value;
        break;
      }
    // Warnings are gathered out of line order: repeated sections come first and the size last. The
    // stable sort puts them in file order and keeps the order of several at one line.
    std::stable_sort(w_.warnings.begin(), w_.warnings.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
    return std::move(w_);
  }

 private:
  std::string at(int line) const { return layout_.file + ":" + std::to_string(line) + ": "; }

  void warn(int line, const std::string& problem, const std::string& consequence) {
    w_.warnings.push_back({at(line) + printable(problem), consequence, line});
  }

  // Each key's first line; a key given again is warned of, and so is a line without "=".
  std::vector<const config_section::entry*> first_values() {
    // The pointers lead into the section's entries, which do not change while the reader runs, so
    // size_ can keep one of them past the loop.
    std::vector<const config_section::entry*> first;
    for (const config_section::entry& e : s_.entries) {
      if (e.key.empty()) {
        warn(e.line, "expected key=value, got \"" + e.value + "\"", "the line is ignored");
        continue;
      }
      auto same = std::find_if(first.begin(), first.end(), [&](auto* f) { return f->key == e.key; });
      if (same == first.end()) first.push_back(&e);
      else
        warn(e.line, e.key + " is given again (first at line " + std::to_string((*same)->line) + ")",
             "the first is kept");
    }
    return first;
  }

  // A whole number from `low` to `high`, or why not.
  static std::optional<int> number(const std::string& text, const std::string& what, int low, int high,
                                   std::string& why) {
    // Nine characters at most hold 999999999, which fits an int, so stoi cannot overflow. A sign
    // needs a digit after it: "-" alone is refused and "+5" gives 5.
    bool ok = !text.empty() && text.size() <= 9;
    for (size_t i = 0; ok && i < text.size(); ++i)
      ok = std::isdigit(static_cast<unsigned char>(text[i])) || (i == 0 && text.size() > 1 && (text[0] == '-' || text[0] == '+'));
    int v = ok ? std::stoi(text) : 0;
    if (ok && v >= low && v <= high) return v;
    why = what + ": expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
          ", got \"" + text + "\"";
    return std::nullopt;
  }

  std::string module_file(const std::string& name, std::string& why) const;
  placement gauge_line(const config_section::entry& e) const;
  void background_file(const config_section::entry& e);
  void colour(const config_section::entry& e);
  void size();

  const panel_layout& layout_;
  const config_section& s_;
  window_layout w_;
  const config_section::entry* size_ = nullptr;
};

// The module file a name resolves to: each of its parts a plain name, the file in the first gauge
// folder that holds it, and so inside that folder as named (links followed, as Windows does).
std::string window_reader::module_file(const std::string& name, std::string& why) const {
  // Both kinds of slash part a name. An empty part, as in "/twin" or "a//b", is refused below by
  // plain_file_name, and so is a drive, for its colon.
  std::vector<std::string> parts;
  for (const std::string& part : split(name, '/'))
    for (const std::string& p : split(part, '\\')) parts.push_back(p);
  for (const std::string& p : parts)
    if (!plain_file_name(p) || p == ".") {
      why = "module name \"" + name + "\" is refused: a module is named by its file name, after folders "
            "inside the gauge folder if need be; no part of it may be empty, \"..\", a drive or a device name";
      return "";
    }
  std::string relative = join(parts, "/") + ".gau", searched, folder_found;
  for (const std::string& folder : layout_.folders) {
    std::string path = join_path(folder, relative), shown = folder.empty() ? std::string(".") : folder;
    // The first folder that holds the file decides. If the file turns out to lie outside that
    // folder, through a link for example, the search stops with an error instead of trying the
    // next folder.
    if (is_file(path)) {
      if (named_inside(path, folder.empty() ? "." : folder)) return path;
      why = "module \"" + name + "\": " + path + " lies outside the gauge folder " + shown;
      return "";
    }
    // A folder with the module's file name does not end the search, since a later gauge folder may
    // hold the real file. It only makes the final message more exact.
    if (is_folder(path) && folder_found.empty()) folder_found = path;
    searched += (searched.empty() ? "" : ", ") + shown;
  }
  if (!folder_found.empty()) why = "module \"" + name + "\": " + folder_found + " is a folder, not a module file";
  else why = "unknown module \"" + name + "\": expected " + relative + " in the gauge folders (" + searched + ")";
  return "";
}

placement window_reader::gauge_line(const config_section::entry& e) const {
  placement p;
  p.key = e.key, p.line = e.line;
  std::vector<std::string> f = fields(before_comment(e.value), ',');
  // "twin!rpm" gives module twin and gauge rpm; "twin" without a '!' gives twin for both. "twin!"
  // has an empty gauge name and is refused below.
  size_t bang = f[0].find('!');
  p.module = trim(f[0].substr(0, bang));
  p.gauge = bang == std::string::npos ? p.module : trim(f[0].substr(bang + 1));
  // An alias for the placement's own field: any text written to it marks the gauge as left out and
  // says why. The placement is returned either way, so the caller still gets its key and line.
  std::string& why = p.left_out;
  if (f.size() < 3 || p.module.empty())
    why = "expected module!gauge, x, y[, width[, height]], got \"" + e.value + "\"";
  else if (p.gauge.empty())
    why = "expected a gauge name after \"" + p.module + "!\"";
  if (f.size() > max_fields)
    why = "has " + std::to_string(f.size()) + " fields; panelhost reads at most " + std::to_string(max_fields);
  if (!why.empty()) return why = printable(why), p;
  // The min keeps the start within the vector when a line has only three or four fields; extra is
  // then empty.
  p.extra.assign(f.begin() + std::min<size_t>(f.size(), 5), f.end());
  // The first error stays: once why is set, later fields are skipped. Width and height may be
  // missing or empty and then keep their defaults, so "twin!rpm, 10, 20, , 80" sets only the
  // height. An empty x or y is an error.
  auto set = [&](int& to, size_t i, const char* what, int low, int high) {
    if (!why.empty() || i >= f.size() || (i >= 3 && f[i].empty())) return;
    if (auto v = number(f[i], p.key + " " + what, low, high, why)) to = *v;
  };
  set(p.x, 1, "x", -max_position, max_position);
  set(p.y, 2, "y", -max_position, max_position);
  set(p.width, 3, "width", 1, max_size);
  set(p.height, 4, "height", 1, max_size);
  // The disk is searched only for a line whose fields are all in order, so a bad number is
  // reported ahead of a missing module.
  if (why.empty()) p.file = module_file(p.module, why);
  why = printable(why);
  return p;
}

void window_reader::background_file(const config_section::entry& e) {
  // Taken whole, without before_comment, so a ';' is part of the file name.
  std::string name = e.value;
  auto drawn_without = "[" + s_.name + "] is drawn without it";
  if (!plain_file_name(name)) {
    warn(e.line, "file: background bitmap \"" + name + "\" is refused: expected a file name in the "
                 "configuration's own folder, without a folder, \"..\" or a drive", drawn_without);
    return;
  }
  std::string file = join_path(folder_of(layout_.file), name);
  if (!is_file(file)) return warn(e.line, "file: background bitmap " + file + " does not exist", drawn_without);
  try {
    w_.background = read_bitmap(file);
    // Set only after the bitmap was decoded. size() takes a non-empty name as the sign that there
    // is a bitmap, so a failed read must leave it empty.
    w_.background_file = file;
  } catch (const host_error& err) {
    warn(e.line, "file: background bitmap " + file + " " + err.what(), drawn_without);
  }
}

void window_reader::colour(const config_section::entry& e) {
  std::vector<std::string> f = fields(before_comment(e.value), ',');
  std::string why = f.size() == 3 ? "" : "background_color: expected R,G,B, got \"" + e.value + "\"";
  int c[3] = {};
  for (size_t i = 0; why.empty() && i < 3; ++i)
    if (auto v = number(f[i], "background_color", 0, 255, why)) c[i] = *v;
  // One bad component drops the whole colour; background_color then stays unset and size() paints
  // nothing.
  if (!why.empty()) return warn(e.line, why, "the window has no colour of its own");
  w_.background_color = rgba{uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255};
}

// The window's size, and what lies under its gauges, once its bitmap is known.
void window_reader::size() {
  // A reference to the window's own canvas, not a copy, so the painting at the end works on the
  // same pixels whose width and height it reads.
  const canvas& bg = w_.background;
  const bool bitmap = !w_.background_file.empty();
  if (size_) {
    std::vector<std::string> f = fields(before_comment(size_->value), ',');
    std::string why = f.size() <= 2 ? "" : "size_mm: expected W,H or W, got \"" + size_->value + "\"";
    std::optional<int> width, height;
    if (why.empty()) width = number(f[0], "size_mm width", 1, max_size, why);
    if (why.empty() && f.size() == 2) height = number(f[1], "size_mm height", 1, max_size, why);
    if (why.empty()) {
      w_.width = *width;
      // A width alone takes its height from the bitmap's proportions: 400 with a bitmap of 800 by
      // 600 gives 400 * 600 / 800 = 300. The product is formed in long long so that it cannot
      // overflow an int, and the clamp keeps a very flat bitmap from giving 0.
      if (height) w_.height = *height;
      else if (bitmap) w_.height = std::clamp(int((long long)w_.width * bg.height() / bg.width()), 1, max_size);
    } else {
      warn(size_->line, why, bitmap ? "the size is the background bitmap's" : "the size is taken from the gauges");
    }
  }
  // Reached with width 0 when size_mm is absent or was refused, since a bad height discards a good
  // width too. Without a bitmap the size stays unset here.
  if (!w_.width && bitmap) w_.width = bg.width(), w_.height = bg.height();
  const std::optional<rgba>& colour = w_.background_color;
  if (!colour) return;
  if (!bitmap) {
    // A single pixel carries the colour when there is no bitmap. The file name stays empty, so the
    // two cases can still be told apart.
    w_.background = canvas(1, 1);
    w_.background.at(0, 0) = *colour;
    return;
  }
  for (int y = 0; y < bg.height(); ++y)
    for (rgba* p = w_.background.row(y); p < w_.background.row(y) + bg.width(); ++p)
      if (p->a == 0) *p = *colour;
}

// A [section] line: where its lines go, or nullptr for a section panelhost does not read (or
// reads once: a section given again is ignored whole).
config_section* section_line(panel_layout& layout, const std::string& text, int line) {
  // The name is kept as written for messages, and compared in lower case.
  std::string name = trim(text.substr(1, text.find(']') - 1)), key = lower(name);
  auto once = [&](config_section& s) -> config_section* {
    // A line of 0 means not seen yet, as scan_layout counts from 1. For a repeat the nullptr makes
    // scan_layout skip the lines that follow, and the line number is kept for the reader's
    // warning.
    if (s.line) return s.repeated_at.push_back(line), nullptr;
    s.name = name, s.line = line;
    return &s;
  };
  if (key == "window titles") return once(layout.titles);
  if (starts_with_digits(key, "vcockpit")) {
    // Virtual cockpits are kept by name only, each once whatever its case, so that errors can say
    // what the file holds instead of a 2D window.
    if (std::none_of(layout.virtual_cockpits.begin(), layout.virtual_cockpits.end(),
                     [&](const std::string& v) { return lower(v) == key; }))
      layout.virtual_cockpits.push_back(name);
    return nullptr;
  }
  if (!starts_with_digits(key, "window")) return nullptr;
  for (config_section& other : layout.windows)
    if (lower(other.name) == key) return once(other);
  // Growing the vector may move the sections already in it, so an earlier pointer into it is no
  // longer good. scan_layout replaces its pointer at each section line and keeps no other.
  layout.windows.emplace_back();
  return once(layout.windows.back());
}

}  // namespace

std::string placement::label() const {
  return module.empty() ? key : key + " (" + module + "!" + gauge + ")";
}

std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string join_path(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name; adding a slash would turn it into a path from the root.
  if (folder.empty()) return name;
  char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

std::string panel_layout::window_names() const {
  std::string names;
  for (const config_section& w : windows) names += (names.empty() ? "" : ", ") + w.name;
  return names;
}

// An empty name picks the first window in the file. Gauges and bitmaps are looked up here, on each
// call and for this window only, so a fault in another window gives no warning.
window_layout panel_layout::window(const std::string& name) const {
  for (const config_section& w : windows)
    if (name.empty() || lower(w.name) == lower(name)) return window_reader(*this, w).read();
  for (const std::string& v : virtual_cockpits)
    if (lower(v) == lower(name))
      throw host_error(file + ": [" + v + "] is a virtual cockpit, which panelhost does not draw (its 2D windows: " +
                       window_names() + ")");
  throw host_error(file + ": no window [" + printable(name) + "] (it has: " + window_names() + ")");
}

panel_layout read_layout(const std::string& path, const std::vector<std::string>& gauge_folders, unsigned codepage) {
  return parse_layout(read_file(path), path, gauge_folders, codepage);
}

panel_layout parse_layout(const std::string& bytes, const std::string& path,
                          const std::vector<std::string>& gauge_folders, unsigned codepage) {
  panel_layout layout = scan_layout(bytes, path, gauge_folders, codepage);
  // Only this check sets parse_layout apart from scan_layout, which returns a layout without
  // windows as it is.
  if (layout.windows.empty()) {
    std::string found;
    for (const std::string& v : layout.virtual_cockpits) found += (found.empty() ? "[" : ", [") + v + "]";
    throw host_error(path + ": has no [WindowNN] section" +
                     (found.empty() ? std::string()
                                    : ": it has virtual cockpit sections (" + printable(found) +
                                          "), and panelhost draws 2D windows ([WindowNN]) only"));
  }
  return layout;
}

panel_layout scan_layout(const std::string& bytes, const std::string& path,
                         const std::vector<std::string>& gauge_folders, unsigned codepage) {
  panel_layout layout;
  layout.file = path;
  // The configuration's own folder after those given: the panel system finds an aircraft's own
  // gauges there.
  layout.folders = gauge_folders;
  const std::string own = folder_of(path);
  // Compared without regard to case, so that a folder already given is not searched twice. For a
  // path without a folder the own folder is "", which module_file shows and checks as ".".
  if (std::none_of(gauge_folders.begin(), gauge_folders.end(), [&](const std::string& f) { return lower(f) == lower(own); }))
    layout.folders.push_back(own);
  config_section* into = nullptr;  // nullptr: a section panelhost does not read
  int n = 0;
  for (std::string text : lines_of(file_text(bytes, path, codepage, layout.codepage))) {
    ++n;
    text = trim(text);
    // Blank and comment lines are skipped only after n has counted them, which keeps later line
    // numbers right.
    if (text.empty() || text[0] == ';' || text.compare(0, 2, "//") == 0) continue;
    // A line with '[' but no ']' is no section line; it falls through and becomes an entry of the
    // section that is open.
    if (text[0] == '[' && text.find(']') != std::string::npos) {
      into = section_line(layout, text, n);
      continue;
    }
    if (!into) continue;
    config_section::entry e{n};
    size_t eq = text.find('=');
    if (eq == std::string::npos) {
      // The key stays empty, which first_values takes as the sign of a line to warn of.
      e.value = text;
    } else {
      // Only the first '=' divides, so a title may hold more of them. Keys are put in lower case
      // here, and the reader compares them as they are.
      e.key = lower(trim(text.substr(0, eq))), e.value = text.substr(eq + 1);
      // Only "//" is cut off here, for every key. A ';' is left in, since it may belong to a title
      // or a file name.
      if (size_t c = e.value.find("//"); c != std::string::npos) e.value.erase(c);
      e.value = trim(e.value);
    }
    into->entries.push_back(std::move(e));
  }
  return layout;
}

}  // namespace panelhost
