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
// - The damaged corpus and damaged files: robustness_corpus_test.cpp, a second source of the
//   same program.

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

}  // namespace
