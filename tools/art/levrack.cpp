#include "gauges.h"
namespace art { void draw_levrack(const std::string&) {} }
