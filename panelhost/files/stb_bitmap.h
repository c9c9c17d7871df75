// stb_image's BMP decoder, for the depths and forms of a panel background: behind this one call,
// in a file of its own that alone reads the library (with the library's warnings kept there).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace panelhost {

struct stb_rgb {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // red, green, blue: width * height, top row first
  std::string error;                 // why the file was not decoded; "" when it was
};
stb_rgb stb_decode_bmp(std::span<const std::uint8_t> file);

}  // namespace panelhost
