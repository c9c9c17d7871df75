#include "install/config_edit.h"

#include <algorithm>

#include "util/errors.h"
#include "util/text.h"

namespace panelhost {

config_text::config_text(std::string bytes) : bytes_(std::move(bytes)) {
  // Lines as the configuration reader counts them: each ends in CR LF, LF or CR.
  size_t start = 0;
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (bytes_[i] != '\r' && bytes_[i] != '\n') continue;
    size_t end = i;
    if (bytes_[i] == '\r' && i + 1 < bytes_.size() && bytes_[i + 1] == '\n') ++i;
    lines_.push_back({start, end, i + 1});
    if (line_end_.empty()) line_end_ = bytes_.substr(end, i + 1 - end);
    start = i + 1;
  }
  if (start < bytes_.size()) lines_.push_back({start, bytes_.size(), bytes_.size()});
  if (line_end_.empty()) line_end_ = "\r\n";
}

std::string config_text::line(int number) const {
  const span& s = lines_.at(size_t(number - 1));
  return bytes_.substr(s.start, s.end - s.start);
}

bool config_text::ends_with_line_end() const { return lines_.empty() || lines_.back().next > lines_.back().end; }

std::vector<config_text::block> config_text::marked(const std::string& file) const {
  std::vector<block> blocks;
  int open = 0;
  for (int n = 1; n <= lines(); ++n) {
    std::string l = trim(line(n));
    if (l == marker_begin) {
      if (open) throw host_error(file + ":" + std::to_string(n) + ": \"" + marker_begin + "\" again, with no \"" +
                                 marker_end + "\" since line " + std::to_string(open));
      open = n;
    } else if (l == marker_end && open) {
      blocks.push_back({open, n}), open = 0;
    }
  }
  if (open) throw host_error(file + ":" + std::to_string(open) + ": \"" + marker_begin + "\" with no \"" + marker_end + "\" after it");
  return blocks;
}

std::string edited(const config_text& text, const line_edits& edits) {
  const std::string& bytes = text.bytes();
  const auto& lines = text.lines_;
  const std::string& eol = text.line_end();
  auto start_of = [&](int line) { return line <= text.lines() ? lines[size_t(line - 1)].start : bytes.size(); };
  std::string out;
  size_t copied = 0;  // the bytes before this are in `out`
  for (const line_edit& e : edits.edits) {
    size_t from = start_of(e.at), to = start_of(e.at + e.removed);
    const bool at_open_end = e.at + e.removed > text.lines() && !text.ends_with_line_end();
    // At an end with no line end: what is taken out takes the line end before it, and what is put
    // in comes after one and has none itself.
    if (at_open_end && e.removed && e.at > 1) from = lines[size_t(e.at - 2)].end;
    out.append(bytes, copied, from - copied);
    std::string added;
    for (const std::string& l : e.added) added += l + eol;
    if (at_open_end && !e.added.empty()) {
      added.resize(added.size() - eol.size());
      if (!e.removed || e.at > 1) added.insert(0, eol);
    }
    out += added;
    copied = to;
  }
  out.append(bytes, copied, std::string::npos);
  return out;
}

std::string unified_diff(const config_text& text, const line_edits& edits, const std::string& name,
                         const std::function<std::string(const std::string&)>& show) {
  // The edit script: each line of before and after, kept (' '), taken out ('-') or put in ('+').
  struct step {
    char kind;
    std::string text;
    int old_line, new_line;  // 1-based, where the line is (or would be)
  };
  std::vector<step> script;
  int old_line = 1, new_line = 1;
  auto keep_to = [&](int line) {
    for (; old_line < line; ++old_line, ++new_line) script.push_back({' ', text.line(old_line), old_line, new_line});
  };
  for (const line_edit& e : edits.edits) {
    keep_to(e.at);
    for (int k = 0; k < e.removed; ++k, ++old_line) script.push_back({'-', text.line(old_line), old_line, new_line});
    for (const std::string& l : e.added) script.push_back({'+', l, old_line, new_line++});
  }
  keep_to(text.lines() + 1);
  std::string out = "--- a/" + name + "\n+++ b/" + name + "\n";
  const size_t context = 3;
  for (size_t i = 0, shown = 0; i < script.size();) {
    if (script[i].kind == ' ') {
      ++i;
      continue;
    }
    // A hunk: from `context` kept lines before this change to `context` after the last change
    // that lies within twice that of the one before it.
    size_t first = std::max(shown, i >= context ? i - context : 0), last = i;
    for (size_t j = i; j < script.size() && j <= last + 2 * context; ++j)
      if (script[j].kind != ' ') last = j;
    size_t end = std::min(script.size(), last + context + 1);
    int old_count = 0, new_count = 0;
    for (size_t j = first; j < end; ++j) old_count += script[j].kind != '+', new_count += script[j].kind != '-';
    int old_start = script[first].old_line - (old_count == 0), new_start = script[first].new_line - (new_count == 0);
    out += "@@ -" + std::to_string(old_start) + "," + std::to_string(old_count) + " +" + std::to_string(new_start) +
           "," + std::to_string(new_count) + " @@\n";
    for (size_t j = first; j < end; ++j) out += script[j].kind + show(script[j].text) + "\n";
    i = shown = end;
  }
  return out;
}

}  // namespace panelhost
