// A scenario file: a timeline of token variable changes, mouse actions, hovering and pictures
// (docs/scenario.md), read into lines in tick order. Running one is scenario.h's.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace panelhost {

// A point in window units, or in a gauge's own pixels when `gauge` names one.
struct scenario_xy {
  std::int32_t x = 0, y = 0;
};
struct scenario_point {
  std::string gauge;
  scenario_xy p;
};

struct scenario_line {
  enum kind_t { set, ramp, press, move, release, click, drag, hover, frame, frames, end };
  kind_t kind = set;
  int line = 0, tick = 0;
  std::vector<std::pair<std::uint32_t, double>> vars;  // set, ramp
  int over = 0;             // ramp, drag: ticks; frames: every (0: off)
  bool has_point = false;   // release names one or not
  scenario_point from, to;  // mouse points; `to` ends a drag
  std::string name;         // frame
};

struct scenario {
  std::string file;
  std::vector<scenario_line> lines;  // in tick order
  int last_tick = 0;                 // the run's last tick
};

// Errors are host_error "FILE:LINE: what is wrong, and what was expected".
scenario parse_scenario(const std::string& text, const std::string& file);
scenario read_scenario(const std::string& path);
// The commands a scenario line may hold, as help lines: "  FORM   what it does".
std::string scenario_commands_help();

}  // namespace panelhost
