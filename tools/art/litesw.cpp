#include "gauges.h"
namespace art { void draw_litesw(const std::string&) {} }
