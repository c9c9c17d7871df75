/*
 * Turns the words of a command line into options, positional arguments and checked values.
 * read_options walks the words in order and hands each option's value to that option's take
 * callback, which parses and stores it at once, so a bad value ends the reading at that word. The
 * parsers report bad text by throwing usage_error, which the dispatcher turns into the usage exit
 * status. parse_variable and report_variables ask model() for names and units, so the aircraft
 * model must be chosen before any option is read.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "commands/command.h"
#include "model/model.h"
#include "util/text.h"
#include "host/gauge.h"
#include "panel/layout.h"

namespace panelhost {

std::vector<std::string> read_options(const args& a, const std::vector<option>& options) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& word = a[i];
    // An empty word counts as positional, and testing for it first keeps word[0] meaningful. A
    // negative number standing alone starts with a dash and is therefore looked up as an option.
    if (word.empty() || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    const option* o = nullptr;
    // The search does not stop at a match, so if two options share a name the later one in the
    // list wins.
    for (const option& candidate : options)
      if (word == candidate.name) o = &candidate;
    if (!o) {
      std::vector<std::string> names;
      for (const option& candidate : options) names.push_back(candidate.name);
      std::string nearest = nearest_name(word, names);
      throw usage_error("unknown option " + word + (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
    }
    if (!o->has_value) {
      o->take("");
      continue;
    }
    if (i + 1 >= a.size()) throw usage_error(word + " needs a value");
    // The next word is taken whatever it looks like, so "--ticks -5" passes "-5" on to the
    // option's own range check. Advancing i keeps the loop from reading the value again as a word.
    o->take(a[++i]);
  }
  return positional;
}

long parse_long(const std::string& text, const std::string& what) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would refuse
  // a good number.
  errno = 0;
  // Base 0 lets the prefix choose the base: "0x1F" gives 31 and "010" gives 8.
  long v = std::strtol(text.c_str(), &end, 0);
  // Empty text needs its own test, since end then points at the terminator just as it does after a
  // complete number.
  if (text.empty() || *end) throw usage_error(what + ": \"" + text + "\" is not a whole number");
  if (errno == ERANGE) throw usage_error(what + ": " + text + " is out of range");
  return v;
}

long parse_long(const std::string& text, const std::string& what, long low, long high) {
  long v = parse_long(text, what);
  if (v < low || v > high)
    throw usage_error(what + ": expected " + std::to_string(low) + " to " + std::to_string(high));
  return v;
}

namespace {
// A whole number from `low` to `high`, which may need more than a long (32 bits here).
long long parse_in(const std::string& text, const std::string& what, long long low, long long high) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (text.empty() || *end) throw usage_error(what + ": \"" + text + "\" is not a whole number");
  // On overflow strtoll returns its nearest limit, so errno is tested along with the range. The
  // check comes before the callers narrow the result to their own types.
  if (errno == ERANGE || v < low || v > high)
    throw usage_error(what + ": " + text + " is out of range (" + std::to_string(low) + " to " +
                      std::to_string(high) + ")");
  return v;
}
}  // namespace

long parse_scale(const std::string& text) { return long(parse_in(text, "--scale", 1, max_scale)); }

double parse_timeout(const std::string& text) {
  double v = parse_double(text, "--timeout");
  // Written as a negated "within range" so that "nan", which strtod accepts, is refused: both
  // comparisons are false for it.
  if (!(v >= 0.1 && v <= 3600)) throw usage_error("--timeout: expected 0.1 to 3600 seconds, got " + text);
  return v;
}

option timeout_option() {
  return {"--timeout", [](const std::string& v) { set_module_time_limit(parse_timeout(v)); }};
}

option gauges_option(std::vector<std::string>& folders) {
  // The callback keeps a reference to folders, so the caller's vector must outlive the option.
  return {"--gauges", [&folders](const std::string& v) {
            if (!is_folder(v))
              throw usage_error("--gauges " + v + ": " + (is_file(v) ? "is a file, not a folder" : "no such folder"));
            folders.push_back(v);
          }};
}

option layout_option() {
  set_record_layout_pins({});  // a command line sets its own, or none
  // Shared ownership keeps the set alive after this function returns, and copies of the callback
  // add to the same set.
  auto pins = std::make_shared<layout_pins>();  // every --layout of this command line
  return {"--layout", [pins](const std::string& v) {
            try {
              add_layout_pins(v, *pins);
            } catch (const host_error& e) {
              throw usage_error(e.what());
            }
            // Each use installs everything gathered so far, so a second --layout adds to the
            // first.
            set_record_layout_pins(*pins);
          }};
}

const char* const layout_help =
    "  --layout CHOICE=N  read the records under this value of a layout choice the gauge format\n"
    "                     leaves open (repeatable, or CHOICE=N,CHOICE=N; the choices: panelhost\n"
    "                     inspect, docs/record-format.md). Without it a kind of record is read\n"
    "                     under our layout where it fits that alone, under the one other that it\n"
    "                     fits alone with a warning, and not at all where it fits none or several\n";

std::string output_name(const std::string& text, const std::string& what) {
  if (text.empty()) throw usage_error(what + ": expected a name, got an empty one");
  return text;
}

std::uint32_t parse_failure_key(const std::string& text) {
  return std::uint32_t(parse_in(text, "--fail", 1, 0xFFFFFFFF));
}

double parse_double(const std::string& text, const std::string& what) {
  char* end = nullptr;
  // "inf" and "nan" are numbers to strtod and pass here; a caller that needs a bounded value
  // checks it, as parse_timeout does.
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end) throw usage_error(what + ": \"" + text + "\" is not a number");
  return v;
}

std::pair<std::uint32_t, double> parse_variable(const std::string& text) {
  // Splits at the first equals sign, so any later one belongs to the value. "187=31200" gives
  // "187" and "31200".
  size_t eq = text.find('=');
  if (eq == std::string::npos)
    throw usage_error("--var: expected VARIABLE=VALUE (a name or number, such as manifold_pressure=30inHg), got \"" +
                      printable(text) + "\"");
  try {
    // The variable is resolved first because the value's text is read in terms of that variable,
    // its unit included.
    std::uint32_t id = model().variable_number(text.substr(0, eq));
    return {id, model().parse_value(id, text.substr(eq + 1))};
  } catch (const model_error& e) {
    throw usage_error("--var " + printable(text) + ": " + e.what());
  }
}

// Labels go to stdout and warnings to stderr. One assignment can draw both warnings, and a
// variable given twice is reported twice.
void report_variables(const std::vector<std::pair<std::uint32_t, double>>& vars, const std::set<std::uint32_t>& read) {
  for (auto [id, value] : vars) {
    std::string label = model().assignment_label(id, value);
    std::printf("%s\n", label.c_str());
    if (std::string range = model().range_warning(id, value); !range.empty())
      std::fprintf(stderr, "panelhost: warning: --var %s is %s\n", label.c_str(), range.c_str());
    if (!read.count(id)) std::fprintf(stderr, "panelhost: warning: --var %s: no gauge loaded reads it\n", label.c_str());
  }
}

}  // namespace panelhost
