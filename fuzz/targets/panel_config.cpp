// The panel configuration reader, on text, in a folder of its own holding the six module names
// (empty files: the reader only looks them up), one in a folder below (vendor/lights.gau), a
// background bitmap and a broken one; every window of a configuration read in full.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "panel/layout.h"
#include "printers.h"
#include "promise.h"
#include "util/errors.h"

using namespace panelhost;

namespace {

// Each name becomes an empty NAME.gau in the folder.
const char* const modules[] = {"boostdial", "levrack", "hdgread", "tachread", "lampbtn", "litesw"};

// A 24-bit BMP, 4 x 2, bottom row first: blue, black, white, red / green, ...
std::string background_bmp() {
  // 54 bytes of headers, then two rows of four three-byte pixels. A row of 12 bytes is already a
  // multiple of four, so it needs no padding. Header fields not written below stay zero, which
  // includes the compression.
  std::string b(54 + 2 * 12, '\0');
  // Writes the low n bytes of v at offset at, lowest byte first, as BMP fields are stored.
  auto put = [&](size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = char(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(2, std::uint32_t(b.size()), 4), put(10, 54, 4), put(14, 40, 4), put(18, 4, 4), put(22, 2, 4), put(26, 1, 2);
  put(28, 24, 2);
  const std::uint32_t colours[8] = {0xFF0000, 0, 0xFFFFFF, 0x0000FF, 0x00FF00, 0x808080, 0x102030, 0};
  // Pixel 5, for example, is in row 1, column 1, and goes to 54 + 12 + 3 = 69.
  for (int i = 0; i < 8; ++i) put(54 + size_t(i / 4) * 12 + size_t(i % 4) * 3, colours[i], 3);
  return b;
}

// Owns the folder on disk: the constructor makes and fills it, the destructor removes it with
// everything in it. A copy would remove it too when destroyed, so pass it by reference.
struct folder {
  std::string path;
  folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fuzz-panel-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer with a
    // closing zero. An empty TMPDIR is treated like an unset one.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) broken_promise("cannot make a folder for the panel files in " + pattern);
    path = name.data();
    // Opening the unnamed stream creates the file, and the end of the statement closes it.
    for (const char* m : modules) std::ofstream(path + "/" + m + ".gau");
    std::ofstream(path + "/background.bmp", std::ios::binary) << background_bmp();
    // 60 bytes keep the whole header but only two of the eight pixels it announces.
    std::ofstream(path + "/broken.bmp", std::ios::binary) << background_bmp().substr(0, 60);
    // A folder with a module's ending: the path for a module called "folder" exists but is no
    // file.
    std::filesystem::create_directory(path + "/folder.gau");
    std::filesystem::create_directory(path + "/vendor");
    std::ofstream(path + "/vendor/lights.gau");
  }
  ~folder() {
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Made at the first call and shared by every later input; removed at a normal exit, but left
// behind when the process aborts.
const folder& files() {
  static folder f;
  return f;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can have for bytes above 127.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// At least one digit must follow the word: "window01" passes, "window" and "window1a" do not. Case
// matters, so window names are lowered before the call, while gauge keys must already be in lower
// case.
bool numbered(const std::string& s, const std::string& word) {
  return s.size() > word.size() && s.compare(0, word.size(), word) == 0 &&
         std::all_of(s.begin() + word.size(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "FILE:LINE: ..." with a line of the text, or "FILE: ..." for the whole file.
void check_layout_refusal(const std::string& message, const std::string& file, std::size_t lines) {
  // Only what follows the path is judged as a message, so the folder's own name has no part in it.
  check_refusal(message.substr(file.size()));
  PROMISE(message.compare(0, file.size() + 1, file + ":") == 0, "a refusal names the file: " + message);
  std::size_t at = file.size() + 1, end = at;
  while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) ++end;
  // No digits after the colon means that the refusal concerns the whole file.
  if (end == at) return;
  long line = std::atol(message.substr(at, end - at).c_str());
  PROMISE(line >= 1 && std::size_t(line) <= lines, "a refusal names a line of the file: " + message);
}

// "FILE:LINE: ..." with a line of the file.
void check_warning(const layout_warning& w, const std::string& file, std::size_t lines) {
  check_refusal(w.problem.substr(file.size()));
  PROMISE(w.problem.compare(0, file.size() + 1, file + ":") == 0, "a warning names the file: " + w.problem);
  // A warning must have a line: without digits atol gives 0, which fails the next check.
  long line = std::atol(w.problem.c_str() + file.size() + 1);
  PROMISE(line >= 1 && std::size_t(line) <= lines, "a warning names a line of the file: " + w.problem);
}

// The module file a name resolves to in the one gauge folder, by the reader's rules.
std::string module_file(const std::string& dir, std::string name) {
  // A module may be named with either slash: "vendor\lights" becomes DIR/vendor/lights.gau.
  std::replace(name.begin(), name.end(), '\\', '/');
  return dir + "/" + name + ".gau";
}

void check_window(const window_layout& w, const std::string& dir, const std::string& file, std::size_t lines) {
  PROMISE(numbered(lower(w.name), "window"), "a window section is [WindowNN]");
  PROMISE(w.line >= 1 && std::size_t(w.line) <= lines, "a window's line is one of the file's");
  PROMISE(w.width >= 0 && w.width <= 8192 && w.height >= 0 && w.height <= 8192, "a window's size is usable or to come");
  PROMISE(!w.size_from_gauges() || w.background_file.empty(), "a window with a bitmap has a size");
  PROMISE(w.background_file.empty() || is_file(w.background_file), "the background is a file");
  // Without a colour, exactly one of the two holds: no bitmap file, or a background with pixels.
  // With a colour, either state is accepted.
  PROMISE(w.background_file.empty() != (w.background.width() > 0) || w.background_color,
          "a background has pixels if it has a bitmap, or a colour");
  for (const layout_warning& warning : w.warnings) check_warning(warning, file, lines);
  for (const placement& g : w.gauges) {
    PROMISE(numbered(g.key, "gauge"), "a gauge key is gaugeNN, in lower case");
    // Strictly greater, since the window's own line holds its section header.
    PROMISE(g.line > w.line && std::size_t(g.line) <= lines, "a gauge's line is in its window");
    for (const placement& other : w.gauges) PROMISE(&other == &g || other.key != g.key, "each key once");
    // For a gauge left out, only its key, line and reason are checked; its position, size and
    // names are not relied on.
    if (!g.left_out.empty()) {
      PROMISE(g.file.empty(), "a gauge left out has no module file");
      check_refusal(g.left_out);
      continue;
    }
    PROMISE(std::abs(g.x) <= 1000000 && std::abs(g.y) <= 1000000, "a gauge's corner is within bounds");
    PROMISE(g.width >= 0 && g.width <= 8192 && g.height >= 0 && g.height <= 8192, "a gauge's size is usable");
    PROMISE(!g.gauge.empty() && !g.module.empty(), "a gauge and its module are named");
    // The comparison alone would also accept a module name with ".." in it; lies_inside is what
    // holds the file to the folder.
    PROMISE(g.file == module_file(dir, g.module) && is_file(g.file) && lies_inside(g.file, dir),
            "a module resolves to NAME.gau in a gauge folder: " + g.file);
  }
}

}  // namespace

void fuzz_panel_config(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = files().path;
  const std::string file = dir + "/panel.cfg", text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 1;  // as the reader counts them: CR LF, LF or CR ends a line
  // A CR counts only if no LF follows, so CR LF is counted once, at its LF: "a\r\nb\rc" has three
  // lines.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  panel_layout layout;
  try {
    layout = parse_layout(text, file, {dir}, 1252);
  } catch (const host_error& e) {
    check_layout_refusal(e.what(), file, lines);
    return;
  }
  PROMISE(!layout.windows.empty(), "a configuration has a window");
  std::vector<window_layout> windows;
  for (const config_section& s : layout.windows) {
    for (const config_section& other : layout.windows)
      PROMISE(&other == &s || lower(other.name) != lower(s.name), "each window once");
    // This is outside the try: once the configuration is accepted, an error from reading a window
    // leaves this function instead of passing as a refusal.
    windows.push_back(layout.window(s.name));
    check_window(windows.back(), dir, file, lines);
  }
  const std::string printed = print_layout(windows);
  panel_layout again;
  try {
    // The file name and gauge folder are the same as before, because same_windows compares the
    // resolved paths. The text begins with the UTF-8 mark, so the code page is not passed again.
    again = parse_layout(printed, file, {dir});
  } catch (const host_error& e) {
    broken_promise(std::string("the printed configuration reads back, but: ") + e.what() + "\n" + printed);
  }
  std::vector<window_layout> read_again;
  for (const config_section& s : again.windows) read_again.push_back(again.window(s.name));
  PROMISE(same_windows(windows, read_again), "the printed configuration reads back the same:\n" + printed);
}
