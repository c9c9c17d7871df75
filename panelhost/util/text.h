// Small text helpers shared by every part: numbers and names in messages, words of a line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace panelhost {

std::string hex(std::uint64_t value);  // "0x1011C"
// Text from a file or a module made fit for a one-line message: control characters and bytes
// that are not UTF-8 as \xNN, and cut to `max` bytes (never inside a character).
std::string printable(const std::string& text, size_t max = 400);
std::string lower(std::string s);  // ASCII letters only, as Windows compares file names
std::string trim(const std::string& s);
bool ends_with(const std::string& s, const std::string& end);
// The parts of `s` between each `sep`, as they are (an empty part stays).
std::vector<std::string> split(const std::string& s, char sep);
std::string join(const std::vector<std::string>& parts, const char* between = ", ");
// The name of `names` that `word` is one or two letters off (a letter missing, added or changed,
// or two side by side swapped), the nearest, the first of those as near; "" for none.
std::string nearest_name(const std::string& word, const std::vector<std::string>& names);
// A file's name without its folder and its last extension: "dir/levrack.gau" -> "levrack".
std::string file_stem(const std::string& path);
// An import or export by ordinal: "#12".
std::string by_ordinal(std::uint32_t ordinal);

// Text in panelhost is UTF-8: arguments, paths, file contents and messages. Windows' wide
// strings (UTF-16) are made from it and back only where a Windows call takes one.
#ifdef _WIN32
std::wstring widen(const std::string& utf8);   // bytes that are not UTF-8 become U+FFFD
std::string narrow(const std::wstring& wide);  // an unpaired surrogate becomes U+FFFD
#endif
// A path for the standard streams and std::filesystem, from UTF-8 (on Windows through widen()),
// and a path's UTF-8 text.
std::filesystem::path file_path(const std::string& utf8);
std::string path_text(const std::filesystem::path& path);

// The code point of the UTF-8 sequence at s[i] and its length in bytes; length 0 where the bytes
// are not one (a stray continuation byte, a sequence cut short, too long a form, a surrogate,
// beyond U+10FFFF).
std::pair<std::uint32_t, size_t> utf8_code_point(std::string_view s, size_t i);
// Whether `s` is well-formed UTF-8 with no control character but the tab.
bool clean_utf8(std::string_view s);
// A text file's bytes as the readers take them: a UTF-8 byte-order mark is dropped from `text`.
// A file in UTF-16 (which begins with its byte-order mark) is not read: the one-line refusal
// naming `file` is returned, "" otherwise.
std::string take_utf8(std::string_view& text, const std::string& file);

}  // namespace panelhost
