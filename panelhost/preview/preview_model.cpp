// Reading and running the preview engine model.
#include "preview/preview_model.h"

#include "util/errors.h"
#include "util/file_io.h"
#include "util/text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace panelhost {
namespace {

using constant = double preview_model::*;
using binding = UINT32 preview_engine::*;

// Every key of the file, each in its section, each required.
const std::pair<const char*, constant> constants[] = {
    {"manifold_scale", &preview_model::manifold_scale},
    {"ambient_pressure", &preview_model::ambient_pressure},
    {"throttle_leak", &preview_model::throttle_leak},
    {"throttle_area", &preview_model::throttle_area},
    {"pumping", &preview_model::pumping},
    {"idle_speed", &preview_model::idle_speed},
    {"full_throttle_speed", &preview_model::full_throttle_speed},
    {"governor_low", &preview_model::governor_low},
    {"governor_high", &preview_model::governor_high},
    {"mixture_cutoff", &preview_model::mixture_cutoff},
    {"lean_loss", &preview_model::lean_loss},
    {"speed_lag", &preview_model::speed_lag},
    {"manifold_lag", &preview_model::manifold_lag},
    {"heading_drift", &preview_model::heading_drift},
    {"heading_step", &preview_model::heading_step},
};
// Members are reached by pointer so that one table serves both key_line, which stores through it,
// and end_engine, which looks for absent names; a key added here becomes required too.
const std::pair<const char*, binding> engine_keys[] = {
    {"throttle", &preview_engine::throttle},
    {"propeller", &preview_engine::propeller},
    {"mixture", &preview_engine::mixture},
    {"manifold_pressure", &preview_engine::manifold_pressure},
    {"engine_speed", &preview_engine::engine_speed},
};

// A lever's fraction of its travel; a value that is not a number counts as the bottom.
double lever(const variables& vars, UINT32 id) {
  // 16384 is full travel: 8192 gives 0.5, and a negative value ends at 0.
  double v = vars.get(id) / 16384.0;
  // The NaN test comes first because clamp would hand a NaN back unchanged.
  return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
}

// Moves `value` toward `target` as a first-order lag of time constant `lag` does in `seconds`.
double follow(double value, double target, double lag, double seconds) {
  // An infinity or NaN would otherwise feed itself into every later step.
  if (!std::isfinite(value)) return target;
  // The exponential makes the result independent of the frame rate while the target holds: two
  // steps of half the time land where one whole step does, and no step overshoots. With seconds
  // equal to lag about 63% of the gap closes. The lag must be above 0, as check_whole demands.
  return value + (target - value) * (1 - std::exp(-seconds / lag));
}

}  // namespace

// The model keeps no running state: the last speed, pressure and heading are read back from the
// variables, so a value written there from outside is where the next step starts.
void preview_model::step(variables& vars, double seconds) const {
  for (const preview_engine& e : engines) {
    double t = lever(vars, e.throttle), p = lever(vars, e.propeller), m = lever(vars, e.mixture);
    // The loss grows with the square of the leaning: with lean_loss 0.2, a mixture of 0.5 leaves 1
    // - 0.2 * 0.25 = 0.95 of the power.
    double power = m < mixture_cutoff ? 0 : 1 - lean_loss * (1 - m) * (1 - m);
    double governed = governor_low + (governor_high - governor_low) * p;
    double available = idle_speed + (full_throttle_speed - idle_speed) * t;
    // The lower of the two limits rules, so at small throttle the propeller lever changes nothing
    // until its governed speed falls below what the throttle can give.
    double speed = follow(vars.get(e.engine_speed), power * std::min(governed, available), speed_lag, seconds);
    double air = throttle_leak + throttle_area * t * t;
    // Pressure equals ambient at standstill and falls as speed rises: ambient 30, air 0.5, pumping
    // 1 and speed 1000 give 30 * 0.5 / 1.5 = 10. A negative speed counts as 0, since it would
    // shrink the divisor.
    double manifold_target = ambient_pressure * air / (air + pumping * std::max(speed, 0.0) / 1000);
    // The variable holds the pressure times manifold_scale, so it is divided out for the lag and
    // multiplied back when stored.
    double manifold = follow(vars.get(e.manifold_pressure) / manifold_scale, manifold_target, manifold_lag, seconds);
    vars.set(e.engine_speed, speed);
    vars.set(e.manifold_pressure, manifold * manifold_scale);
  }
  turn(vars, heading_drift * seconds);
}

void preview_model::turn(variables& vars, double degrees) const {
  // 0 stands for no heading variable; variable_of accepts none below 1.
  if (!heading) return;
  double h = std::fmod(vars.get(heading) + degrees, 360.0);
  // fmod keeps the sign of its first operand: 10 turned by -30 gives -20, stored as 340.
  vars.set(heading, h < 0 ? h + 360 : h);
}

void preview_model::set_start(variables& vars) const {
  for (auto [id, value] : start) vars.set(id, value);
}

namespace {

// The file read line by line: its sections, its keys, each checked where it is read.
struct preview_reader {
  const std::string& path;
  preview_model& m;
  std::vector<std::string> seen;  // "section.key" given so far, for the current engine too
  std::string section;
  // Raised before each line is handled, blank ones included, so fail names the line being read.
  int number = 0;

  [[noreturn]] void fail(const std::string& what) const {
    throw host_error(path + ":" + std::to_string(number) + ": " + printable(what));
  }
  bool given(const std::string& id) const { return std::find(seen.begin(), seen.end(), id) != seen.end(); }

  double value_of(const std::string& key, const std::string& text) const {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // strtod stops quietly at trailing text and accepts "inf" and "nan", hence the tests of end
    // and of finiteness; errno, cleared above because strtod never resets it, reports a number out
    // of range.
    if (text.empty() || *end || errno || !std::isfinite(v)) fail(key + ": expected a number, got \"" + text + "\"");
    return v;
  }
  UINT32 variable_of(const std::string& key, const std::string& text) const {
    double v = value_of(key, text);
    // The range is tested before the conversion, which is undefined for a double that does not
    // fit; 1e3 passes as 1000, 1.5 does not.
    if (v < 1 || v > 0x7FFFFFFF || v != std::floor(v)) fail(key + ": expected a token variable number, got \"" + text + "\"");
    return UINT32(v);
  }

  // An [engine] section is whole once the next section begins or the file ends.
  void end_engine() {
    if (section != "engine") return;
    for (auto& [key, field] : engine_keys)
      if (!given("engine." + std::string(key))) fail(std::string("[engine] above has no ") + key + " =");
    // Forgotten so that the next engine may give the same keys; those of [model] stay, so a repeat
    // is caught even across two [model] sections.
    std::erase_if(seen, [](const std::string& s) { return s.rfind("engine.", 0) == 0; });
  }

  void section_line(const std::string& line) {
    if (line.back() != ']') fail("expected [SECTION], got \"" + line + "\"");
    // Must run before `section` changes, as it tests the section being left.
    end_engine();
    section = trim(line.substr(1, line.size() - 2));
    if (section == "engine") m.engines.push_back({});
    else if (section != "model" && section != "start")
      fail("unknown section [" + section + "]: expected [model], [engine] or [start]");
  }

  void key_line(const std::string& line) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) fail("expected KEY = VALUE, got \"" + line + "\"");
    std::string key = trim(line.substr(0, eq)), text = trim(line.substr(eq + 1));
    if (section.empty()) fail("\"" + key + "\" comes before any section");
    if (section == "start") {
      // Here the key is itself a variable number, and repeats are not refused: set_start applies
      // them in file order.
      m.start.push_back({variable_of("start variable", key), value_of(key, text)});
      return;
    }
    std::string id = section + "." + key;
    if (given(id)) fail(key + " is given twice in [" + section + "]");
    seen.push_back(id);
    bool known = false;
    if (section == "engine") {
      for (auto& [name, field] : engine_keys)
        if (key == name) m.engines.back().*field = variable_of(key, text), known = true;
    } else if (key == "heading") {
      m.heading = variable_of(key, text), known = true;
    } else {
      for (auto& [name, field] : constants)
        if (key == name) m.*field = value_of(key, text), known = true;
    }
    if (!known) fail("unknown key \"" + key + "\" in [" + section + "]");
  }

  // What the whole file must have given.
  void check_whole() const {
    // Thrown without fail, since something absent has no line to name.
    for (auto& [name, field] : constants)
      if (!given("model." + std::string(name))) throw host_error(path + ": [model] has no " + name + " =");
    if (!given("model.heading")) throw host_error(path + ": [model] has no heading =");
    // follow divides by both lags.
    for (double lag : {m.speed_lag, m.manifold_lag})
      if (lag <= 0) throw host_error(path + ": speed_lag and manifold_lag must be above 0");
    if (m.manifold_scale <= 0) throw host_error(path + ": manifold_scale must be above 0");
  }
};

}  // namespace

preview_model read_preview_model(const std::string& path) {
  std::string all = read_file(path);
  std::string_view text = all;
  if (std::string refused = take_utf8(text, path); !refused.empty()) throw host_error(refused);
  std::istringstream in{std::string(text)};
  preview_model m;
  m.file = path;
  preview_reader r{path, m};
  for (std::string raw; std::getline(in, raw);) {
    ++r.number;
    // Cut before trimming, so a value cannot contain # or ;.
    if (size_t hash = raw.find_first_of("#;"); hash != std::string::npos) raw.erase(hash);
    std::string line = trim(raw);
    if (line.empty()) continue;
    if (line.front() == '[') r.section_line(line);
    else r.key_line(line);
  }
  // The last engine has no following header to trigger its check.
  r.end_engine();
  r.check_whole();
  return m;
}

}  // namespace panelhost
