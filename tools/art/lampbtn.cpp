#include "gauges.h"
namespace art { void draw_lampbtn(const std::string&) {} }
