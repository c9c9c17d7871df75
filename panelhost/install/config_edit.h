// A panel configuration's bytes edited line by line: lines put in before a line, or taken out,
// every other byte kept as it was (its encoding, line ends, comments and order). What install
// puts in lies between two comment lines, marker_begin and marker_end, so that it can be found
// and taken out again, which gives back the bytes of before.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace panelhost {

inline constexpr const char* marker_begin = "; panelgauges begin";
inline constexpr const char* marker_end = "; panelgauges end";

class config_text {
 public:
  explicit config_text(std::string bytes);
  const std::string& bytes() const { return bytes_; }
  int lines() const { return int(lines_.size()); }
  std::string line(int number) const;  // 1-based, without its end
  // The file's own line end: its first line's (CR LF, LF or CR); CR LF for a file with none.
  const std::string& line_end() const { return line_end_; }
  bool ends_with_line_end() const;

  struct block {
    int begin, end;  // the marker lines, 1-based
  };
  // The marked blocks, in order; a host_error naming the line for a begin without its end.
  std::vector<block> marked(const std::string& file) const;

 private:
  struct span {
    size_t start, end, next;  // the line's text [start, end), its end [end, next)
  };
  friend std::string edited(const config_text&, const struct line_edits&);
  std::string bytes_;
  std::vector<span> lines_;
  std::string line_end_;
};

// One edit: `removed` lines taken out from line `at` on, and `added` put in their place (before
// line `at`; lines() + 1 is the end).
struct line_edit {
  int at = 1;
  int removed = 0;
  std::vector<std::string> added;  // without line ends
};
struct line_edits {
  std::vector<line_edit> edits;  // by `at`, none overlapping another
};

// The bytes with the edits made. Lines put in end in the file's line end, but at the end of a
// file that does not end in one: there they follow a line end put before them, the last with none;
// lines taken out at such an end take the line end before them too. So taking out what was put
// in gives back the bytes of before.
std::string edited(const config_text& text, const line_edits& edits);
// The edits as a unified diff of the file `name` (--- a/NAME, +++ b/NAME, three lines of context).
// Lines are shown as `show` makes them (text in a code page made UTF-8, say).
std::string unified_diff(const config_text& text, const line_edits& edits, const std::string& name,
                         const std::function<std::string(const std::string&)>& show);

}  // namespace panelhost
