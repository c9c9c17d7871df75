// Scenarios: a timeline of token variable changes, mouse actions, hovering and pictures, run
// against a panel window tick by tick (docs/scenario.md describes the file).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "panel/panel.h"

namespace panelhost {

// A point in window units, or in a gauge's own pixels when `gauge` names one.
struct scenario_point {
  std::string gauge;
  PIXPOINT p{};
};

struct scenario_line {
  enum kind_t { set, ramp, press, move, release, click, drag, hover, frame, frames, end };
  kind_t kind = set;
  int line = 0, tick = 0;
  std::vector<std::pair<UINT32, double>> vars;  // set, ramp
  int over = 0;                                 // ramp, drag: ticks; frames: every (0: off)
  bool has_point = false;                       // release names one or not
  scenario_point from, to;                      // mouse points; `to` ends a drag
  std::string name;                             // frame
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

struct sent_event {
  int tick;
  std::string gauge;
  UINT32 event, value;
};

struct hover_report {
  int tick;
  std::string gauge;  // empty: no gauge at the point
  PIXPOINT point{};   // in the gauge's pixels
  SINT32 cursor = CURSOR_NONE;
  UINT32 help_id = 0;
};

struct scenario_result {
  std::vector<sent_event> events;  // every key event the gauges sent, in order
  std::vector<hover_report> hovers;
  std::vector<std::string> files;  // pictures and the log written
};

struct scenario_options {
  std::string output;               // folder for pictures and events.log; empty: none written
  int scale = 1;                    // picture pixels per window unit
  bool pointer = false;             // draw the mouse pointer into the animation frames
  std::FILE* transcript = nullptr;  // what happens, line by line; nullptr: quiet
};

// Runs ticks 0 to the scenario's last tick on the panel. Errors name the scenario's line.
scenario_result run_scenario(panel& p, const scenario& s, const scenario_options& options);

}  // namespace panelhost
