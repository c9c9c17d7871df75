/*
 * Converts, checks and compares text held as UTF-8 bytes. One decoder, utf8_code_point, serves
 * both printable and clean_utf8, which step through a string by the length it returns and take 0
 * for a bad byte. On Windows, paths go through UTF-16 by widen and narrow; elsewhere their bytes
 * are used as they are. No function keeps state between calls.
 */
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace panelhost {

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// `i` must lie within `s`. Only the length tells failure from success, since a NUL byte gives {0,
// 1} and a bad sequence {0, 0}. For E2 82 AC, `cp` goes from 2 to 0x82 to 0x20AC, and the length
// is 3.
std::pair<std::uint32_t, size_t> utf8_code_point(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c, 1};
  size_t n;  // the bytes that follow the first
  std::uint32_t cp, least;
  // C0 and C1 could only begin too long a form, and F5 and above only values beyond U+10FFFF, so
  // the ranges leave them out.
  if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F, least = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F, least = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07, least = 0x10000;
  else return {0, 0};
  if (s.size() - i <= n) return {0, 0};
  for (size_t k = 1; k <= n; ++k) {
    unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return {0, 0};
    cp = cp << 6 | (t & 0x3F);
  }
  // `least` is the smallest code point that needs this many bytes: E0 80 80 decodes to 0, below
  // 0x800, and is refused.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, n + 1};
}

namespace {

// The length of the UTF-8 sequence at s[i]: 0 where the bytes are not one.
size_t utf8_sequence(std::string_view s, size_t i) { return utf8_code_point(s, i).second; }

}  // namespace

std::string printable(const std::string& text, size_t max) {
  std::string out;
  for (size_t i = 0, n; i < text.size(); i += n) {
    // Tested before a whole character or escape is added, so the text may pass `max` by up to
    // three bytes before the dots.
    if (out.size() >= max) return out + "...";
    unsigned char c = static_cast<unsigned char>(text[i]);
    n = utf8_sequence(text, i);
    if (c < 0x20 || c == 0x7F || n == 0) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      // Only the one bad byte is escaped and decoding resumes at the next: E2 41 comes out as
      // \xE2A.
      out += escaped, n = 1;
    } else {
      out.append(text, i, n);
    }
  }
  return out;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a plain char above 0x7F may be.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t at = s.find(sep, start);
    // With no separator left `at` is npos, and substr cuts the huge length to what remains; empty
    // text thus gives one empty part.
    parts.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::string join(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : between) + p;
  return out;
}

std::string file_stem(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // Searched in the name alone, so a dot in a folder's name does not count; a.tar.gz gives a.tar.
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Appended to, not built with +, on which GCC 12 warns wrongly.
std::string by_ordinal(std::uint32_t ordinal) {
  std::string text = "#";
  text += std::to_string(ordinal);
  return text;
}

#ifdef _WIN32
std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call measures and the second fills. Empty text has returned already, as the Windows
  // call fails on a length of 0.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::filesystem::path file_path(const std::string& utf8) { return std::filesystem::path(widen(utf8)); }
std::string path_text(const std::filesystem::path& path) { return narrow(path.wstring()); }
#else
std::filesystem::path file_path(const std::string& utf8) { return std::filesystem::path(utf8); }
std::string path_text(const std::filesystem::path& path) { return path.string(); }
#endif

bool clean_utf8(std::string_view s) {
  for (size_t i = 0, n; i < s.size(); i += n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F || !(n = utf8_sequence(s, i))) return false;
  }
  return true;
}

std::string nearest_name(const std::string& word, const std::vector<std::string>& names) {
  // The optimal string alignment distance, row by row.
  auto distance = [](const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i bytes of `a` and the first j of `b`.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
      for (size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
        // A swap of neighbours costs one step: for "ab" and "ba", d[2][2] is d[0][0] + 1 = 1
        // instead of 2.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    return d[a.size()][b.size()];
  };
  std::string best;
  // Starting at 3 admits distances 1 and 2 only; the strict comparison below keeps the first of
  // equals, and n > 0 passes over the word itself.
  size_t least = 3;
  if (word.size() > 64) return best;
  for (const std::string& name : names)
    if (size_t n = distance(word, name); n > 0 && n < least) least = n, best = name;
  return best;
}

std::string take_utf8(std::string_view& text, const std::string& file) {
  if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
    return file + ": is UTF-16 text; expected UTF-8";
  // Moves the caller's view past the mark; its bytes stay where they are.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return "";
}

}  // namespace panelhost
