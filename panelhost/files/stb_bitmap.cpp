/*
 * Compiles stb_image into this file alone, with internal linkage and BMP support only, and copies
 * its result into an stb_rgb.
 */
#include "files/stb_bitmap.h"

#include <memory>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace panelhost {

stb_rgb stb_decode_bmp(std::span<const std::uint8_t> file) {
  stb_rgb out;
  int channels = 0;
  // The final 3 asks for red, green and blue whatever the file's depth.
  std::unique_ptr<stbi_uc, void (*)(void*)> data(
      stbi_load_from_memory(file.data(), int(file.size()), &out.width, &out.height, &channels, 3), stbi_image_free);
  if (!data) {
    out.error = stbi_failure_reason();
    return out;
  }
  // Copied because `data` frees the decoder's buffer on return.
  out.pixels.assign(data.get(), data.get() + size_t(out.width) * out.height * 3);
  return out;
}

}  // namespace panelhost
