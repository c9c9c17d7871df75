// The preview engine model: what makes a panel live without a scenario in `panelhost view`
// (and in `panelhost scenario --model`). Not a flight model: each engine's speed and manifold
// pressure follow targets set by its levers with first-order lags, and the heading drifts.
// Its constants are data, in a small file beside the sample panel (panels/twin/preview-model.ini,
// which gives the equations).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/variables.h"

namespace panelhost {

// The panel system's rate: gauges are updated, and the model advanced, this often.
constexpr double updates_per_second = 18;

struct preview_engine {
  // Token variables read: lever values, 0 (bottom) to 16384 (top).
  UINT32 throttle = 0, propeller = 0, mixture = 0;
  // Token variables written: manifold pressure (inches of mercury times manifold_scale) and
  // engine speed (revolutions per minute).
  UINT32 manifold_pressure = 0, engine_speed = 0;
};

struct preview_model {
  std::string file;
  std::vector<preview_engine> engines;
  double manifold_scale = 0;      // token variable units per inch of mercury
  double ambient_pressure = 0;    // inches of mercury, with the engine stopped
  double throttle_leak = 0;       // air past the closed throttle
  double throttle_area = 0;       // air through the open throttle, times its opening squared
  double pumping = 0;             // the engine's draw per 1000 revolutions per minute
  double idle_speed = 0;          // revolutions per minute with the throttle closed
  double full_throttle_speed = 0; // with the throttle open on the fine-pitch stop
  double governor_low = 0;        // speed the governor holds with the propeller lever at the bottom
  double governor_high = 0;       // ... and at the top
  double mixture_cutoff = 0;      // lever fraction below which the engine stops
  double lean_loss = 0;           // speed lost at the leanest running mixture, as a fraction
  double speed_lag = 0;           // time constants, seconds
  double manifold_lag = 0;
  UINT32 heading = 0;             // token variable: heading in degrees
  double heading_drift = 0;       // degrees per second, positive to the right
  double heading_step = 0;        // degrees per press of a turn key
  std::vector<std::pair<UINT32, double>> start;  // token variables set before the first tick

  // Advances the model by `seconds`: reads the levers and the present outputs from `vars`
  // (so a value set by hand is where the lag starts from) and writes the outputs.
  void step(variables& vars, double seconds) const;
  // Turns the heading by `degrees` (a turn key).
  void turn(variables& vars, double degrees) const;
  void set_start(variables& vars) const;
};

// Reads the model's file; errors are host_error "FILE:LINE: what is wrong".
preview_model read_preview_model(const std::string& path);

}  // namespace panelhost
