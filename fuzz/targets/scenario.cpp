// The scenario reader, on text: what it accepts is in tick order and within bounds, prints and
// reads back the same; what it refuses gets one line naming one of the file's lines (or, for a
// UTF-16 file, the file alone).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "panel/scenario_file.h"
#include "printers.h"
#include "promise.h"
#include "util/errors.h"
#include "util/text.h"

using namespace panelhost;

namespace {

constexpr int max_tick = 100000;

void check_accepted(const scenario& s, std::size_t lines) {
  using k = scenario_line;
  // From 0, the first line's number must be at least 1 while its tick may be 0; after that, ticks
  // may repeat but line numbers may not.
  int tick = 0, line = 0;
  for (const scenario_line& l : s.lines) {
    PROMISE(l.line > line && std::size_t(l.line) <= lines, "lines in file order, each one of the file's");
    PROMISE(l.tick >= tick && l.tick <= max_tick, "ticks in order, within bounds");
    PROMISE(l.tick <= s.last_tick, "the run reaches every line");
    line = l.line, tick = l.tick;
    for (auto [id, v] : l.vars) PROMISE(id >= 1 && id <= 0x7FFFFFFF && std::isfinite(v), "a variable and a number");
    PROMISE(l.vars.empty() == (l.kind != k::set && l.kind != k::ramp), "variables only where set or ramped");
    // Both points are checked whatever the kind, so a line that uses neither must still hold
    // values within bounds.
    for (const scenario_point* p : {&l.from, &l.to})
      PROMISE(std::abs(p->p.x) <= 1000000 && std::abs(p->p.y) <= 1000000 && p->gauge.find(':') == std::string::npos,
              "points within bounds");
    if (l.kind == k::ramp || l.kind == k::drag) PROMISE(l.over >= 1 && l.over <= max_tick, "a ramp or drag lasts");
    if (l.kind == k::drag) PROMISE(l.from.gauge == l.to.gauge, "a drag stays in one gauge's pixels or the window's");
    // Bytes from 0x80 up pass the character test because clean_utf8 has already judged them.
    if (l.kind == k::frame)
      PROMISE(!l.name.empty() && l.name.size() <= 64 && clean_utf8(l.name) &&
                  std::all_of(l.name.begin(), l.name.end(),
                              [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c >= 0x80; }),
              "a picture name is a plain file name");
    // Comparing addresses works because l refers to the element itself; a copy would never match.
    if (l.kind == k::end) PROMISE(&l == &s.lines.back() && s.last_tick == l.tick, "the end is the last line");
  }
  // Twice the limit, as a ramp or drag may start at tick 100000 and last 100000 more.
  PROMISE(s.last_tick >= 0 && s.last_tick <= 2 * max_tick, "a run of bounded length");
}

}  // namespace

void fuzz_scenario(const std::uint8_t* data, std::size_t size) {
  const std::string file = "t.scn", text(reinterpret_cast<const char*>(data), size);
  // One more than the newlines: empty text has one line, and "a\n" counts as two, the second
  // empty.
  const std::size_t lines = std::count(text.begin(), text.end(), '\n') + 1;
  scenario s;
  try {
    s = parse_scenario(text, file);
  } catch (const host_error& e) {
    const std::string message = e.what();
    check_refusal(message);
    PROMISE(message.compare(0, file.size() + 1, file + ":") == 0, "a refusal names the file: " + message);
    if (message == file + ": is UTF-16 text; expected UTF-8") return;
    // Reads the digits after "t.scn:", so "t.scn:12: ..." gives 12; without digits atol gives 0,
    // which fails the next check.
    long line = std::atol(message.c_str() + file.size() + 1);
    PROMISE(line >= 1 && std::size_t(line) <= lines, "a refusal names a line of the file: " + message);
    return;
  }
  check_accepted(s, lines);
  const std::string printed = print_scenario(s);
  scenario again;
  try {
    // A refusal here breaks a promise, unlike one of the fuzzed input, so it is caught apart and
    // reported with the printed text.
    again = parse_scenario(printed, file);
  } catch (const host_error& e) {
    broken_promise(std::string("the printed scenario reads back, but: ") + e.what() + "\n" + printed);
  }
  PROMISE(same_scenario(s, again), "the printed scenario reads back the same:\n" + printed);
}
