// Reading the aircraft model file, and the model's names, units and effects.
#include "model/model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/errors.h"
#include "util/file_io.h"
#include "util/text.h"

namespace panelhost {

// panels/twin/aircraft.model, embedded at build time (cmake/embed.cmake).
extern const unsigned char built_in_model[];
// The array is declared without a bound, so sizeof cannot measure it here and its length comes as
// a symbol of its own.
extern const std::size_t built_in_model_size;

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// A whole number as the model and the command line write it: decimal, or hexadecimal after 0x.
// No sign, no octal: "010" is ten.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  int base = 10;
  // Needs a character after the prefix: "0x" alone stays decimal and fails at the x. "0x1F" leaves
  // "1F", read as 1 * 16 + 15 = 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) base = 16, text.remove_prefix(2);
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
          : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v * base + std::uint64_t(d);
    // Checked at each digit, so v is below 2^32 before the next multiplication and the 64-bit sum
    // cannot wrap.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return v;
}

// A decimal number, all of `text`.
std::optional<double> real_number(const std::string& text) {
  // strtod would skip leading blanks and accept them, so they are refused first; an empty text
  // would otherwise pass as 0, since nothing is left over at its end.
  if (text.empty() || blank(text[0])) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Anything left after the number refuses the whole text: "12x" stops at the x, and "abc" at its
  // first letter. Infinities and NaN do pass here; real_of refuses them.
  if (*end) return std::nullopt;
  return v;
}

// The first character must be a letter, which is how variable_number can tell a name from a
// number. 64 characters is the longest allowed.
bool plain_name(std::string_view s) {
  return !s.empty() && s.size() <= 64 && s[0] >= 'a' && s[0] <= 'z' &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Neither digits nor "-" can be in a unit, so a lone "-" in a variable line is free to mean no
// unit.
bool plain_unit(std::string_view s) {
  return !s.empty() && s.size() <= 16 && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%' || c == '/';
  });
}

// One line of the file: its first words, and the rest of it as the description.
struct model_line {
  // A reference, not a copy: the string must outlive the line. `text` shrinks from the front as
  // words are taken, so the order of the calls to word and need is the order of the fields.
  const std::string& file;
  int number;
  std::string_view text;

  // Errors take the form file:line: message. The message may quote text from the file, so it goes
  // through printable first.
  [[noreturn]] void fail(const std::string& what) const {
    throw model_error(file + ":" + std::to_string(number) + ": " + printable(what));
  }

  // Takes the next word; empty at the end of the line.
  std::string word() {
    size_t b = 0;
    while (b < text.size() && blank(text[b])) ++b;
    size_t e = b;
    while (e < text.size() && !blank(text[e])) ++e;
    std::string w(text.substr(b, e - b));
    // The blank after the word stays in `text`; the next word skips it, and rest trims it.
    text.remove_prefix(e);
    return w;
  }

  // Like word, but a line that ends too early is refused with the full form of the entry, so the
  // user sees which field is lacking.
  std::string need(const char* what, const char* form) {
    std::string w = word();
    if (w.empty()) fail(std::string("expected ") + what + ": " + form);
    return w;
  }

  std::string rest() const { return trim(std::string(text)); }

  // Zero is refused as well as anything above `high`. The message knows two limits, 0x7FFFFFFF and
  // 0xFFFFFFFF; a caller with another limit would need the wording extended. Both fit the 32-bit
  // result.
  std::uint32_t number_of(const std::string& w, const char* what, std::uint64_t high) const {
    auto v = whole_number(w);
    if (!v || *v < 1 || *v > high)
      fail(std::string(what) + ": expected a whole number from 1 to " + (high == 0x7FFFFFFF ? "2147483647" : "0xFFFFFFFF") +
           " (decimal, or hexadecimal after 0x), got \"" + w + "\"");
    return std::uint32_t(*v);
  }

  double real_of(const std::string& w, const char* what) const {
    auto v = real_number(w);
    if (!v || !std::isfinite(*v)) fail(std::string(what) + ": expected a number, got \"" + w + "\"");
    return *v;
  }

  std::string name_of(const std::string& w) const {
    if (!plain_name(w))
      fail("expected a name of lower-case letters, digits and _ beginning with a letter, got \"" + w + "\"");
    return w;
  }
};

const char variable_form[] = "variable NUMBER NAME UNIT PER-UNIT LOW HIGH DESCRIPTION";
const char event_form[] = "event NUMBER NAME EFFECT VARIABLE [AMOUNT] DESCRIPTION";
const char tooltip_form[] = "tooltip HELP-ID TEXT";
const char unit_form[] = "unit UNIT DECIMALS DESCRIPTION";
const char hide_form[] = "hide VARIABLE WHY";

// The decimals of the units a model file need not give.
const model_unit default_units[] = {{"inHg", 2}, {"rpm", 0}, {"deg", 0}, {"%", 1}};
// value_in_unit prints into a fixed buffer that has room for this many decimals; look there before
// raising it.
constexpr int max_decimals = 6;

// Takes the fields in the order of variable_form, each checked as it is read, so the first bad
// field is the one reported. What is left becomes the description, which may be empty.
model_variable read_variable(model_line& l) {
  model_variable v;
  v.line = l.number;
  v.number = l.number_of(l.need("a token variable number", variable_form), "token variable", 0x7FFFFFFF);
  v.name = l.name_of(l.need("a name", variable_form));
  std::string unit = l.need("a unit (- for none)", variable_form);
  if (unit != "-" && !plain_unit(unit)) l.fail("unit: expected letters, % and /, or - for none, got \"" + unit + "\"");
  v.unit = unit == "-" ? "" : unit;
  v.per_unit = l.real_of(l.need("how many of the simulator's numbers make one unit", variable_form), "per-unit");
  if (v.per_unit <= 0) l.fail("per-unit: expected a number above 0, got " + short_number(v.per_unit));
  // With no unit to convert to, the simulator's number is itself the value, so any scale but 1 is
  // refused.
  if ((v.unit.empty() || v.is_switch()) && v.per_unit != 1)
    l.fail("per-unit: a " + std::string(v.unit.empty() ? "plain number" : "switch") + " has 1, got " + short_number(v.per_unit));
  std::string low = l.need("the range's low end (- for none)", variable_form);
  std::string high = l.need("the range's high end (- for none)", variable_form);
  // A range is given whole or not at all: "0 -" and "- 100" are both refused. has_range stays
  // false for "- -", and low and high mean nothing then.
  if ((low == "-") != (high == "-")) l.fail("range: expected two numbers, or - - for none");
  if (low != "-") {
    v.has_range = true;
    v.low = l.real_of(low, "range");
    v.high = l.real_of(high, "range");
    // Equal ends pass, giving a range of one value.
    if (v.low > v.high) l.fail("range: the low end " + low + " is above the high end " + high);
  }
  v.description = l.rest();
  return v;
}

// An event as read, its variable and amount resolved once every variable is known.
struct pending_event {
  model_event e;
  std::string variable, amount;
};

// Reads the line but looks up no variable, since that may be declared further down. The variable
// and the amount stay as text until model_reader::resolve.
pending_event read_event(model_line& l) {
  pending_event p;
  p.e.line = l.number;
  p.e.number = l.number_of(l.need("a key event number", event_form), "key event", 0xFFFFFFFF);
  p.e.name = l.name_of(l.need("a name", event_form));
  std::string effect = l.need("an effect: set, toggle, add or none", event_form);
  if (effect == "set") p.e.effect = model_event::set;
  else if (effect == "toggle") p.e.effect = model_event::toggle;
  else if (effect == "add") p.e.effect = model_event::add;
  else if (effect == "none") p.e.effect = model_event::none;
  else l.fail("unknown effect \"" + effect + "\": expected set, toggle, add or none");
  p.variable = l.need("the variable it acts on (- for none)", event_form);
  // Both sides must agree: effect none goes with "-", and the others need a variable. Either
  // mismatch lands here, and the message is chosen by the effect.
  if ((p.variable == "-") != (p.e.effect == model_event::none))
    l.fail(p.e.effect == model_event::none ? "an event of effect none names no variable: expected -"
                                           : "expected the variable it acts on, got -");
  // Only add takes an amount. After set or toggle the word following the variable already belongs
  // to the description, even if it is a number.
  if (p.e.effect == model_event::add) p.amount = l.need("the amount it adds", event_form);
  p.e.description = l.rest();
  return p;
}

model_tooltip read_tooltip(model_line& l) {
  model_tooltip t;
  t.line = l.number;
  t.help_id = l.number_of(l.need("a help id", tooltip_form), "help id", 0xFFFFFFFF);
  t.text = l.rest();
  // The text is all a tooltip has to show, so unlike the descriptions it may not be empty.
  if (t.text.empty()) l.fail(std::string("expected the tooltip's text: ") + tooltip_form);
  return t;
}

model_unit read_unit(model_line& l) {
  model_unit u;
  u.line = l.number;
  u.name = l.need("a unit", unit_form);
  if (!plain_unit(u.name)) l.fail("unit: expected letters, % and /, got \"" + u.name + "\"");
  std::string decimals = l.need("the decimals a value in it is shown with", unit_form);
  // One character only, so "02" and "0x1" are refused; a single digit from 7 to 9 then fails the
  // limit. The description after it is not kept.
  auto n = decimals.size() == 1 ? whole_number(decimals) : std::nullopt;
  if (!n || *n > max_decimals)
    l.fail("decimals: expected a whole number from 0 to " + std::to_string(max_decimals) + ", got \"" + decimals + "\"");
  u.decimals = int(*n);
  return u;
}

// A hide entry as read: the variable, by name or number, is found once every variable is known.
struct pending_hide {
  std::string variable;
  int line = 0;
};

pending_hide read_hide(model_line& l) { return {l.need("the token variable to hide, by name or number", hide_form), l.number}; }

// A linear search comparing the member `field` points to; null when none matches. The pointer is
// into the vector, so adding to that vector may leave it dangling.
template <class T, class Key>
const T* find_in(const std::vector<T>& list, Key key, Key T::*field) {
  for (const T& x : list)
    if (x.*field == key) return &x;
  return nullptr;
}

// True for a unit without letters, such as "%", which is written against the number: "50%" but
// "29.92 inHg". True for an empty unit too, so that with_unit adds no trailing space.
bool symbol_unit(const std::string& unit) {
  return std::none_of(unit.begin(), unit.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

std::string with_unit(double v, const std::string& unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text + (symbol_unit(unit) ? unit : " " + unit);
}

}  // namespace

std::string short_number(double v) {
  char text[40];
  // Infinity fails the second test and goes on to the loop; so does a whole number from 1e15 up,
  // which is then written with an exponent where that is shorter.
  if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", v == 0 ? 0.0 : v);  // whole: no exponent, no "-0"
    return text;
  }
  // Takes the fewest digits that read back as the same double: 0.1 stops at one digit. 17 are
  // enough for any finite double. NaN equals nothing, so it runs through to the end and keeps its
  // last text.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  return text;
}

// The model's entries as parse reads them, each checked against those before it.
struct model_reader {
  aircraft_model& m;
  std::vector<pending_event> events;  // resolved once every variable is known
  std::vector<pending_hide> hides;    // likewise

  // Reads one line by its first word. Blank lines and those whose first word begins with # are
  // passed over; a # later in a line is ordinary text.
  void entry(model_line& l) {
    std::string keyword = l.word();
    if (keyword.empty() || keyword[0] == '#') return;
    if (keyword == "variable") add_variable(l, read_variable(l));
    else if (keyword == "event") add_event(l, read_event(l));
    else if (keyword == "tooltip") add_tooltip(l, read_tooltip(l));
    else if (keyword == "unit") add_unit(l, read_unit(l));
    else if (keyword == "hide") hides.push_back(read_hide(l));
    else l.fail("unknown entry \"" + keyword + "\": expected variable, event, tooltip, unit or hide (or # for a comment)");
  }

  // Number and name must each be new, since both are used to look a variable up. The pointer found
  // is used for the message only, before the push_back that could move the list.
  void add_variable(model_line& l, const model_variable& v) {
    if (const model_variable* o = m.variable(v.number))
      l.fail("token variable " + std::to_string(v.number) + " is declared already, on line " + std::to_string(o->line));
    if (const model_variable* o = m.variable(std::string_view(v.name)))
      l.fail("the name " + v.name + " is taken already, by token variable " + std::to_string(o->number) + " on line " +
             std::to_string(o->line));
    m.variables_.push_back(v);
  }

  void add_event(model_line& l, const pending_event& p) {
    // Compares with the pending events, because the model's own list stays empty until resolve
    // fills it.
    for (const pending_event& o : events) {
      if (o.e.number == p.e.number)
        l.fail("key event " + hex(p.e.number) + " is declared already, on line " + std::to_string(o.e.line));
      if (o.e.name == p.e.name)
        l.fail("the name " + p.e.name + " is taken already, by key event " + hex(o.e.number) + " on line " +
               std::to_string(o.e.line));
    }
    events.push_back(p);
  }

  void add_tooltip(model_line& l, const model_tooltip& t) {
    if (const model_tooltip* o = m.tooltip(t.help_id))
      l.fail("help id " + hex(t.help_id) + " has a text already, on line " + std::to_string(o->line));
    m.tooltips_.push_back(t);
  }

  void add_unit(model_line& l, const model_unit& u) {
    // Units are compared without case, as value_in_unit looks them up. The defaults are not in
    // this list, so a file may give its own decimals for "rpm", say.
    for (const model_unit& o : m.units_)
      if (lower(o.name) == lower(u.name)) l.fail("unit " + u.name + " has its decimals already, on line " + std::to_string(o.line));
    m.units_.push_back(u);
  }

  // An event's variable may be declared anywhere in the file: by name, or by a number the model
  // need not know.
  void resolve(pending_event& p) {
    // The line's text was used up long ago; this one has just the file and number, so that fail
    // can point at the entry.
    model_line l{m.file_, p.e.line, {}};
    if (p.e.effect != model_event::none) {
      // Only a well-formed name gets this short message. A number passes through to
      // variable_number, which checks its limits but not whether the model has it.
      if (plain_name(p.variable) && !m.variable(std::string_view(p.variable)))
        l.fail("no token variable named " + p.variable + " in the model");
      try {
        p.e.variable = m.variable_number(p.variable);
      } catch (const model_error& e) {
        l.fail(e.what());
      }
    }
    if (p.e.effect == model_event::add) {
      try {
        // Needs the variable number set above, since the amount may carry that variable's unit and
        // is then converted to the simulator's numbers. For a variable the model does not know, a
        // bare number is all it takes.
        p.e.amount = m.parse_value(p.e.variable, p.amount);
      } catch (const model_error& e) {
        l.fail(std::string("amount: ") + e.what());
      }
      // parse_value lets strtod's infinities through, and adding one would ruin the value at
      // event_result.
      if (!std::isfinite(p.e.amount)) l.fail("amount: expected a finite number, got \"" + p.amount + "\"");
    }
    m.events_.push_back(p.e);
  }

  // A hidden variable is one of the model's, declared anywhere in the file.
  void resolve(const pending_hide& h) {
    model_line l{m.file_, h.line, {}};
    std::uint32_t number = 0;
    try {
      number = m.variable_number(h.variable);
    } catch (const model_error& e) {
      l.fail(std::string("hide: ") + e.what());
    }
    model_variable* v = nullptr;
    for (model_variable& x : m.variables_)
      if (x.number == number) v = &x;
    // Stricter than for events: there must be a variable to mark, so a valid number the model
    // lacks is refused.
    if (!v) l.fail("hide: token variable " + std::to_string(number) + " is not in the model: declare it with a variable line");
    // Compared by the variable found, so hiding it once by name and once by number is caught as a
    // duplicate too.
    if (v->hidden) l.fail("hide: token variable " + m.variable_label(v->number) + " is hidden already");
    v->hidden = true;
  }
};

// Two passes: each line is read and checked against those before it, then events and hides are
// resolved against the full list of variables. Any error throws, so no half-read model is
// returned.
aircraft_model aircraft_model::parse(std::string_view text, const std::string& file) {
  if (std::string refused = take_utf8(text, file); !refused.empty()) throw model_error(refused);
  aircraft_model m;
  m.file_ = file;
  model_reader reader{m};
  for (int number = 1; !text.empty(); ++number) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // A last line without a line feed takes all that is left, which empties `text` and ends the
    // loop. A line feed at the very end of the file starts no further line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Drops the carriage return of a CR LF line end, which would otherwise stick to the last word.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    model_line l{file, number, raw};
    if (raw.find('\0') != std::string_view::npos) l.fail("holds a NUL byte: not a text line");
    if (!clean_utf8(raw)) l.fail("holds a control character or is not UTF-8 text");
    reader.entry(l);
  }
  // Must wait for the loop above to finish, or a variable declared below its event would not be
  // found. Events keep the file's order.
  for (pending_event& p : reader.events) reader.resolve(p);
  for (const pending_hide& h : reader.hides) reader.resolve(h);
  return m;
}

aircraft_model aircraft_model::read(const std::string& path) {
  std::string text;
  try {
    text = read_file(path);
  } catch (const host_error& e) {
    // Turned into model_error so that a file that cannot be read fails the same way as one that
    // cannot be parsed.
    throw model_error(e.what());
  }
  return parse(text, path);
}

const aircraft_model& aircraft_model::built_in() {
  // Parsed on the first call and kept until the program ends, so references to it stay valid.
  static const aircraft_model m =
      parse(std::string_view(reinterpret_cast<const char*>(built_in_model), built_in_model_size), "panels/twin/aircraft.model (built in)");
  return m;
}

// Null when the model has no such variable. This and the lookups below return pointers into the
// model's own lists, good only while the model lives unchanged.
const model_variable* aircraft_model::variable(std::uint32_t number) const {
  return find_in(variables_, number, &model_variable::number);
}

const model_variable* aircraft_model::variable(std::string_view name) const {
  for (const model_variable& v : variables_)
    if (v.name == name) return &v;
  return nullptr;
}

const model_event* aircraft_model::event(std::uint32_t number) const { return find_in(events_, number, &model_event::number); }

const model_event* aircraft_model::event(std::string_view name) const {
  for (const model_event& e : events_)
    if (e.name == name) return &e;
  return nullptr;
}

const model_tooltip* aircraft_model::tooltip(std::uint32_t help_id) const {
  return find_in(tooltips_, help_id, &model_tooltip::help_id);
}

std::uint32_t aircraft_model::variable_number(std::string_view text) const {
  // The first character decides: a digit means a number, which need not be in the model; anything
  // else must be a name that is.
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    auto v = whole_number(text);
    if (!v || *v < 1 || *v > 0x7FFFFFFF)
      throw model_error("token variable: expected a whole number from 1 to 2147483647 (decimal, or hexadecimal after 0x) "
                        "or a name, got \"" + printable(std::string(text)) + "\"");
    return std::uint32_t(*v);
  }
  if (const model_variable* v = variable(text)) return v->number;
  throw model_error("no token variable named \"" + printable(std::string(text)) + "\" in the model " + file_ +
                    " (panelhost model lists them)");
}

// Returns the value in the simulator's numbers. A bare number is taken as already being that; one
// followed by the variable's unit is converted by from_unit. "29.92inHg" and "29.92 inHg" read
// alike, and case does not matter.
double aircraft_model::parse_value(std::uint32_t number, std::string_view text) const {
  const model_variable* v = variable(number);
  std::string t = trim(std::string(text));
  if (v && v->is_switch() && (lower(t) == "on" || lower(t) == "off")) return lower(t) == "on" ? 1 : 0;
  // Built before parsing because three refusals below share it; the example it shows is the
  // range's high end, or 1 without a range.
  const std::string expected =
      !v ? "a number (token variable " + std::to_string(number) + " is not in the model, so it takes no unit)"
      : v->is_switch() ? "a number, off or on"
      : v->unit.empty() ? "a number"
                        : "a number, or a number in " + v->unit + " such as " + short_number(v->has_range ? v->high : 1) + v->unit;
  const std::string got = ", got \"" + printable(t) + "\"";
  if (t.empty() || blank(t[0])) throw model_error("expected " + expected + got);
  char* end = nullptr;
  double value = std::strtod(t.c_str(), &end);
  // strtod took nothing, so the text does not begin with a number.
  if (end == t.c_str()) throw model_error("expected " + expected + got);
  std::string unit = trim(end);
  if (unit.empty()) return value;
  // A unit is accepted only for a variable that has one and is no switch; a switch's words were
  // dealt with above.
  if (v && !v->unit.empty() && !v->is_switch() && lower(unit) == lower(v->unit)) return v->from_unit(value);
  throw model_error("expected " + expected + got);
}

std::string aircraft_model::variable_label(std::uint32_t number) const {
  const model_variable* v = variable(number);
  return std::to_string(number) + (v ? " " + v->name : "");
}

std::string aircraft_model::value_label(std::uint32_t number, double value) const {
  const model_variable* v = variable(number);
  std::string n = short_number(value);
  // An unknown variable, one without a unit, or an infinity or NaN gets the bare number.
  if (!v || v->unit.empty() || !std::isfinite(value)) return n;
  if (v->is_switch()) return n + (value != 0 ? " (on)" : " (off)");
  // With a scale of 1 both figures would be the same, so it is shown once; otherwise the
  // simulator's number comes first and the converted one follows in brackets.
  if (v->per_unit == 1) return with_unit(value, v->unit);
  return n + " (" + with_unit(v->in_unit(value), v->unit) + ")";
}

std::vector<model_unit> aircraft_model::units() const {
  // The file's units go in first and a default is added only where no name matches, so the file's
  // decimals win.
  std::vector<model_unit> all = units_;
  for (const model_unit& d : default_units)
    if (std::none_of(all.begin(), all.end(), [&](const model_unit& u) { return lower(u.name) == lower(d.name); }))
      all.push_back(d);
  return all;
}

// For display: just the value in its unit, with that unit's decimals. A unit without decimals
// given, or a size of 1e15 or more, falls through to with_unit and its six significant digits.
std::string aircraft_model::value_in_unit(std::uint32_t number, double value) const {
  const model_variable* v = variable(number);
  if (!v || v->unit.empty() || !std::isfinite(value)) return short_number(value);
  // A switch holding neither 0 nor 1, such as 0.5, is shown as the number rather than passed off
  // as on.
  if (v->is_switch()) return value == 0 ? "off" : value == 1 ? "on" : short_number(value);
  for (const model_unit& u : units())
    if (lower(u.name) == lower(v->unit) && std::fabs(v->in_unit(value)) < 1e15) {  // else too long to show so
      char text[48];
      std::snprintf(text, sizeof text, "%.*f", u.decimals, v->in_unit(value));
      std::string shown = text;
      // Rounding can leave a sign on nothing: -0.04 at one decimal prints as "-0.0" and is shown
      // as "0.0". "-0.1" holds another digit and keeps its sign.
      if (shown[0] == '-' && shown.find_first_not_of("-0.") == std::string::npos) shown.erase(0, 1);  // no "-0.0"
      return shown + (symbol_unit(v->unit) ? v->unit : " " + v->unit);
    }
  return with_unit(v->in_unit(value), v->unit);
}

std::string aircraft_model::event_label(std::uint32_t number) const {
  const model_event* e = event(number);
  return hex(number) + (e ? " " + e->name : "");
}

std::string aircraft_model::assignment_label(std::uint32_t number, double value) const {
  return variable_label(number) + " = " + value_label(number, value);
}

std::string aircraft_model::key_event_label(std::uint32_t number, std::int32_t value) const {
  const model_event* e = event(number);
  // Only a set event's value is a value of its variable, so only that gets the unit; for the
  // others it is printed as the plain integer.
  return event_label(number) + " value " +
         (e && e->effect == model_event::set ? value_label(e->variable, double(value)) : std::to_string(value));
}

std::string aircraft_model::range_warning(std::uint32_t number, double value) const {
  const model_variable* v = variable(number);
  // Empty means nothing to warn of. The ends belong to the range, and NaN compares false both
  // ways, so it draws no warning. The test uses the simulator's numbers, the text the ends as the
  // file gives them.
  if (!v || !v->has_range || !(value < v->low_number() || value > v->high_number())) return "";
  if (v->is_switch() || v->unit.empty())
    return "outside its range " + short_number(v->low) + " to " + short_number(v->high);
  return "outside its range " + short_number(v->low) + " to " + with_unit(v->high, v->unit);
}

// Works out the variable's new value and changes nothing itself; the caller stores it. Empty for
// effect none.
std::optional<double> aircraft_model::event_result(const model_event& e, double current, std::int32_t value) const {
  const model_variable* v = variable(e.variable);
  // Holds a result within the range if there is one: with a high end of 100, adding 10 to 95 gives
  // 100, not 105.
  auto held = [&](double x) { return v && v->has_range ? std::fmin(std::fmax(x, v->low_number()), v->high_number()) : x; };
  switch (e.effect) {
    case model_event::set: return held(double(value));
    // Any value but 0 counts as on, so 5 goes to 0 and 0 to 1. The range is not applied.
    case model_event::toggle: return current != 0 ? 0.0 : 1.0;
    case model_event::add: return held(current + e.amount);
    case model_event::none: break;
  }
  return std::nullopt;
}

namespace {
// Held in a function so that it exists from its first use, whatever the order of static
// initialisation. Empty stands for the built-in model.
std::optional<aircraft_model>& chosen_model() {
  static std::optional<aircraft_model> m;
  return m;
}
}  // namespace

const aircraft_model& model() { return chosen_model() ? *chosen_model() : aircraft_model::built_in(); }
// Replaces the model for the whole program. References and pointers got from an earlier chosen
// model must not be used after this, nor after use_built_in_model.
void use_model(aircraft_model m) { chosen_model() = std::move(m); }
void use_built_in_model() { chosen_model().reset(); }
bool using_built_in_model() { return !chosen_model(); }

}  // namespace panelhost
