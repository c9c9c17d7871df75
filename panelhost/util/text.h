// Small text helpers shared by every part: numbers and names in messages, words of a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace panelhost {

std::string hex(std::uint32_t value);  // "0x1011C"
// Text from a file or a module made fit for a one-line message: control characters as \xNN, and
// cut to `max` characters.
std::string printable(const std::string& text, size_t max = 400);
std::string lower(std::string s);  // ASCII letters only, as Windows compares file names
std::string trim(const std::string& s);
bool ends_with(const std::string& s, const std::string& end);
// The parts of `s` between each `sep`, as they are (an empty part stays).
std::vector<std::string> split(const std::string& s, char sep);
std::string join(const std::vector<std::string>& parts, const char* between = ", ");
// A file's name without its folder and its last extension: "dir/levrack.gau" -> "levrack".
std::string file_stem(const std::string& path);
// An import or export by ordinal: "#12".
std::string by_ordinal(std::uint32_t ordinal);

}  // namespace panelhost
