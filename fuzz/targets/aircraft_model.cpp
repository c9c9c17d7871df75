// The aircraft model reader, on text: what it accepts has plain, unique names, positive scales
// and ordered ranges, and every look-up finds what it lists; what it refuses gets one line naming
// the file and, but for a UTF-16 file, one of its lines.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

#include "model/model.h"
#include "promise.h"

using namespace panelhost;

namespace {

// The first character must be a letter, so "n1_rpm" passes while "1n" and "N1" fail; an empty name
// stops at the first test.
bool plain(const std::string& name) {
  return !name.empty() && name[0] >= 'a' && name[0] <= 'z' &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

void check_accepted(const aircraft_model& m) {
  std::set<std::string> names;
  for (const model_variable& v : m.variables()) {
    PROMISE(v.number >= 1 && v.number <= 0x7FFFFFFF, "a token variable's number in range");
    PROMISE(plain(v.name) && names.insert(v.name).second, "a plain, unique variable name");
    // Addresses are compared, not contents: a look-up must return the very element of variables().
    // Two variables sharing a number would fail here too, since the number can lead to only one of
    // them.
    PROMISE(m.variable(v.number) == &v && m.variable(std::string_view(v.name)) == &v, "a variable found by number and name");
    PROMISE(std::isfinite(v.per_unit) && v.per_unit > 0, "a positive, finite scale");
    PROMISE(!v.has_range || (std::isfinite(v.low) && std::isfinite(v.high) && v.low <= v.high), "an ordered range");
    PROMISE(m.variable_number(v.name) == v.number, "a variable's name reads as its number");
    PROMISE(m.parse_value(v.number, std::to_string(7)) == 7, "a plain number reads as itself");
  }
  // The set is reused, so an event may carry the same name as a variable.
  names.clear();
  for (const model_event& e : m.events()) {
    PROMISE(e.number >= 1, "a key event's number in range");
    PROMISE(plain(e.name) && names.insert(e.name).second, "a plain, unique event name");
    PROMISE(m.event(e.number) == &e && m.event(std::string_view(e.name)) == &e, "an event found by number and name");
    // This holds both ways: an effect with variable 0 fails, and so does an effect of none that
    // still names a variable.
    PROMISE((e.effect == model_event::none) == (e.variable == 0), "an event acts on a variable unless its effect is none");
    PROMISE(std::isfinite(e.amount), "a finite amount");
    auto r = m.event_result(e, 0, 5);
    PROMISE(r.has_value() == (e.effect != model_event::none), "an effect changes its variable");
  }
  for (const model_tooltip& t : m.tooltips())
    PROMISE(!t.text.empty() && m.tooltip(t.help_id) == &t, "a tooltip found by its help id, with a text");
  names.clear();
  for (const model_unit& u : m.units()) {
    // Names are compared in lower case, so "PSI" and "psi" count as one unit listed twice.
    std::string name = u.name;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    PROMISE(u.decimals >= 0 && u.decimals <= 6 && names.insert(name).second, "a unit's decimals 0 to 6, once a unit");
  }
  // A value shown in its unit, with its decimals, reads back to within them.
  for (const model_variable& v : m.variables())
    for (double value : {0.0, -1.5, 12345.678, 1e20}) {
      // A large scale can push the product past what a double holds: 1e20 times a per_unit of
      // 1e300 is infinite, and infinity has no reading to compare.
      if (!std::isfinite(value * v.per_unit)) continue;
      double back = m.parse_value(v.number, m.value_in_unit(v.number, value * v.per_unit));
      // The allowance is half a unit, for a unit shown without decimals, plus a share that grows
      // with the value. For 12345.678 at a per_unit of 2 it is 2 * (0.5 + 0.123), about 1.25.
      // Switches are exempt.
      PROMISE(std::fabs(back - value * v.per_unit) <= v.per_unit * (0.5 + 1e-5 * std::fabs(value)) || v.is_switch(),
              "a value in its unit reads back");
    }
}

}  // namespace

void fuzz_aircraft_model(const std::uint8_t* data, std::size_t size) {
  const std::string file = "t.model", text(reinterpret_cast<const char*>(data), size);
  // One more than the line feeds, so empty text has one line and a final line feed opens another.
  const std::size_t lines = std::count(text.begin(), text.end(), '\n') + 1;
  try {
    check_accepted(aircraft_model::parse(text, file));
  } catch (const model_error& e) {
    const std::string message = e.what();
    check_refusal(message);
    PROMISE(message.compare(0, file.size() + 1, file + ":") == 0, "a refusal names the file: " + message);
    if (message.find("UTF-16") != std::string::npos) return;
    // atol stops at the first character that is no digit: "t.model:12: ..." is read from index 8
    // and gives 12. Without digits it gives 0, which the next check rejects.
    long line = std::atol(message.c_str() + file.size() + 1);
    PROMISE(line >= 1 && std::size_t(line) <= lines, "a refusal names a line of the file: " + message);
  }
}
