// Scenarios: a timeline of token variable changes, mouse actions, hovering and pictures, run
// against a panel window tick by tick (docs/scenario.md describes the file, scenario_file.h
// reads it).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "panel/panel.h"
#include "panel/scenario_file.h"

namespace panelhost {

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
  // Called at every tick after its commands, before the gauges' round: a model that moves
  // variables (the preview engine model of --model).
  std::function<void(variables&)> before_round;
  // The animation frames into this file, each as the rectangle that changed since the frame
  // before (tools/gifframes makes a GIF of it), instead of a PNG file each; empty: PNG files.
  std::string animation;
};

// Runs ticks 0 to the scenario's last tick on the panel. Errors name the scenario's line. At
// Ctrl+C it ends between two ticks with interruption, events.log written for the ticks run.
scenario_result run_scenario(panel& p, const scenario& s, const scenario_options& options);

// The animation frames a run writes into `folder` (frame-TTTTT.png), found there: another run's
// left in a folder would mix with the next run's. Sorted; none when the folder does not exist.
std::vector<std::string> animation_frames(const std::string& folder);

}  // namespace panelhost
