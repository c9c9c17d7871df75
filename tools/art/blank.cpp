#include "gauges.h"
namespace art { void draw_hdgread(const std::string&) {} void save_transparent(const std::string&, int, int) {} }
