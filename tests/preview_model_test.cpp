// The preview engine model: its file read and checked, and its equations (the ones
// panels/twin/preview-model.ini gives) at steady state and through the lags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "preview/preview_model.h"
#include "util/errors.h"

using namespace panelhost;

namespace {

const std::string sample = std::string(SOURCE_DIR) + "/panels/twin/preview-model.ini";

// Parsed afresh for each test. The tests keep a reference to engines[0] inside the returned model,
// so the model has to stay in a named local for as long as that reference is used.
preview_model sample_model() { return read_preview_model(sample); }

struct levers {
  double t, p, m;  // fractions of the lever range
};

// Scales fractions to the lever variables' full travel of 16384, so 0.5 is stored as 8192.
void set_levers(variables& v, const preview_engine& e, levers l) {
  v.set(e.throttle, l.t * 16384), v.set(e.propeller, l.p * 16384), v.set(e.mixture, l.m * 16384);
}

}  // namespace

TEST(preview_model, sample_file_names_the_left_engine_and_every_constant) {
  preview_model m = sample_model();
  // An ASSERT, because the next line indexes engines[0] and must not run on an empty list.
  ASSERT_EQ(m.engines.size(), 1u);
  const preview_engine& e = m.engines[0];
  EXPECT_EQ(e.throttle, 128u);
  EXPECT_EQ(e.propeller, 129u);
  EXPECT_EQ(e.mixture, 130u);
  EXPECT_EQ(e.manifold_pressure, 187u);
  EXPECT_EQ(e.engine_speed, 429u);
  EXPECT_EQ(m.heading, 81u);
  EXPECT_EQ(m.manifold_scale, 1040);
  EXPECT_GT(m.speed_lag, 0);
  EXPECT_FALSE(m.start.empty());
}

TEST(preview_model, settles_on_the_targets_of_its_equations) {
  preview_model m = sample_model();
  const preview_engine& e = m.engines[0];
  for (levers l : {levers{0, 1, 1}, levers{1, 1, 1}, levers{1, 0, 1}, levers{0.5, 0.5, 0.7}, levers{1, 1, 0.3},
                   levers{1, 1, 0.04}}) {
    variables v;
    set_levers(v, e, l);
    // 2160 steps, enough for what is left of the lag to fall within the 1e-6 tolerance below.
    for (int i = 0; i < 18 * 120; ++i) m.step(v, 1 / updates_per_second);
    // Below the cutoff the engine gives nothing; above it the loss grows with the square of the
    // leaning, so mixture 0.7 costs 0.09 of lean_loss.
    double power = l.m < m.mixture_cutoff ? 0 : 1 - m.lean_loss * (1 - l.m) * (1 - l.m);
    // The lower of two limits wins: the governed speed set by the propeller lever and the speed
    // the throttle can reach. Power scales the result.
    double speed = power * std::min(m.governor_low + (m.governor_high - m.governor_low) * l.p,
                                    m.idle_speed + (m.full_throttle_speed - m.idle_speed) * l.t);
    // Airflow grows with the square of the throttle, so half throttle adds a quarter of
    // throttle_area. At zero speed the pumping term below vanishes and the manifold reads ambient
    // pressure.
    double air = m.throttle_leak + m.throttle_area * l.t * l.t;
    double manifold = m.ambient_pressure * air / (air + m.pumping * speed / 1000);
    SCOPED_TRACE("t " + std::to_string(l.t) + " p " + std::to_string(l.p) + " m " + std::to_string(l.m));
    EXPECT_NEAR(v.get(e.engine_speed), speed, 1e-6);
    EXPECT_NEAR(v.get(e.manifold_pressure), manifold * m.manifold_scale, 1e-6);
  }
}

TEST(preview_model, speed_follows_a_first_order_lag_from_the_value_it_finds) {
  preview_model m = sample_model();
  const preview_engine& e = m.engines[0];
  variables v;
  set_levers(v, e, {1, 1, 1});
  v.set(e.engine_speed, 1000);  // a value typed in: the lag starts from it
  // With all levers full, power is 1 and the governor is the lower limit, so the target is
  // governor_high itself.
  double target = m.governor_high;
  // Rounded to whole steps, which is why the expected value uses steps / updates_per_second and
  // not exactly one time constant.
  int steps = int(std::lround(m.speed_lag * updates_per_second));  // one time constant
  for (int i = 0; i < steps; ++i) m.step(v, 1 / updates_per_second);
  // The closed form of the lag. The tight tolerance demands exponential decay per step: a plain
  // Euler step, at 18 steps per time constant, would leave 0.357 of the gap instead of 0.368.
  double expected = target + (1000 - target) * std::exp(-steps / updates_per_second / m.speed_lag);
  EXPECT_NEAR(v.get(e.engine_speed), expected, 1e-6);
}

TEST(preview_model, lever_values_outside_their_range_count_as_its_ends) {
  preview_model m = sample_model();
  const preview_engine& e = m.engines[0];
  variables a, b;
  set_levers(a, e, {1, 1, 1});
  a.set(e.throttle, 99999), a.set(e.mixture, NAN);
  set_levers(b, e, {1, 1, 0});
  for (int i = 0; i < 100; ++i) m.step(a, 1 / updates_per_second), m.step(b, 1 / updates_per_second);
  EXPECT_TRUE(std::isfinite(a.get(e.engine_speed)));
  EXPECT_EQ(a.get(e.engine_speed), b.get(e.engine_speed));  // NaN mixture: bounded like 0, the engine stopped
  EXPECT_EQ(b.get(e.engine_speed) < 1, true);
}

TEST(preview_model, heading_drifts_turns_and_wraps) {
  preview_model m = sample_model();
  variables v;
  v.set(m.heading, 359.9);
  for (int i = 0; i < 18; ++i) m.step(v, 1 / updates_per_second);
  EXPECT_NEAR(v.get(m.heading), std::fmod(359.9 + m.heading_drift, 360), 1e-9);
  v.set(m.heading, 1);
  m.turn(v, -m.heading_step * 2);
  // Turning left from 1 passes below zero and gains 360, hence 361. This holds only while two
  // heading steps exceed 1 degree.
  EXPECT_NEAR(v.get(m.heading), 361 - m.heading_step * 2, 1e-9);
}

// The message is matched as a substring, so an entry may give just the line number and text
// without the file name.
struct bad_file {
  const char* name;
  const char* text;
  const char* message;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// bad_file.
void PrintTo(const bad_file& f, std::ostream* os) { *os << f.name; }

class preview_model_errors : public testing::TestWithParam<bad_file> {};

TEST_P(preview_model_errors, name_the_file_and_line) {
  std::ifstream in(sample);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Named after the parameter, so cases running at the same time do not overwrite each other's
  // file.
  std::string path = std::string("preview_model_") + GetParam().name + ".ini";
  {
    // The inner scope closes the stream, flushing the text to disk before the reader opens it.
    std::ofstream out(path, std::ios::binary);
    out << GetParam().text;
  }
  try {
    read_preview_model(path);
    // Records a failure without leaving the test, so the file is still removed below.
    ADD_FAILURE() << "accepted";
  } catch (const host_error& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    table, preview_model_errors,
    testing::Values(bad_file{"not_a_number", "[model]\nspeed_lag = fast\n", "preview_model_not_a_number.ini:2: speed_lag: expected a number"},
                    bad_file{"unknown_key", "[model]\nwarp = 9\n", ":2: unknown key \"warp\" in [model]"},
                    bad_file{"twice", "[model]\nidle_speed = 700\nidle_speed = 800\n", ":3: idle_speed is given twice"},
                    bad_file{"unknown_section", "[flight]\n", ":1: unknown section [flight]"},
                    bad_file{"before_any_section", "idle_speed = 700\n", ":1: \"idle_speed\" comes before any section"},
                    bad_file{"engine_incomplete", "[engine]\nthrottle = 128\n[model]\n", "[engine] above has no propeller ="},
                    bad_file{"bad_variable", "[engine]\nthrottle = -1\n", ":2: throttle: expected a token variable number"},
                    bad_file{"no_equals", "[model]\nidle_speed\n", ":2: expected KEY = VALUE"},
                    bad_file{"constant_missing", "[model]\n", "[model] has no manifold_scale ="}),
    [](const testing::TestParamInfo<bad_file>& i) { return std::string(i.param.name); });
