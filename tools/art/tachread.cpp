#include "gauges.h"
namespace art { void draw_tachread(const std::string&) {} }
