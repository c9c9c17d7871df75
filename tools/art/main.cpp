// art: draws every bitmap of the six gauges from the gauges' own headers.
//   art <gauges-dir>   writes <gauges-dir>/<gauge>/<name>.bmp for all of them
// The output depends on nothing but this program: the same program writes the same bytes.
#include <cstdio>
#include <exception>
#include <string>

#include "drawings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: art <gauges-dir>\n");
    return 2;
  }
  try {
    const std::string dir = argv[1];
    art::draw_boostdial(dir);
    art::draw_tachread(dir);
    art::draw_levrack(dir);
    art::draw_litesw(dir);
    art::draw_lampbtn(dir);
    art::draw_hdgread(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "art: %s\n", e.what());
    return 1;
  }
  return 0;
}
