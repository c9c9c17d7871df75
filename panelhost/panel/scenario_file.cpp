// Reading a scenario file: its lines, checked, in tick order (docs/scenario.md).
#include "panel/scenario_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "model/model.h"
#include "util/errors.h"
#include "util/file_io.h"
#include "util/text.h"

namespace panelhost {
namespace {

// Turns a scenario file's text into checked lines in tick order. parse_scenario cuts the text into
// lines and words and hands them in a line_parser to read_line, which looks the command up in the
// scenario_commands table and calls that entry's reader to fill a scenario_line. The readers share
// line_parser's checks, whose failures throw host_error with file and line, so the first bad line
// ends the reading and no partial scenario is returned. max_tick bounds a line's tick and its
// duration separately.
constexpr int max_tick = 100000;

// One line's words: words[0] is the tick, words[1] the command, and arguments start at words[2].
// `file` is a reference, so the string must outlive the parser.
struct line_parser {
  const std::string& file;
  int line;
  std::vector<std::string> words;

  [[noreturn]] void fail(const std::string& what) const {
    throw host_error(file + ":" + std::to_string(line) + ": " + printable(what));
  }

  // Decimal, or hexadecimal after 0x. Not octal: "010" is ten, as it reads.
  long whole(const std::string& text, const std::string& what, long low, long high) const {
    // 0 or 1, and so also the index where "0x" would start: "-0x10" is read in base 16, as -16.
    size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+');
    bool hex = text.compare(sign, 2, "0x") == 0 || text.compare(sign, 2, "0X") == 0;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    // An empty text needs its own test, since strtoll leaves `end` at the terminator there. "12a"
    // and a lone "0x" stop at a letter, and errno catches what overflows long long.
    if (text.empty() || *end || errno || v < low || v > high)
      fail(what + ": expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
           ", got \"" + text + "\"");
    return long(v);
  }

  // VARIABLE=VALUE: the variable by name or number, the value in the simulator's numbers or in
  // the variable's unit (model/model.h).
  std::pair<std::uint32_t, double> assignment(const std::string& text) const {
    // Splits at the first "="; a further one stays in the value, for parse_value to judge.
    size_t eq = text.find('=');
    if (eq == std::string::npos) fail("expected VARIABLE=VALUE, got \"" + text + "\"");
    try {
      std::uint32_t id = model().variable_number(text.substr(0, eq));
      double value = model().parse_value(id, text.substr(eq + 1));
      if (!std::isfinite(value)) fail("expected a finite number after \"=\", got \"" + text.substr(eq + 1) + "\"");
      return {id, value};
    } catch (const model_error& e) {
      // Passed on through fail, so that the model's message also names the file and line.
      fail(e.what());
    }
  }

  // "g:10,-5" gives gauge "g", x 10, y -5; "10,-5" leaves the gauge empty, which means window
  // units. A second comma ends up in y, where whole() refuses it.
  scenario_point point(const std::string& text) const {
    scenario_point p;
    std::string xy = text;
    if (size_t colon = text.find(':'); colon != std::string::npos) {
      p.gauge = text.substr(0, colon), xy = text.substr(colon + 1);
      if (p.gauge.empty()) fail("expected GAUGE:X,Y or X,Y, got \"" + text + "\"");
    }
    size_t comma = xy.find(',');
    if (comma == std::string::npos) fail("expected a point X,Y or GAUGE:X,Y, got \"" + text + "\"");
    p.p = {std::int32_t(whole(xy.substr(0, comma), "x", -1000000, 1000000)),
           std::int32_t(whole(xy.substr(comma + 1), "y", -1000000, 1000000))};
    return p;
  }

  // "over N" at words[i], words[i + 1], ending the line.
  int over(size_t i) const {
    // The exact count comes first: it refuses missing and trailing words, and makes both indexes
    // valid.
    if (words.size() != i + 2 || words[i] != "over") fail("expected \"over TICKS\" at the end of the line");
    return int(whole(words[i + 1], "over", 1, max_tick));
  }

  // The limits count the tick and the command too, so 3 means one argument.
  void count(size_t low, size_t high, const char* form) const {
    if (words.size() < low || words.size() > high) fail(std::string("expected ") + form);
  }
};

// ASCII letters and digits, - and _, and characters beyond ASCII in UTF-8: a file name on every
// system, in no folder.
bool plain_picture_name(const std::string& s) {
  // The limit is 64 bytes, not characters. The lambda takes unsigned char because isalnum is
  // undefined for negative values other than EOF.
  return !s.empty() && s.size() <= 64 && clean_utf8(s) && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c >= 0x80;
  });
}

}  // namespace

namespace {

using k = scenario_line;

// Each command's reader: the words after TICK COMMAND into the line.
void read_set(const line_parser& p, scenario_line& l) {
  p.count(3, 1000, "set VARIABLE=VALUE...");
  for (size_t i = 2; i < p.words.size(); ++i) l.vars.push_back(p.assignment(p.words[i]));
}

void read_ramp(const line_parser& p, scenario_line& l) {
  const std::vector<std::string>& w = p.words;
  // In "5 ramp A=1 B=2 over 10" this is 4, so words 2 and 3 are assignments. Below 3 there is no
  // assignment; at w.size() there is no "over".
  size_t at = std::find(w.begin(), w.end(), "over") - w.begin();
  if (at < 3 || at == w.size()) p.fail("expected ramp VARIABLE=VALUE... over TICKS");
  for (size_t i = 2; i < at; ++i) l.vars.push_back(p.assignment(w[i]));
  l.over = p.over(at);
}

void read_point(const line_parser& p, scenario_line& l) {
  // Several commands share this reader, so the expected form is built from the command word
  // itself.
  p.count(3, 3, (p.words[1] + " POINT").c_str());
  l.from = p.point(p.words[2]);
}

void read_release(const line_parser& p, scenario_line& l) {
  p.count(2, 3, "release [POINT]");
  // Without has_point, a release that names no point would look like one at 0,0 of the window.
  if (p.words.size() == 3) l.from = p.point(p.words[2]), l.has_point = true;
}

void read_drag(const line_parser& p, scenario_line& l) {
  if (p.words.size() != 6) p.fail("expected drag POINT POINT over TICKS");
  l.from = p.point(p.words[2]), l.to = p.point(p.words[3]), l.over = p.over(4);
  // Two window points pass because both gauge names are empty. Points of different gauges are in
  // different coordinates, with no common line to step along.
  if (l.from.gauge != l.to.gauge) p.fail("drag: expected two window points or two points of the same gauge");
}

void read_frame(const line_parser& p, scenario_line& l) {
  p.count(3, 3, "frame NAME");
  if (!plain_picture_name(p.words[2]))
    p.fail("frame: expected a name of letters, digits, - and _ (or UTF-8 beyond ASCII), got \"" + p.words[2] + "\"");
  l.name = p.words[2];
}

void read_frames(const line_parser& p, scenario_line& l) {
  const std::vector<std::string>& w = p.words;
  // 0 can stand for off because "every" accepts nothing below 1.
  if (w.size() == 3 && w[2] == "off") l.over = 0;
  else if (w.size() == 4 && w[2] == "every") l.over = int(p.whole(w[3], "frames every", 1, max_tick));
  else p.fail("expected frames every TICKS, or frames off");
}

void read_end(const line_parser& p, scenario_line&) { p.count(2, 2, "end"); }

// The scenario's commands: the unknown command's message and the help's list come from here.
struct scenario_command {
  const char* name;
  scenario_line::kind_t kind;
  const char* form;  // as the help shows it
  const char* what;
  void (*read)(const line_parser&, scenario_line&);
};

// The order here is the order in the help and in the unknown command's message. A new command
// needs its kind in scenario_line as well.
const scenario_command scenario_commands[] = {
    {"set", k::set, "set VAR=V...", "set token variables (by name or number; V as for --var)", read_set},
    {"ramp", k::ramp, "ramp VAR=V... over T", "move them linearly to V, reached T ticks later", read_ramp},
    {"press", k::press, "press POINT", "press the left button", read_point},
    {"move", k::move, "move POINT", "move the pointer", read_point},
    {"release", k::release, "release [POINT]", "release the left button", read_release},
    {"click", k::click, "click POINT", "press and release", read_point},
    {"drag", k::drag, "drag POINT POINT over T", "press at the first, one step a tick, release at the second T ticks later",
     read_drag},
    {"hover", k::hover, "hover POINT", "print the cursor and the tooltip text there", read_point},
    {"frame", k::frame, "frame NAME", "write NAME.png after this tick", read_frame},
    {"frames", k::frames, "frames every T | off", "animation frames every T ticks from this tick on", read_frames},
    {"end", k::end, "end", "the last tick (default: when the last command is done)", read_end},
};

// Reads words[1], so read_line checks the word count before calling it. The names are complete
// once no entry has matched; the last is split off to follow "or".
const scenario_command& find_command(const line_parser& p) {
  const std::string& c = p.words[1];
  std::vector<std::string> names;
  for (const scenario_command& s : scenario_commands) {
    if (c == s.name) return s;
    names.push_back(s.name);
  }
  std::string last = names.back();
  names.pop_back();
  p.fail("unknown command \"" + c + "\": expected " + join(names) + " or " + last);
}

// One line's words, checked for their place in the scenario, as a scenario line.
scenario_line read_line(const line_parser& p, const scenario& s, bool ended) {
  if (p.words.size() < 2) p.fail("expected TICK COMMAND ..., got \"" + p.words[0] + "\"");
  scenario_line l;
  l.line = p.line;
  l.tick = int(p.whole(p.words[0], "tick", 0, max_tick));
  // Refuses whatever follows an end, even on the same tick or a second end; last_tick is that
  // end's tick here.
  if (ended) p.fail("comes after the end (tick " + std::to_string(s.last_tick) + ")");
  // Equal ticks pass, and such lines keep their order in the file.
  if (!s.lines.empty() && l.tick < s.lines.back().tick)
    p.fail("tick " + std::to_string(l.tick) + " comes after tick " + std::to_string(s.lines.back().tick) +
           ": lines go in tick order");
  const scenario_command& c = find_command(p);
  l.kind = c.kind;
  c.read(p, l);
  return l;
}

}  // namespace

std::string scenario_commands_help() {
  std::string out;
  for (const scenario_command& c : scenario_commands) {
    char line[160];
    // snprintf cuts an entry that outgrows the buffer, and its line break would be lost with it.
    std::snprintf(line, sizeof line, "  %-24s %s\n", c.form, c.what);
    out += line;
  }
  return out;
}

scenario parse_scenario(const std::string& bytes, const std::string& file) {
  std::string_view text = bytes;
  if (std::string refused = take_utf8(text, file); !refused.empty()) throw host_error(refused);
  scenario s;
  s.file = file;
  std::istringstream in{std::string(text)};
  std::string raw;
  bool ended = false;
  for (int number = 1; std::getline(in, raw); ++number) {
    // A "#" starts a comment even inside a word, so no name or value can hold one.
    if (size_t hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    line_parser p{file, number, {}};
    // A NUL would end a word early for the number readers and the rest would go unseen.
    if (raw.find('\0') != std::string::npos) p.fail("holds a NUL byte: not a text line");
    std::istringstream words(raw);
    // Splitting at white space also drops the carriage return of a CRLF line end.
    for (std::string w; words >> w;) p.words.push_back(w);
    if (p.words.empty()) continue;
    scenario_line l = read_line(p, s, ended);
    ended = l.kind == k::end;
    // A ramp at tick 10 over 50 makes the last tick 60, and a later set at 20 leaves it there. An
    // end at 40 then sets it to 40, cutting the ramp short. The `over` of frames is an interval,
    // not a duration, so it does not count.
    s.last_tick = ended ? l.tick : std::max(s.last_tick, l.tick + (l.kind == k::ramp || l.kind == k::drag ? l.over : 0));
    s.lines.push_back(l);
  }
  return s;
}

scenario read_scenario(const std::string& path) { return parse_scenario(read_file(path), path); }

}  // namespace panelhost
