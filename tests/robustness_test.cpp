// Robustness of the built modules and of panelhost against every input they can meet.
//
// - Sweeps: each callback through its record's own pointer over the whole double domain (every
//   special value, every power of two of both signs down to the smallest subnormal, each range's
//   boundaries with their neighbouring doubles, and a million random bit patterns from a fixed
//   seed), and each of levrack's six mouse functions over the 32-bit row range (its boundaries,
//   every power of two, the rows where a 32-bit product would overflow, and a random sample) at
//   image heights from the most negative to the largest. For each input: no write outside the
//   text buffer, no write to the module's records, the result the gauge defines, and the same
//   result when called again.
// - Soak: the six modules in one process, 2,000 lives (install, ticks, kill) in turn, with no
//   growth of memory or handles and the same pictures at the end (bench/soak.exe runs 10,000).
// - Faults: module code that faults is named and stopped, in the test's own process and in
//   `panelhost render`, and the host goes on with every other gauge.
// - Corpus: `panelhost render` on every damaged module of tests/damaged_modules.h, through the
//   program's own command in this process, and a few of them as runs of panelhost.exe with a
//   time limit: one line naming the defect, its status, no crash, no hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "damaged_modules.h"
#include "in_process.h"
#include "host/gauge.h"
#include "util/text.h"
#include "validate/fpu_states.h"
#include "test_support.h"
#include "util/process.h"
#include "soak.h"

namespace {

using panelhost::gauge;

std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
double from_bits(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}
std::string show(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016llX)", d, static_cast<unsigned long long>(bits(d)));
  return text;
}

// What the x87 makes of a value it loads and stores back: a signalling NaN comes back quiet,
// with its payload; every other double comes back as it was.
std::uint64_t through_x87(double d) { return std::isnan(d) ? bits(d) | (1ull << 51) : bits(d); }

constexpr size_t random_doubles = 1'000'000;

// The inputs of a callback sweep: specials, every power of two of both signs, the boundaries
// and their 3 neighbours either side, then `randoms` random bit patterns (fixed seed).
std::vector<double> double_inputs(std::initializer_list<double> boundaries, size_t randoms = random_doubles) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> in = {
      0.0, -0.0, inf, -inf,
      from_bits(0x7FF8000000000000), from_bits(0xFFF8000000000000),  // quiet NaNs
      from_bits(0x7FF0000000000001), from_bits(0xFFF0000000000001),  // signalling NaNs
      from_bits(0x7FF7FFFFFFFFFFFF), from_bits(0x7FFFFFFFFFFFFFFF),  // largest payloads
      std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
      from_bits(0x000FFFFFFFFFFFFF), from_bits(0x800FFFFFFFFFFFFF),  // largest subnormals
      std::numeric_limits<double>::min(), -std::numeric_limits<double>::min(),
      std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
      2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,
  };
  for (int e = -1074; e <= 1023; ++e) in.push_back(std::ldexp(1.0, e)), in.push_back(-std::ldexp(1.0, e));
  for (double b : boundaries) {
    double up = b, down = b;
    in.push_back(b);
    for (int i = 0; i < 3; ++i) {
      up = std::nextafter(up, inf), down = std::nextafter(down, -inf);
      in.push_back(up), in.push_back(down);
    }
  }
  std::mt19937_64 random(20240607);
  for (size_t i = 0; i < randoms; ++i) in.push_back(from_bits(random()));
  return in;
}


ELEMENT_STATIC_IMAGE& background_of(gauge& g) {
  return *reinterpret_cast<ELEMENT_STATIC_IMAGE*>(g.header()->element_list[0]);
}
template <class T> T& child_of(gauge& g, int i = 0) {
  return *reinterpret_cast<T*>(background_of(g).header.child_list[i]);
}

// Stops a sweep after this many reported inputs, so that a broken callback gives a readable
// report rather than a million lines.
constexpr int failure_limit = 10;

// ---- callbacks ----

// The readouts' text buffer for a sweep: the declared maximum and the terminator between two
// guard areas, in place of the host's buffer while the sweep runs.
struct guarded_text {
  static constexpr size_t guard = 64;
  static constexpr char fill = '\xA5';
  ELEMENT_STRING& element;
  char* host_buffer = element.string;
  std::vector<char> bytes = std::vector<char>(2 * guard + element.max_chars + 1, fill);

  explicit guarded_text(ELEMENT_STRING& e) : element(e) { element.string = bytes.data() + guard; }
  ~guarded_text() { element.string = host_buffer; }

  // "" if the last call kept to its buffer and left a terminated text there, else what it did.
  std::string damage() const {
    size_t text = element.max_chars + 1;
    if (element.string != bytes.data() + guard) return "changed the text buffer pointer";
    for (size_t i = 0; i < bytes.size(); ++i)
      if ((i < guard || i >= guard + text) && bytes[i] != fill)
        return "wrote " + std::to_string(i < guard ? int(i) - int(guard) : int(i - guard)) + " bytes from the buffer";
    if (!std::memchr(element.string, 0, text)) return "left no terminator";
    return "";
  }
  void clear() { std::fill(bytes.begin() + guard, bytes.end() - guard, fill); }
};

// The text a readout field shows: printf's text of the value truncated toward zero when low <
// value < high, the range where it fits the field; dashes filling the field elsewhere (NaN too).
std::string field_text(double v, double low, double high, const char* format, const char* dashes) {
  if (!(v > low && v < high)) return dashes;
  char text[16];
  std::snprintf(text, sizeof text, format, int(std::trunc(v)));
  return text;
}

TEST(callback_sweep, manifold_pressure_value_over_every_double) {
  auto g = gauge::load("boostdial.gau");
  g->run(1);
  ELEMENT_NEEDLE& needle = child_of<ELEMENT_NEEDLE>(*g);
  MODULE_VAR& var = needle.source_var;
  const double saved = var.var_value;
  const std::vector<BYTE> before = writable_data(g->handle());
  const std::vector<double> inputs = double_inputs({0, 10 * 1040.0, 42 * 1040.0, 30 * 1040.0, 35 * 1040.0});
  int failures = 0;
  for (double v : inputs) {
    var.var_value = v;
    double first = needle.update_cb(&var), again = needle.update_cb(&var);
    // v / 1040 above 42 gives 42, not at least 10 (NaN included) gives 10, else itself.
    double p = v / 1040, expected = p > 42 ? 42 : !(p >= 10) ? 10 : p;
    if (bits(first) != bits(expected) || bits(again) != bits(first) || bits(var.var_value) != bits(v)) {
      ADD_FAILURE() << "value " << show(v) << " gave " << show(first) << " then " << show(again)
                    << ", expected " << show(expected) << "; the variable now holds " << show(var.var_value);
      if (++failures == failure_limit) break;
    }
  }
  var.var_value = saved;
  EXPECT_EQ(writable_data(g->handle()), before) << "the callback wrote the module's data";
  RecordProperty("inputs", int(inputs.size()));
  std::printf("manifold_pressure_value: %zu inputs, each called twice\n", inputs.size());
}

struct readout_case {
  const char* module;
  double low, high;  // the field shows low < value < high
  const char* format;
  const char* dashes;
  bool value_from_argument;  // else from the first source variable, the argument ignored
};

void PrintTo(const readout_case& c, std::ostream* os) { *os << c.module; }

class readout_sweep : public testing::TestWithParam<readout_case> {};

TEST_P(readout_sweep, text_callback_over_every_double) {
  const readout_case& c = GetParam();
  auto g = gauge::load(std::string(c.module) + ".gau");
  g->run(1);
  ELEMENT_STRING& text = child_of<ELEMENT_STRING>(*g);
  const double saved = text.source_var[0].var_value;
  std::vector<BYTE> before;
  std::vector<double> inputs = double_inputs({c.low, c.low + 1, -1, 0, 1, 9, 10, 99, 100, 999, c.high - 1, c.high});
  {
    guarded_text buffer(text);
    before = writable_data(g->handle());
    int failures = 0;
    double other = 0;  // the argument the engine speed readout must ignore: the previous input
    for (double v : inputs) {
      double argument = c.value_from_argument ? v : other;
      if (!c.value_from_argument) text.source_var[0].var_value = v;
      buffer.clear();
      double first = text.update_cb(argument);
      std::string shown = text.string, damage = buffer.damage();
      buffer.clear();
      double again = text.update_cb(c.value_from_argument ? v : from_bits(~bits(other)));
      std::string expected = field_text(v, c.low, c.high, c.format, c.dashes);
      std::uint64_t result = through_x87(v);  // the value shown, returned unchanged
      if (!damage.empty() || shown != expected || text.string != expected || bits(first) != result ||
          bits(again) != result || (!c.value_from_argument && bits(text.source_var[0].var_value) != bits(v))) {
        ADD_FAILURE() << c.module << " value " << show(v) << ": text \"" << shown << "\" then \"" << text.string
                      << "\", expected \"" << expected << "\"; returned " << show(first) << " then " << show(again)
                      << (damage.empty() ? "" : "; the callback " + damage);
        if (++failures == failure_limit) break;
      }
      other = v;
    }
    text.source_var[0].var_value = saved;
    EXPECT_EQ(writable_data(g->handle()), before) << "the callback wrote the module's data";
  }
  EXPECT_NO_THROW(g->update()) << "the host's own buffer and its guard";
  RecordProperty("inputs", int(inputs.size()));
  std::printf("%s text callback: %zu inputs, each called twice\n", c.module, inputs.size());
}

INSTANTIATE_TEST_SUITE_P(readouts, readout_sweep,
                         testing::Values(readout_case{"hdgread", -1, 1000, "%.3d", "---", true},
                                         readout_case{"tachread", -1000, 10000, "%4d", "----", false}),
                         [](const testing::TestParamInfo<readout_case>& i) { return std::string(i.param.module); });

// ---- mouse functions ----

// The key events a mouse function sends, through a service table of the test's own.
std::vector<panelhost::key_event> sent_events;
void __stdcall record_key_event(UINT32 event, UINT32 value) { sent_events.push_back({event, value}); }

// The lever value of row y on a background of height h: (h - y) * 16384 / h truncated toward
// zero and bounded above at 16384 (all exact in 64 bits); below the most negative 32-bit value,
// which only rows far below the gauge reach, it is held there; no value for a height of 0 or less.
std::optional<SINT32> lever_value(SINT32 h, SINT32 y) {
  if (h <= 0) return std::nullopt;
  std::int64_t q = (std::int64_t(h) - y) * 16384 / h;
  return SINT32(std::clamp<std::int64_t>(q, INT32_MIN, 16384));
}

// The image heights of a drag sweep, from the most negative to the largest.
const SINT32 drag_heights[] = {INT32_MIN, -150, -1, 0, 1, 2, 3, 149, 150, 151, 300, 16383, 16384, 16385,
                               1 << 17, 1 << 20, 1 << 24, 1 << 30, INT32_MAX - 1, INT32_MAX};

// The rows of a drag sweep at height h: the 32-bit limits, around 0, h, 2h and -h, where |h - y|
// reaches 2^17 (a 32-bit product would overflow), where the value is held at the most negative
// number, every power of two of both signs and its neighbours, and `random_rows` random rows.
std::vector<SINT32> drag_rows(SINT32 h, size_t random_rows, std::mt19937& random) {
  std::vector<std::int64_t> rows = {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX, 0, 1, -1, 2, -2};
  for (std::int64_t centre : {std::int64_t(h), 2 * std::int64_t(h), -std::int64_t(h),
                              std::int64_t(h) + (1 << 17), std::int64_t(h) - (1 << 17),  // |h - y| = 2^17
                              std::int64_t(h) + std::int64_t(h) * (1 << 17)})            // the hold at INT32_MIN
    for (int d = -2; d <= 2; ++d) rows.push_back(centre + d);
  for (int k = 0; k < 31; ++k)
    for (std::int64_t p : {std::int64_t(1) << k, -(std::int64_t(1) << k)})
      rows.insert(rows.end(), {p - 1, p, p + 1});
  for (size_t i = 0; i < random_rows; ++i) rows.push_back(SINT32(random()));
  std::vector<SINT32> in;
  for (std::int64_t row : rows)
    if (row >= INT32_MIN && row <= INT32_MAX) in.push_back(SINT32(row));
  return in;
}

TEST(mouse_sweep, six_drags_over_the_32_bit_rows_at_every_image_height) {
  auto g = gauge::load("levrack.gau");
  g->run(1);
  struct drag {
    MOUSE_FUNCTION f;
    UINT32 event;
  };
  std::vector<drag> drags;
  const UINT32 events[] = {0x1011C, 0x1011D, 0x10183, 0x10184, 0x1017F, 0x10180};
  for (const panelhost::mouse_node& n : g->mouse_nodes())
    if (n.record->mouse_function) drags.push_back({n.record->mouse_function, events[drags.size() % 6]});
  ASSERT_EQ(drags.size(), 6u);

  // The background's image record and the service table are the host's fields: the sweep sets
  // its own for its duration.
  auto imports = reinterpret_cast<IMPORT_TABLE*>(GetProcAddress(g->handle(), "ImportTable"));
  ASSERT_NE(imports, nullptr);
  PANELS table = *imports->panels.table;
  table.trigger_key_event = record_key_event;
  IMAGE image{0, {277, 150}};
  PANELS* host_table = imports->panels.table;
  IMAGE* host_image = background_of(*g).image;
  imports->panels.table = &table;
  background_of(*g).image = &image;
  const std::vector<BYTE> before = writable_data(g->handle());

  constexpr size_t random_rows = 40'000;  // per height and function
  std::mt19937 random(20240607);
  size_t tried = 0;
  int failures = 0;
  for (SINT32 h : drag_heights) {
    image.dim.y = h;
    for (SINT32 y : drag_rows(h, random_rows, random)) {
      std::optional<SINT32> expected = lever_value(h, y);
      for (const drag& d : drags) {
        PIXPOINT p{SINT32(random()), y};  // x and the flags count for nothing
        FLAGS32 flags = random();
        sent_events.clear();
        BOOL first = d.f(&p, flags), again = d.f(&p, flags);
        ++tried;
        bool right = first == FALSE && again == FALSE && p.y == y && sent_events.size() == (expected ? 2u : 0u);
        for (const panelhost::key_event& e : sent_events)
          right = right && e.event == d.event && SINT32(e.value) == *expected;
        if (!right) {
          std::ostringstream got;
          for (const panelhost::key_event& e : sent_events) got << " " << std::hex << e.event << std::dec << "=" << SINT32(e.value);
          ADD_FAILURE() << "height " << h << ", row " << y << ", event " << std::hex << d.event << std::dec
                        << ": returned " << first << " and " << again << ", sent" << got.str() << ", expected "
                        << (expected ? std::to_string(*expected) + " twice" : std::string("nothing"));
          if (++failures == failure_limit) break;
        }
      }
      if (failures >= failure_limit) break;
    }
    if (failures >= failure_limit) break;
  }
  EXPECT_EQ(writable_data(g->handle()), before) << "a mouse function wrote the module's data";
  imports->panels.table = host_table;
  background_of(*g).image = host_image;
  RecordProperty("inputs", int(tried));
  std::printf("levrack mouse functions: %zu calls of each of the 6 (%zu heights), each called twice\n",
              tried / 6, std::size(drag_heights));
}

// ---- floating-point states ----
//
// Each callback and mouse function under every state of panelhost's table (the default state,
// other precisions and rounding modes, unmasked exceptions, a changed MXCSR), over the sweeps'
// inputs and values of the gauge's own range, against its own result in the default state: the
// same 80-bit result, text and key events, no fault, and the caller's state left exactly as it
// was: its control word and MXCSR, an empty x87 stack but for the result, no exception flag.

// What one call gave, and a tally per state.
struct state_call {
  panelhost::fpu_outcome outcome{};
  std::string text;
  std::vector<panelhost::key_event> sent;
};

bool same_result(const state_call& a, const state_call& b, bool returns_float) {
  bool sent = a.sent.size() == b.sent.size();
  for (size_t i = 0; sent && i < a.sent.size(); ++i)
    sent = a.sent[i].event == b.sent[i].event && a.sent[i].value == b.sent[i].value;
  bool result = returns_float ? std::memcmp(a.outcome.st0, b.outcome.st0, 10) == 0 : a.outcome.eax == b.outcome.eax;
  return result && sent && a.text == b.text;
}

// What is not as the caller left it after a call under `s`, or "".
std::string state_changes(const panelhost::fpu_state& s, const panelhost::fpu_outcome& o, bool returns_float) {
  std::ostringstream out;
  out << std::hex;
  if (o.x87_control != s.x87_control) out << " control word 0x" << o.x87_control;
  if (o.mxcsr != s.mxcsr) out << " MXCSR 0x" << o.mxcsr;
  if (o.x87_status & 0x7F) out << " exception flags 0x" << (o.x87_status & 0x7F);
  if (o.stack_depth() != (returns_float ? 1 : 0)) out << " x87 stack depth " << std::dec << o.stack_depth();
  return out.str();
}

class state_sweep {
 public:
  state_sweep(gauge& g, std::string what, bool returns_float)
      : g_(g), what_(std::move(what)), float_(returns_float), tally_(panelhost::fpu_states().size()) {}

  // One input, named by `input()` in a report: `call(state)` makes the call under the state and
  // returns what it gave.
  template <class Name, class Call> void input(Name&& input, Call&& call) {
    const std::vector<panelhost::fpu_state>& states = panelhost::fpu_states();
    state_call expected;
    for (size_t s = 0; s < states.size() && !g_.stopped(); ++s) {
      ++tally_[s].inputs;
      state_call got;
      try {
        g_.call(what_.c_str(), [&] { got = call(states[s]); });
      } catch (const panelhost::host_error& e) {  // a fault stops the gauge, and the sweep
        ++tally_[s].faults;
        report(states[s], input(), e.what());
        return;
      }
      std::string changes = state_changes(states[s], got.outcome, float_);
      if (s == 0) expected = got;
      bool differs = !same_result(expected, got, float_);
      tally_[s].differences += differs;
      tally_[s].state_changes += !changes.empty();
      if (differs || !changes.empty())
        report(states[s], input(), "result " + text(got) + ", in the default state " + text(expected) +
                                       (changes.empty() ? "" : "; the caller's state left with" + changes));
    }
  }

  // The counts per state, printed; true when nothing differed, faulted or changed the state.
  bool clean() const {
    bool clean = true;
    for (size_t s = 0; s < tally_.size(); ++s) {
      const counts& c = tally_[s];
      std::printf("%s, %s: %zu inputs, %zu differences, %zu faults, %zu with the caller's state changed\n",
                  what_.c_str(), panelhost::fpu_states()[s].name, c.inputs, c.differences, c.faults, c.state_changes);
      clean = clean && c.differences == 0 && c.faults == 0 && c.state_changes == 0;
    }
    return clean;
  }

 private:
  struct counts {
    size_t inputs = 0, differences = 0, faults = 0, state_changes = 0;
  };
  std::string text(const state_call& c) const {
    std::ostringstream out;
    if (float_) {
      long double v;
      std::memcpy(&v, c.outcome.st0, 10);
      out << show(double(v));
    } else {
      out << c.outcome.eax;
    }
    if (!c.text.empty()) out << " \"" << c.text << "\"";
    for (const panelhost::key_event& e : c.sent) out << " event " << std::hex << e.event << std::dec << "=" << SINT32(e.value);
    return out.str();
  }
  void report(const panelhost::fpu_state& s, const std::string& input, const std::string& what) {
    if (++reported_ <= failure_limit) ADD_FAILURE() << what_ << " under " << s.name << ", " << input << ": " << what;
  }
  gauge& g_;
  std::string what_;
  bool float_;
  std::vector<counts> tally_;
  int reported_ = 0;
};

// Uniform doubles in [low, high): the values a gauge shows, most of them not exact in 24 bits.
void add_range(std::vector<double>& in, double low, double high, size_t count) {
  std::mt19937_64 random(20240607);
  std::uniform_real_distribution<double> within(low, high);
  for (size_t i = 0; i < count; ++i) in.push_back(within(random));
}

// Random bit patterns, and as many values in range: each input is called under 18 states, so
// the sample is a fiftieth of the default-state sweeps'.
constexpr size_t state_randoms = 10'000;

TEST(fpu_states, manifold_pressure_value_gives_its_default_result_in_every_state) {
  auto g = gauge::load("boostdial.gau");
  g->run(1);
  ELEMENT_NEEDLE& needle = child_of<ELEMENT_NEEDLE>(*g);
  MODULE_VAR& var = needle.source_var;
  std::vector<double> inputs = double_inputs({0, 10 * 1040.0, 42 * 1040.0, 30 * 1040.0, 35 * 1040.0}, state_randoms);
  add_range(inputs, 0, 50 * 1040.0, state_randoms);
  state_sweep sweep(*g, "manifold_pressure_value", true);
  for (double v : inputs)
    sweep.input([&] { return "value " + show(v); }, [&](const panelhost::fpu_state& s) {
      var.var_value = v;
      const UINT32 args[] = {UINT32(reinterpret_cast<uintptr_t>(&var))};
      return state_call{panelhost::call_in_state(reinterpret_cast<const void*>(needle.update_cb), args, s, true)};
    });
  EXPECT_TRUE(sweep.clean());
}

class readout_states : public testing::TestWithParam<readout_case> {};

TEST_P(readout_states, text_callback_gives_its_default_text_and_result_in_every_state) {
  const readout_case& c = GetParam();
  auto g = gauge::load(std::string(c.module) + ".gau");
  g->run(1);
  ELEMENT_STRING& text = child_of<ELEMENT_STRING>(*g);
  std::vector<double> inputs = double_inputs({c.low, c.low + 1, -1, 0, 1, 9, 10, 99, 100, 999, c.high - 1, c.high}, state_randoms);
  add_range(inputs, 2 * c.low, 2 * c.high, state_randoms);
  guarded_text buffer(text);
  state_sweep sweep(*g, std::string(c.module) + " text callback", true);
  for (double v : inputs)
    sweep.input([&] { return "value " + show(v); }, [&](const panelhost::fpu_state& s) {
      text.source_var[0].var_value = v;
      UINT32 args[2];
      std::memcpy(args, &v, sizeof v);  // the argument, which the engine speed readout ignores
      buffer.clear();
      state_call got{panelhost::call_in_state(reinterpret_cast<const void*>(text.update_cb), args, s, true)};
      got.text = buffer.damage().empty() ? std::string(text.string) : "damaged: " + buffer.damage();
      return got;
    });
  EXPECT_TRUE(sweep.clean());
}

INSTANTIATE_TEST_SUITE_P(readouts, readout_states,
                         testing::Values(readout_case{"hdgread", -1, 1000, "%.3d", "---", true},
                                         readout_case{"tachread", -1000, 10000, "%4d", "----", false}),
                         [](const testing::TestParamInfo<readout_case>& i) { return std::string(i.param.module); });

TEST(fpu_states, six_drags_give_their_default_lever_values_in_every_state) {
  auto g = gauge::load("levrack.gau");
  g->run(1);
  auto imports = reinterpret_cast<IMPORT_TABLE*>(GetProcAddress(g->handle(), "ImportTable"));
  ASSERT_NE(imports, nullptr);
  PANELS table = *imports->panels.table;
  table.trigger_key_event = record_key_event;
  IMAGE image{0, {277, 150}};
  PANELS* host_table = imports->panels.table;
  IMAGE* host_image = background_of(*g).image;
  imports->panels.table = &table;
  background_of(*g).image = &image;

  std::vector<MOUSE_FUNCTION> drags;
  for (const panelhost::mouse_node& n : g->mouse_nodes())
    if (n.record->mouse_function) drags.push_back(n.record->mouse_function);
  ASSERT_EQ(drags.size(), 6u);
  std::mt19937 random(20240607);
  state_sweep sweep(*g, "levrack drags", false);
  for (SINT32 h : drag_heights) {
    image.dim.y = h;
    for (SINT32 y : drag_rows(h, 100, random))
      for (MOUSE_FUNCTION f : drags)
        sweep.input([&] { return "height " + std::to_string(h) + ", row " + std::to_string(y); }, [&](const panelhost::fpu_state& s) {
          PIXPOINT p{0, y};
          const UINT32 args[] = {UINT32(reinterpret_cast<uintptr_t>(&p)), MOUSE_LEFTDRAG};
          sent_events.clear();
          state_call got{panelhost::call_in_state(reinterpret_cast<const void*>(f), args, s, false)};
          got.sent = sent_events;
          return got;
        });
  }
  imports->panels.table = host_table;
  background_of(*g).image = host_image;
  EXPECT_TRUE(sweep.clean());
}

// Inputs that came out wrong when the modules computed in the caller's state, each with its exact
// result (worked out here in SSE doubles and 64-bit integers) in every state: a quotient that
// 24-bit precision rounds, NaNs that an ordered compare traps on, drags that 24-bit precision and
// rounding up put one lever unit off.
TEST(fpu_states, known_cases_give_their_exact_result_in_every_state) {
  auto dial = gauge::load("boostdial.gau"), heading = gauge::load("hdgread.gau"), levers = gauge::load("levrack.gau");
  dial->run(1), heading->run(1), levers->run(1);
  ELEMENT_NEEDLE& needle = child_of<ELEMENT_NEEDLE>(*dial);
  ELEMENT_STRING& text = child_of<ELEMENT_STRING>(*heading);
  guarded_text buffer(text);
  const double nan = std::numeric_limits<double>::quiet_NaN(), signalling = from_bits(0x7FF0000000000001);
  auto imports = reinterpret_cast<IMPORT_TABLE*>(GetProcAddress(levers->handle(), "ImportTable"));
  ASSERT_NE(imports, nullptr);
  PANELS table = *imports->panels.table, *host_table = imports->panels.table;
  table.trigger_key_event = record_key_event;
  IMAGE image{0, {277, 150}}, *host_image = background_of(*levers).image;
  imports->panels.table = &table;
  background_of(*levers).image = &image;
  const MOUSE_FUNCTION drag = levers->mouse_nodes().at(2).record->mouse_function;  // the left throttle's

  for (const panelhost::fpu_state& s : panelhost::fpu_states()) {
    SCOPED_TRACE(s.name);
    for (double v : {10.0000001 * 1040, 31200.5, 12345.678, nan, signalling, -nan}) {
      needle.source_var.var_value = v;
      const UINT32 args[] = {UINT32(reinterpret_cast<uintptr_t>(&needle.source_var))};
      panelhost::fpu_outcome o;
      dial->call("needle callback", [&] { o = panelhost::call_in_state(reinterpret_cast<const void*>(needle.update_cb), args, s, true); });
      long double got;
      std::memcpy(&got, o.st0, 10);
      double p = v / 1040, expected = p > 42 ? 42 : !(p >= 10) ? 10 : p;
      EXPECT_EQ(bits(double(got)), bits(expected)) << show(v) << " gave " << show(double(got));
      EXPECT_EQ(state_changes(s, o, true), "") << show(v);
    }
    for (double v : {nan, signalling, 359.999, -0.5}) {
      UINT32 args[2];
      std::memcpy(args, &v, sizeof v);
      panelhost::fpu_outcome o;
      heading->call("string callback", [&] { o = panelhost::call_in_state(reinterpret_cast<const void*>(text.update_cb), args, s, true); });
      long double got;
      std::memcpy(&got, o.st0, 10);
      EXPECT_EQ(std::string(text.string), field_text(v, -1, 1000, "%.3d", "---")) << show(v);
      EXPECT_EQ(bits(double(got)), through_x87(v)) << show(v);
      EXPECT_EQ(state_changes(s, o, true), "") << show(v);
    }
    for (auto [h, y] : {std::pair{1025, 64}, {150, 2572}, {150, 1}, {2049, 1}, {4097, 3}, {INT32_MAX, 1000}}) {
      image.dim.y = h;
      PIXPOINT p{0, y};
      const UINT32 args[] = {UINT32(reinterpret_cast<uintptr_t>(&p)), MOUSE_LEFTDRAG};
      sent_events.clear();
      panelhost::fpu_outcome o;
      levers->call("mouse function", [&] { o = panelhost::call_in_state(reinterpret_cast<const void*>(drag), args, s, false); });
      ASSERT_EQ(sent_events.size(), 1u);
      EXPECT_EQ(SINT32(sent_events[0].value), *lever_value(h, y)) << "height " << h << ", row " << y;
      EXPECT_EQ(state_changes(s, o, false), "") << "height " << h << ", row " << y;
    }
  }
  imports->panels.table = host_table;
  background_of(*levers).image = host_image;
}

// ---- six modules, many lives ----

TEST(soak, six_modules_live_and_die_2000_times_without_growth_and_draw_the_same) {
  soak::panel panel(".");
  panel.cycles(60);  // fonts, heaps and caches at their working size
  soak::figures before = soak::measure();
  panel.cycles(2000, 61);
  soak::figures after = soak::measure();
  std::printf("after 2000 lives: private bytes %zu -> %zu, heap bytes %zu -> %zu, GDI %lu -> %lu, "
              "USER %lu -> %lu, kernel handles %lu -> %lu\n",
              before.private_bytes, after.private_bytes, before.heap_bytes, after.heap_bytes,
              before.gdi_objects, after.gdi_objects, before.user_objects, after.user_objects,
              before.kernel_handles, after.kernel_handles);
  // 16 bytes a life would be 32 KB: any leak of the host's per-install state shows.
  EXPECT_LE(after.heap_bytes, before.heap_bytes + 16 * 1024);
  EXPECT_LE(after.private_bytes, before.private_bytes + 64 * 1024);
  EXPECT_EQ(after.gdi_objects, before.gdi_objects);
  EXPECT_EQ(after.user_objects, before.user_objects);
  EXPECT_EQ(after.kernel_handles, before.kernel_handles);
  EXPECT_EQ(panel.changed_pictures(), std::vector<std::string>{});

  // The counts see one object more: a leak would not go unseen where Windows reports 0.
  HFONT font = CreateFontA(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Courier New");
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  soak::figures more = soak::measure();
  EXPECT_EQ(more.gdi_objects, after.gdi_objects + 1);
  EXPECT_EQ(more.kernel_handles, after.kernel_handles + 1);
  DeleteObject(font);
  CloseHandle(event);
}

// ---- faults in module code, in this process ----

std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const panelhost::host_error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(module_faults, stop_the_faulting_gauge_and_leave_the_host_and_other_gauges_whole) {
  using namespace damaged;
  // fld1 four times, std, then read address 0: the x87 stack and the direction flag left dirty
  std::string file = damaged_copy("boostdial.gau", "robust-inprocess-dirty-fault", [](module_bytes& m) {
    std::uint32_t cb = m.at.child(ELEMENT_TYPE_NEEDLE) + std::uint32_t(offsetof(ELEMENT_NEEDLE, update_cb));
    m.put_code(detail::code_at(m, cb), {0xD9, 0xE8, 0xD9, 0xE8, 0xD9, 0xE8, 0xD9, 0xE8, 0xFD, 0xA1, 0, 0, 0, 0});
  });
  auto good = gauge::load("boostdial.gau");
  auto bad = gauge::load(file, "boostdial");  // the same preferred base: the loader moves it
  good->vars().set(187, 30 * 1040), bad->vars().set(187, 30 * 1040);
  good->run(60);
  const panelhost::canvas picture = good->frame();
  good->kill();

  bad->query(), bad->install(), bad->initialize();
  std::string fault = message_of([&] { bad->update(); });
  EXPECT_NE(fault.find(file + ": gauge \"boostdial\" needle callback: access violation reading address 0x00000000 at module offset 0x"),
            std::string::npos) << fault;
  EXPECT_NE(fault.find("(in the update routine); the gauge is stopped"), std::string::npos) << fault;
  EXPECT_TRUE(bad->stopped());
  EXPECT_FALSE(bad->installed());
  EXPECT_EQ(background_of(*bad).image, nullptr) << "the host's image record is detached";
  EXPECT_EQ(message_of([&] { bad->draw(); }), fault) << "a stopped gauge runs no more module code";
  EXPECT_EQ(message_of([&] { bad->run(1); }), fault);

  // The host's floating point and string instructions work as before.
  std::uint32_t flags;
  asm volatile("pushfl\n\tpopl %0" : "=r"(flags));
  EXPECT_EQ(flags & 0x400, 0u) << "direction flag";
  ELEMENT_NEEDLE& needle = child_of<ELEMENT_NEEDLE>(*good);
  MODULE_VAR var{187, nullptr, 0, 35 * 1040.0, 0};
  for (int i = 0; i < 16; ++i) ASSERT_EQ(needle.update_cb(&var), 35.0) << "call " << i << ": the x87 stack";
  good->run(60);
  EXPECT_EQ(good->frame().pixels(), picture.pixels()) << "the other gauge draws as before";
}

// ---- panelhost on the damaged corpus ----

// panelhost run as a program, from a test thread: a program that cannot be started is a result
// like any other, not an exception in the thread.
panelhost::process_result run(const std::string& command_line, unsigned limit_ms) {
  try {
    return panelhost::run_process(command_line, limit_ms);
  } catch (const std::exception& e) {
    return {~0ul, false, "", e.what()};
  }
}

constexpr DWORD limit_ms = 60000;  // far beyond the fraction of a second each run takes

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// What `panelhost render` on a damaged module gives: one line naming the file first and then the
// defect, the defect's status, and a picture only from a gauge whose kill routine fails (it has
// drawn before it is killed).
void expect_refused(const damaged::defect& d, const std::string& file, unsigned status, const std::string& out,
                    const std::string& err) {
  std::string line = trimmed(err);
  EXPECT_EQ(status, unsigned(d.status)) << "status " << std::hex << status << "; stderr: " << err;
  EXPECT_EQ(line.find('\n'), std::string::npos) << "more than one line: " << err;
  EXPECT_EQ(line.rfind("panelhost: " + file + ": ", 0), 0u) << "names the file first: " << line;
  EXPECT_NE(line.find(d.expected), std::string::npos) << "expected \"" << d.expected << "\" in: " << line;
  bool killed_last = std::strstr(d.name, "kill-routine") != nullptr;
  EXPECT_EQ(out.find("wrote") != std::string::npos, killed_last) << out;
}

panelhost::args render_words(const damaged::defect& d, const std::string& file) {
  panelhost::args words = {"render", file, "--gauge", d.module};
  words.insert(words.end(), d.options.begin(), d.options.end());
  words.insert(words.end(), {"-o", file + ".png"});
  return words;
}

// What a system process Wine started may still hold goes when it ends; the rest goes now.
void remove_copies(const std::vector<std::string>& files) {
  for (const std::string& f : files)
    for (const char* suffix : {"", ".png", ".out", ".err"}) DeleteFileA((f + suffix).c_str());
}

class damaged_corpus : public testing::TestWithParam<const char*> {};

// Every damaged copy of the module through panelhost's own render command, in this process (what
// panelhost.exe does with its command line): each on a thread of its own, so that a copy whose
// code overflows the stack takes that thread's stack only.
TEST_P(damaged_corpus, panelhost_render_gives_one_line_naming_the_defect_and_its_status) {
  std::vector<damaged::defect> defects;
  for (damaged::defect& d : damaged::defects())
    if (std::strcmp(d.module, GetParam()) == 0) defects.push_back(std::move(d));
  ASSERT_FALSE(defects.empty());
  std::vector<std::string> files;
  for (const damaged::defect& d : defects) {
    std::string file = damaged::damaged_copy(std::string(d.module) + ".gau", std::string("robust-") + d.name, d.damage);
    files.push_back(file);
    in_process::result r{};
    std::thread([&] { r = in_process::run(render_words(d, file)); }).join();
    SCOPED_TRACE(file);
    expect_refused(d, file, unsigned(r.status), r.out, r.err);
  }
  remove_copies(files);
  RecordProperty("damaged_files", int(defects.size()));
  std::printf("%s: %zu damaged files\n", GetParam(), defects.size());
}

INSTANTIATE_TEST_SUITE_P(modules, damaged_corpus,
                         testing::Values("boostdial", "levrack", "hdgread", "tachread", "lampbtn", "litesw"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// A few of the corpus as runs of panelhost.exe, each a process of its own with a time limit, all
// at once: the exit status and the one line as a script sees them, from each kind of defect (the
// file, the loader calling the entry point, the records, a bitmap, module code faulting in a
// routine, a callback overflowing the process's main stack, a mouse function, the kill routine
// after the picture).
TEST(damaged_corpus_program, panelhost_exe_gives_the_line_and_status_of_each_kind_of_defect) {
  const std::pair<const char*, const char*> chosen[] = {
      {"boostdial", "truncated-half"},     {"litesw", "not-a-module"},          {"hdgread", "entry-point-faults"},
      {"levrack", "wrong-header-version"}, {"lampbtn", "bitmap-rle8"},          {"tachread", "update-routine-faults"},
      {"boostdial", "needle-callback-recurses"}, {"levrack", "drag-function-faults"}, {"tachread", "kill-routine-faults"},
  };
  std::vector<damaged::defect> defects;
  for (damaged::defect& d : damaged::defects())
    for (auto [module, name] : chosen)
      if (std::strcmp(d.module, module) == 0 && std::strcmp(d.name, name) == 0) defects.push_back(std::move(d));
  ASSERT_EQ(defects.size(), std::size(chosen));
  std::vector<std::string> files;
  for (const damaged::defect& d : defects)
    files.push_back(damaged::damaged_copy(std::string(d.module) + ".gau", std::string("robust-exe-") + d.name, d.damage));

  std::vector<panelhost::process_result> results(defects.size());
  std::vector<std::thread> running;
  for (size_t i = 0; i < defects.size(); ++i)
    running.emplace_back([&, i] {
      std::string line = "../panelhost.exe";
      for (const std::string& w : render_words(defects[i], files[i])) line += " " + w;
      results[i] = run(line, limit_ms);
    });
  for (std::thread& t : running) t.join();

  for (size_t i = 0; i < defects.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_FALSE(results[i].timed_out) << "hangs";
    expect_refused(defects[i], files[i], unsigned(results[i].exit_code), results[i].out, results[i].err);
  }
  remove_copies(files);
}

// ---- panelhost on damaged panel configurations and scenarios ----

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(random());
  return s;
}

// A bitmap file: its headers as given and `pixels` bytes of data after them.
std::string bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression, size_t pixels) {
  std::string b(54, '\0');
  auto put = [&](size_t at, std::uint32_t v, size_t n) { std::memcpy(&b[at], &v, n); };
  b[0] = 'B', b[1] = 'M';
  put(2, std::uint32_t(54 + pixels), 4), put(10, 54, 4), put(14, 40, 4), put(18, std::uint32_t(width), 4);
  put(22, std::uint32_t(height), 4), put(26, 1, 2), put(28, bits, 2), put(30, compression, 4);
  return b + std::string(pixels, '\x40');
}

struct bad_file {
  const char* name;
  const char* command;  // "panel": `config` is the file; "scenario": over the good configuration
  std::function<std::string()> config;  // the configuration, or the scenario
  std::string expected;
  std::function<void()> prepare = {};  // further files it names
};

const std::string dir = damaged::output_path("robust-panel");
const std::string good_config = "[Window00]\nsize_mm=400,340\ngauge00=boostdial!boostdial, 24, 30\n"
                                "gauge01=levrack!levrack, 100, 174\n";
std::string window_with(const std::string& lines) { return "[Window00]\nsize_mm=400,340\n" + lines + "\n"; }
// A damaged copy of a module, as a module the configuration can name: robust-panel-<defect>-<module>.
std::string damaged_module(const char* module, const char* defect) {
  for (damaged::defect& d : damaged::defects())
    if (std::strcmp(d.module, module) == 0 && std::strcmp(d.name, defect) == 0)
      damaged::damaged_copy(std::string(module) + ".gau", std::string("robust-panel-") + defect, d.damage);
  return std::string("robust-panel-") + defect + "-" + module;
}

std::vector<bad_file> bad_files() {
  auto text = [](std::string s) { return [s] { return s; }; };
  auto background = [](const std::string& name, const std::string& bitmap) {
    return [name, bitmap] {
      write_file(dir + "/" + name + ".bmp", bitmap);
      return "[Window00]\nfile=" + name + ".bmp\nsize_mm=400,340\n";
    };
  };
  return {
      // the configuration itself
      {"empty", "panel", text(""), "has no [WindowNN] section"},
      {"random-bytes", "panel", [] { return random_bytes(4096, 7); }, "has no [WindowNN] section"},
      {"random-bytes-in-a-window", "panel", [] { return "[Window00]\n" + random_bytes(4096, 11); }, ":2: expected key=value"},
      {"nul-in-module-name", "panel", text(window_with(std::string("gauge00=boost\0dial!boostdial, 0, 0", 34))),
       "module name \"boost\\x00dial\" is refused"},
      {"nul-in-size", "panel", text(std::string("[Window00]\nsize_mm=400,34\0", 26) + "0\n"), "size_mm height: expected a whole number"},
      {"megabyte-line", "panel", text(window_with("gauge00=boostdial!boostdial, 0, 0" + std::string(1 << 20, ','))), ":3: gauge00: expected module!gauge"},
      {"unclosed-section", "panel", text("[Window00\nsize_mm=400,340\n"), ":1: expected [section]"},
      {"window-twice", "panel", text("[Window00]\nsize_mm=1,1\n[window00]\nsize_mm=1,1\n"), "[window00] appears twice (first at line 1)"},
      {"size-zero", "panel", text("[Window00]\nsize_mm=0,0\n"), "size_mm width: expected a whole number from 1"},
      {"size-huge", "panel", text("[Window00]\nsize_mm=4000000000,1\n"), "size_mm width: expected a whole number from 1 to 8192"},
      {"position-beyond-32-bits", "panel", text(window_with("gauge00=boostdial, 2147483648, 0")), "x: expected a whole number"},
      {"no-such-file", "panel", nullptr, "cannot be read"},
      // its background bitmap
      {"bitmap-truncated", "panel", background("bitmap-truncated", bmp(400, 340, 8, 0, 1000)), "is truncated: its header promises"},
      {"bitmap-header-only", "panel", background("bitmap-header-only", bmp(8000, 8000, 24, 0, 0)), "is truncated: its header promises 192000054 bytes"},
      {"bitmap-vast", "panel", background("bitmap-vast", bmp(100000, 100000, 24, 0, 16)), "background bitmap"},
      {"bitmap-rle", "panel", background("bitmap-rle", bmp(100, 100, 8, 1, 64)), "is compressed (method 1): expected an uncompressed bitmap"},
      {"bitmap-empty", "panel", background("bitmap-empty", ""), "cannot be read (or is empty"},
      {"bitmap-not-a-bitmap", "panel", background("bitmap-not-a-bitmap", "\x89PNG\r\n\x1a\n" + random_bytes(200, 3)), "is not a BMP bitmap panelhost can read"},
      // the modules it names
      {"module-truncated", "panel", [] { return window_with("gauge00=" + damaged_module("boostdial", "truncated-half") + "!boostdial, 0, 0"); },
       "gauge00 (robust-panel-truncated-half-boostdial!boostdial): "},
      {"module-wrong-version", "panel", [] { return window_with("gauge00=" + damaged_module("hdgread", "wrong-header-version") + "!hdgread, 0, 0"); },
       "header version 600, expected 610"},
      // scenarios over the good configuration
      {"scenario-random-bytes", "scenario", [] { return random_bytes(4096, 5); }, ":1: holds a NUL byte"},
      {"scenario-random-text", "scenario", [] {
         std::string s = random_bytes(4096, 9);
         for (char& c : s) c = char(0x20 + (unsigned char)c % 0x5F);
         return s;
       }, ":1: expected TICK COMMAND ..., got"},
      {"scenario-nul", "scenario", text(std::string("0 set 187=1\0 this is not seen\n", 30)), ":1: holds a NUL byte"},
      {"scenario-tick-huge", "scenario", text("99999999999999999999 set 187=1\n"), "tick: expected a whole number from 0 to 100000"},
      {"scenario-value-infinite", "scenario", text("0 set 187=1e400\n"), "expected a finite number after \"=\""},
      {"scenario-value-nan", "scenario", text("0 set 187=nan\n"), "expected a finite number after \"=\""},
      {"scenario-variable-beyond-32-bits", "scenario", text("0 set 4294967297=1\n"), "token variable: expected a whole number"},
      {"scenario-point-beyond-range", "scenario", text("0 click 2147483648,0\n"), "x: expected a whole number"},
      {"scenario-200000-words", "scenario", [] {
         std::string s = "0 set";
         for (int i = 0; i < 200000; ++i) s += " 187=1";
         return s + "\n";
       }, "expected set VARIABLE=VALUE..."},
      {"scenario-press-twice", "scenario", text("0 press 150,200\n1 press 150,200\n"), ":2: press: the left button is down already"},
      {"scenario-no-such-gauge", "scenario", text("0 click tachread:1,1\n"), "no gauge \"tachread\" in [Window00]"},
      {"scenario-no-such-file", "scenario", nullptr, "cannot be read"},
  };
}

// A module that calls a position of the service table the panel system does not provide: the
// trap there names the position and ends the process, since the call's arguments are unknown.
TEST(service_traps, a_call_to_a_position_not_provided_is_named_and_ends_the_run) {
  const UINT32 positions[] = {0x00u, 0x78u, 0x8Cu, 0x94u, 0xFCu};
  std::vector<std::string> files;
  for (UINT32 position : positions)
    files.push_back(damaged::damaged_copy("boostdial.gau", "trap-" + panelhost::hex(position), [&](damaged::module_bytes& m) {
      // The query routine's call through the table, call dword ptr [eax + 0x60], becomes a call
      // through [eax + position]: three bytes longer, over code that then never runs.
      std::uint32_t code = m.at.routines[0];
      for (std::uint32_t at = code; at < code + 32; ++at)
        if (m.bytes[at] == 0xFF && m.bytes[at + 1] == 0x50 &&
            m.bytes[at + 2] == panelhost::position(panelhost::service::element_list_query)) {
          m.bytes[at + 1] = 0x90;  // the form with a 32-bit displacement
          m.put_u32(at + 2, position);
          return;
        }
      FAIL() << "no call through position 0x60 in the query routine";
    }));
  // The trap ends the process: each a run of panelhost.exe, all at once.
  std::vector<panelhost::process_result> results(files.size());
  std::vector<std::thread> running;
  for (size_t i = 0; i < files.size(); ++i)
    running.emplace_back([&, i] { results[i] = run("../panelhost.exe render " + files[i] + " --gauge boostdial", limit_ms); });
  for (std::thread& t : running) t.join();
  for (size_t i = 0; i < files.size(); ++i) {
    const panelhost::process_result& r = results[i];
    EXPECT_EQ(r.exit_code, 3u) << panelhost::hex(positions[i]) << ": " << r.err;
    EXPECT_NE(r.err.find("position " + panelhost::hex(positions[i]) + ", which is not provided"), std::string::npos) << r.err;
  }
}

// panelhost's words for a case: panel on the configuration, or scenario over the good one.
panelhost::args bad_file_words(const bad_file& c) {
  std::string file = dir + "/" + c.name + (std::strcmp(c.command, "panel") == 0 ? ".cfg" : ".scn");
  if (c.config) write_file(file, c.config());
  if (std::strcmp(c.command, "panel") == 0)
    return {"panel", file, "--gauges", ".", "--gauges", "../test-output", "-o", dir + "/" + c.name + ".png"};
  return {"scenario", dir + "/good.cfg", file, "--gauges", ".", "-o", dir + "/" + c.name};
}

void expect_bad_file_refused(const bad_file& c, unsigned status, const std::string& error) {
  std::string err = trimmed(error);
  EXPECT_EQ(status, 1u) << "status " << std::hex << status << "; stderr: " << error.substr(0, 300);
  EXPECT_EQ(err.find('\n'), std::string::npos) << "more than one line: " << error.substr(0, 300);
  // the configuration or scenario, or the damaged module it names
  EXPECT_TRUE(err.rfind("panelhost: " + dir + "/", 0) == 0 || err.rfind("panelhost: ../test-output/robust-panel-", 0) == 0)
      << "names the file first: " << err.substr(0, 300);
  EXPECT_NE(err.find(c.expected), std::string::npos) << "expected \"" << c.expected << "\" in: " << err.substr(0, 300);
}

void remove_bad_files() {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  for (const auto& f : std::filesystem::directory_iterator("../test-output", ignored))
    if (f.path().filename().string().rfind("robust-panel-", 0) == 0) std::filesystem::remove(f.path(), ignored);
}

// Every case through panelhost's own panel and scenario commands, in this process.
TEST(damaged_files, panelhost_panel_and_scenario_give_one_line_naming_the_defect_and_status_1) {
  std::filesystem::create_directories(dir);
  write_file(dir + "/good.cfg", good_config);
  std::vector<bad_file> cases = bad_files();
  for (const bad_file& c : cases) {
    SCOPED_TRACE(c.name);
    in_process::result r = in_process::run(bad_file_words(c));
    expect_bad_file_refused(c, unsigned(r.status), r.err);
  }
  remove_bad_files();
  RecordProperty("damaged_files", int(cases.size()));
  std::printf("%zu damaged configurations and scenarios\n", cases.size());
}

// A few of them as runs of panelhost.exe, all at once: a configuration, one naming a damaged
// module, a scenario.
TEST(damaged_files_program, panelhost_exe_gives_the_line_and_status_1) {
  std::filesystem::create_directories(dir);
  write_file(dir + "/good.cfg", good_config);
  std::vector<bad_file> cases;
  for (bad_file& c : bad_files())
    for (const char* name : {"random-bytes-in-a-window", "module-wrong-version", "bitmap-truncated", "scenario-nul"})
      if (std::strcmp(c.name, name) == 0) cases.push_back(std::move(c));
  ASSERT_EQ(cases.size(), 4u);
  std::vector<std::string> lines;
  for (const bad_file& c : cases) {
    std::string line = "../panelhost.exe";
    for (const std::string& w : bad_file_words(c)) line += " " + w;
    lines.push_back(line);
  }
  std::vector<panelhost::process_result> results(cases.size());
  std::vector<std::thread> running;
  for (size_t i = 0; i < cases.size(); ++i) running.emplace_back([&, i] { results[i] = run(lines[i], limit_ms); });
  for (std::thread& t : running) t.join();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_FALSE(results[i].timed_out) << "hangs";
    expect_bad_file_refused(cases[i], unsigned(results[i].exit_code), results[i].err);
  }
  remove_bad_files();
}

}  // namespace
