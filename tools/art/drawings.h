// The drawings the art program makes: one routine per gauge, each drawing that gauge's bitmaps
// into its directory under `gauges` (the source tree's gauges/).
#pragma once

#include <string>

namespace art {

void draw_boostdial(const std::string& gauges);
void draw_tachread(const std::string& gauges);
void draw_levrack(const std::string& gauges);
void draw_litesw(const std::string& gauges);
void draw_lampbtn(const std::string& gauges);
void draw_hdgread(const std::string& gauges);

// A bitmap of the given size with every pixel pure black (palette entry 0).
void save_transparent(const std::string& path, int width, int height);

}  // namespace art
