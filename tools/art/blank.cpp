// The wholly transparent backgrounds, and the heading readout's, which is drawn opaque: all of
// them every pixel palette entry 0, pure black.
#include <string>

#include "bitmap.h"
#include "drawings.h"
#include "hdgread/hdgread.h"

namespace art {

void save_transparent(const std::string& path, int width, int height) {
  indexed_image image;
  image.width = width, image.height = height;
  image.index.assign(size_t(width) * height, 0);
  write_bmp(path, image);
}

void draw_hdgread(const std::string& gauges) {
  save_transparent(gauges + "/hdgread/background.bmp", READOUT_WIDTH, READOUT_HEIGHT);
}

}  // namespace art
