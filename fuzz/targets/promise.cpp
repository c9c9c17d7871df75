/*
 * Checks shared by the fuzz targets: the form of a refusal's text, and whether one byte sequence
 * lies inside another.
 */
#include "promise.h"

#include <cstring>

#include "util/text.h"

constexpr std::size_t longest_refusal = 1024;

void check_refusal(const std::string& message) {
  PROMISE(!message.empty(), "a refusal says what is wrong");
  PROMISE(message.size() <= longest_refusal, "a refusal is a line, not a page: " + message.substr(0, 200));
  // Unsigned, so that UTF-8 bytes from 0x80 up pass the lower bound instead of comparing as
  // negative.
  for (unsigned char c : message)
    PROMISE(c >= 0x20 && c != 0x7F, "a refusal is one line of plain text: " + message.substr(0, 200));
  PROMISE(panelhost::clean_utf8(message), "a refusal is UTF-8 text");
}

bool occurs_in(const std::vector<std::uint8_t>& whole, const std::vector<std::uint8_t>& part) {
  return part.empty() || memmem(whole.data(), whole.size(), part.data(), part.size()) != nullptr;
}
