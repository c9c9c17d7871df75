// Reading a scenario and running it against a panel window.
#include "panel/scenario.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "aircraft/aircraft.h"
#include "util/text.h"

namespace panelhost {
namespace {

constexpr int max_tick = 100000;

struct line_parser {
  const std::string& file;
  int line;
  std::vector<std::string> words;

  [[noreturn]] void fail(const std::string& what) const {
    throw host_error(file + ":" + std::to_string(line) + ": " + printable(what));
  }

  long whole(const std::string& text, const std::string& what, long low, long high) const {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end || errno || v < low || v > high)
      fail(what + ": expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
           ", got \"" + text + "\"");
    return long(v);
  }

  std::pair<UINT32, double> assignment(const std::string& text) const {
    size_t eq = text.find('=');
    if (eq == std::string::npos) fail("expected VARIABLE=VALUE, got \"" + text + "\"");
    UINT32 id = UINT32(whole(text.substr(0, eq), "token variable", 1, 0x7FFFFFFF));
    std::string v = text.substr(eq + 1);
    char* end = nullptr;
    double value = std::strtod(v.c_str(), &end);
    if (v.empty() || *end || !std::isfinite(value)) fail("expected a number after \"=\", got \"" + v + "\"");
    return {id, value};
  }

  scenario_point point(const std::string& text) const {
    scenario_point p;
    std::string xy = text;
    if (size_t colon = text.find(':'); colon != std::string::npos) {
      p.gauge = text.substr(0, colon), xy = text.substr(colon + 1);
      if (p.gauge.empty()) fail("expected GAUGE:X,Y or X,Y, got \"" + text + "\"");
    }
    size_t comma = xy.find(',');
    if (comma == std::string::npos) fail("expected a point X,Y or GAUGE:X,Y, got \"" + text + "\"");
    p.p = {SINT32(whole(xy.substr(0, comma), "x", -1000000, 1000000)),
           SINT32(whole(xy.substr(comma + 1), "y", -1000000, 1000000))};
    return p;
  }

  // "over N" at words[i], words[i + 1], ending the line.
  int over(size_t i) const {
    if (words.size() != i + 2 || words[i] != "over") fail("expected \"over TICKS\" at the end of the line");
    return int(whole(words[i + 1], "over", 1, max_tick));
  }

  void count(size_t low, size_t high, const char* form) const {
    if (words.size() < low || words.size() > high) fail(std::string("expected ") + form);
  }
};

bool plain_picture_name(const std::string& s) {
  return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_';
  });
}

std::string point_text(const scenario_point& p) {
  return (p.gauge.empty() ? "" : p.gauge + ":") + std::to_string(p.p.x) + "," + std::to_string(p.p.y);
}

// The mouse pointer: an arrow with its tip at (x, y), white with a dark edge, `size` pixels per
// unit of its 12 x 19 outline.
void draw_pointer(canvas& c, double x, double y, double size) {
  static const double arrow[][2] = {{0, 0}, {0, 16}, {4, 12.5}, {7, 18.5}, {9.5, 17.5}, {6.5, 11.5}, {11.5, 11.5}};
  auto inside = [&](double px, double py) {
    bool in = false;
    for (size_t i = 0, j = std::size(arrow) - 1; i < std::size(arrow); j = i++) {
      double xi = x + arrow[i][0] * size, yi = y + arrow[i][1] * size;
      double xj = x + arrow[j][0] * size, yj = y + arrow[j][1] * size;
      if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
  };
  int x0 = int(std::floor(x - 2)), y0 = int(std::floor(y - 2));
  int x1 = int(std::ceil(x + 14 * size)), y1 = int(std::ceil(y + 21 * size));
  const double edge = std::max(1.0, size);
  for (int py = y0; py <= y1; ++py)
    for (int px = x0; px <= x1; ++px) {
      int body = 0, rim = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          double sx = px + (i + 0.5) / 4, sy = py + (j + 0.5) / 4;
          if (inside(sx, sy)) ++body;
          else if (inside(sx - edge, sy) || inside(sx + edge, sy) || inside(sx, sy - edge) || inside(sx, sy + edge) ||
                   inside(sx - edge, sy - edge))
            ++rim;
        }
      if (rim) c.blend(px, py, {20, 20, 20, 255}, rim / 16.0);
      if (body) c.blend(px, py, {250, 250, 250, 255}, body / 16.0);
    }
}

class runner {
 public:
  runner(panel& p, const scenario& s, const scenario_options& o) : p_(p), s_(s), o_(o) {
    for (auto& g : p_.gauges()) seen_.push_back(g.g->sent().size());
  }

  scenario_result run() {
    size_t next = 0;
    for (tick_ = 0; tick_ <= s_.last_tick; ++tick_) {
      step_ramps();
      step_drag();
      for (; next < s_.lines.size() && s_.lines[next].tick == tick_; ++next) line(s_.lines[next]);
      p_.run(1);
      pictures();
    }
    if (!o_.output.empty()) write_log();
    return std::move(r_);
  }

 private:
  struct ramp_state {
    UINT32 var;
    double from, to;
    int start, over;
  };
  struct drag_state {
    scenario_point from, to;
    int start, over, line;
  };

  [[noreturn]] void fail(const scenario_line& l, const std::string& what) const {
    throw host_error(s_.file + ":" + std::to_string(l.line) + ": " + what);
  }

  void say(const std::string& text) const {
    if (o_.transcript) std::fprintf(o_.transcript, "tick %d %s\n", tick_, text.c_str());
  }

  void step_ramps() {
    for (auto it = ramps_.begin(); it != ramps_.end();) {
      int k = tick_ - it->start;
      p_.vars().set(it->var, k >= it->over ? it->to : it->from + (it->to - it->from) * k / it->over);
      it = k >= it->over ? ramps_.erase(it) : it + 1;
    }
  }

  static scenario_point between(const scenario_point& a, const scenario_point& b, int k, int n) {
    auto lerp = [&](SINT32 u, SINT32 v) { return SINT32(u + std::lround(double(v - u) * k / n)); };
    return {a.gauge, {lerp(a.p.x, b.p.x), lerp(a.p.y, b.p.y)}};
  }

  void step_drag() {
    if (!drag_) return;
    int k = tick_ - drag_->start;
    scenario_line l;
    l.line = drag_->line;
    move_to(l, between(drag_->from, drag_->to, k, drag_->over));
    if (k == drag_->over) release_at(l, drag_->to), drag_.reset();
  }

  // The gauge and gauge pixel a point names.
  std::pair<panel::placed*, PIXPOINT> resolve(const scenario_line& l, const scenario_point& at) {
    if (at.gauge.empty()) {
      panel::hit h = p_.at(at.p);
      return {h.gauge, h.point};
    }
    panel::placed* g = p_.find(at.gauge);
    if (!g) {
      std::string names;
      for (auto& other : p_.gauges()) names += (names.empty() ? "" : ", ") + other.g->name();
      fail(l, "no gauge \"" + at.gauge + "\" in [" + p_.layout().name + "] (it has: " + names + ")");
    }
    return {g, at.p};
  }

  // Where the pointer is drawn, in window units.
  void point_at(panel::placed* g, const scenario_point& at, PIXPOINT gauge_point) {
    pointer_ = true;
    if (at.gauge.empty()) px_ = at.p.x + 0.5, py_ = at.p.y + 0.5;
    else panel::to_window(*g, gauge_point, px_, py_);
  }

  // Key events the gauges sent since the last look, into the log.
  void collect() {
    auto& gauges = p_.gauges();
    for (size_t i = 0; i < gauges.size(); ++i) {
      const auto& sent = gauges[i].g->sent();
      for (; seen_[i] < sent.size(); ++seen_[i]) {
        const key_event& e = sent[seen_[i]];
        r_.events.push_back({tick_, gauges[i].g->name(), e.event, e.value});
        say("key event " + hex(e.event) + " value " + std::to_string(SINT32(e.value)) + " from " + gauges[i].g->name());
      }
    }
  }

  void press_at(const scenario_line& l, const scenario_point& at) {
    if (down_) fail(l, "press: the left button is down already (since line " + std::to_string(down_line_) + ")");
    auto [g, gp] = resolve(l, at);
    down_ = true, down_line_ = l.line, captured_ = g;
    point_at(g, at, gp);
    say("press " + point_text(at) + (g ? " on " + g->g->name() + " at " + std::to_string(gp.x) + "," + std::to_string(gp.y) : ": no gauge there"));
    if (g) g->g->mouse(mouse_action::left_press, gp);
    collect();
  }

  // While the button is down the gauge it was pressed on has the mouse, wherever it goes.
  PIXPOINT captured_point(const scenario_line& l, const scenario_point& at) {
    if (at.gauge.empty()) return panel::to_gauge(*captured_, at.p);
    if (at.gauge != captured_->g->name())
      fail(l, "the left button is held on " + captured_->g->name() + ", not on " + at.gauge);
    return at.p;
  }

  void move_to(const scenario_line& l, const scenario_point& at) {
    if (!down_) fail(l, "move: the left button is not down");
    if (!captured_) {  // pressed where no gauge is: the pointer moves, nothing gets it
      if (at.gauge.empty()) point_at(nullptr, at, {});
      return;
    }
    PIXPOINT gp = captured_point(l, at);
    point_at(captured_, at, gp);
    captured_->g->mouse(mouse_action::left_move, gp);
    collect();
  }

  void release_at(const scenario_line& l, const scenario_point& at) {
    if (!down_) fail(l, "release: the left button is not down");
    if (captured_) {
      PIXPOINT gp = captured_point(l, at);
      point_at(captured_, at, gp);
      captured_->g->mouse(mouse_action::left_release, gp);
      collect();
    }
    say("release " + point_text(at));
    down_ = false, captured_ = nullptr;
    last_ = at;
  }

  void hover_at(const scenario_line& l, const scenario_point& at) {
    auto [g, gp] = resolve(l, at);
    point_at(g, at, gp);
    hover_report h{tick_};
    std::string text = "hover " + point_text(at) + ": ";
    if (!g) {
      text += "no gauge there";
    } else {
      mouse_hit hit = g->g->mouse_at(gp);
      h.gauge = g->g->name(), h.point = gp, h.cursor = hit.cursor, h.help_id = hit.help_id;
      text += h.gauge + " at " + std::to_string(gp.x) + "," + std::to_string(gp.y) + ", cursor " + cursor_name(h.cursor);
      if (h.help_id) {
        const char* t = help_text(h.help_id);
        text += ", tooltip " + hex(h.help_id) + (t ? " \"" + std::string(t) + "\"" : " (no text for it)");
      } else {
        text += ", no tooltip";
      }
    }
    r_.hovers.push_back(h);
    say(text);
  }

  void line(const scenario_line& l) {
    using k = scenario_line;
    if (drag_ && (l.kind == k::press || l.kind == k::move || l.kind == k::release || l.kind == k::click || l.kind == k::drag))
      fail(l, "the left button is held by the drag of line " + std::to_string(drag_->line) + " until tick " +
                  std::to_string(drag_->start + drag_->over));
    switch (l.kind) {
      case k::set:
        for (auto [id, v] : l.vars) {
          std::erase_if(ramps_, [id](const ramp_state& r) { return r.var == id; });
          p_.vars().set(id, v);
        }
        break;
      case k::ramp:
        for (auto [id, v] : l.vars) {
          std::erase_if(ramps_, [id](const ramp_state& r) { return r.var == id; });
          ramps_.push_back({id, p_.vars().get(id), v, tick_, l.over});
        }
        break;
      case k::press: press_at(l, l.from); break;
      case k::move: move_to(l, l.from); break;
      case k::release: release_at(l, l.has_point ? l.from : last_); break;
      case k::click: press_at(l, l.from), release_at(l, l.from); break;
      case k::drag:
        press_at(l, l.from);
        drag_ = drag_state{l.from, l.to, tick_, l.over, l.line};
        break;
      case k::hover: hover_at(l, l.from); break;
      case k::frame: stills_.push_back(l.name); break;
      case k::frames: every_ = l.over, every_from_ = tick_; break;
      case k::end: break;
    }
    if (l.kind == k::press || l.kind == k::move) last_ = l.from;
  }

  void write(const std::string& name, bool with_pointer) {
    canvas c = p_.picture(o_.scale);
    if (with_pointer && pointer_) draw_pointer(c, px_ * o_.scale, py_ * o_.scale, o_.scale);
    std::string path = join_path(o_.output, name + ".png");
    c.write_png(path);
    r_.files.push_back(path);
  }

  void pictures() {
    if (o_.output.empty()) return;
    for (const std::string& name : stills_) write(name, false), say("wrote " + r_.files.back());
    stills_.clear();
    if (every_ > 0 && (tick_ - every_from_) % every_ == 0) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%05d", tick_);
      write(name, o_.pointer);
    }
  }

  void write_log() {
    std::string path = join_path(o_.output, "events.log");
    std::ofstream out(path, std::ios::binary);
    out << "# key events sent: tick gauge event value\n";
    for (const sent_event& e : r_.events)
      out << e.tick << ' ' << e.gauge << ' ' << hex(e.event) << ' ' << SINT32(e.value) << '\n';
    if (!out.flush()) throw host_error("cannot write " + path);
    r_.files.push_back(path);
  }

  panel& p_;
  const scenario& s_;
  const scenario_options& o_;
  scenario_result r_;
  int tick_ = 0;
  std::vector<size_t> seen_;  // per gauge, how many of its sent key events are logged
  std::vector<ramp_state> ramps_;
  std::optional<drag_state> drag_;
  bool down_ = false;
  int down_line_ = 0;
  panel::placed* captured_ = nullptr;
  scenario_point last_;  // where the pointer went last, for a release without a point
  bool pointer_ = false;
  double px_ = 0, py_ = 0;
  std::vector<std::string> stills_;
  int every_ = 0, every_from_ = 0;
};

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
  size_t at = std::find(w.begin(), w.end(), "over") - w.begin();
  if (at < 3 || at == w.size()) p.fail("expected ramp VARIABLE=VALUE... over TICKS");
  for (size_t i = 2; i < at; ++i) l.vars.push_back(p.assignment(w[i]));
  l.over = p.over(at);
}

void read_point(const line_parser& p, scenario_line& l) {
  p.count(3, 3, (p.words[1] + " POINT").c_str());
  l.from = p.point(p.words[2]);
}

void read_release(const line_parser& p, scenario_line& l) {
  p.count(2, 3, "release [POINT]");
  if (p.words.size() == 3) l.from = p.point(p.words[2]), l.has_point = true;
}

void read_drag(const line_parser& p, scenario_line& l) {
  if (p.words.size() != 6) p.fail("expected drag POINT POINT over TICKS");
  l.from = p.point(p.words[2]), l.to = p.point(p.words[3]), l.over = p.over(4);
  if (l.from.gauge != l.to.gauge) p.fail("drag: expected two window points or two points of the same gauge");
}

void read_frame(const line_parser& p, scenario_line& l) {
  p.count(3, 3, "frame NAME");
  if (!plain_picture_name(p.words[2]))
    p.fail("frame: expected a name of letters, digits, - and _, got \"" + p.words[2] + "\"");
  l.name = p.words[2];
}

void read_frames(const line_parser& p, scenario_line& l) {
  const std::vector<std::string>& w = p.words;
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

const scenario_command scenario_commands[] = {
    {"set", k::set, "set N=V...", "set token variables", read_set},
    {"ramp", k::ramp, "ramp N=V... over T", "move them linearly to V, reached T ticks later", read_ramp},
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
  if (ended) p.fail("comes after the end (tick " + std::to_string(s.last_tick) + ")");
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
    std::snprintf(line, sizeof line, "  %-24s %s\n", c.form, c.what);
    out += line;
  }
  return out;
}

scenario parse_scenario(const std::string& text, const std::string& file) {
  scenario s;
  s.file = file;
  std::istringstream in(text);
  std::string raw;
  bool ended = false;
  for (int number = 1; std::getline(in, raw); ++number) {
    if (size_t hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    line_parser p{file, number, {}};
    // A NUL would end a word early for the number readers and the rest would go unseen.
    if (raw.find('\0') != std::string::npos) p.fail("holds a NUL byte: not a text line");
    std::istringstream words(raw);
    for (std::string w; words >> w;) p.words.push_back(w);
    if (p.words.empty()) continue;
    scenario_line l = read_line(p, s, ended);
    ended = l.kind == k::end;
    s.last_tick = ended ? l.tick : std::max(s.last_tick, l.tick + (l.kind == k::ramp || l.kind == k::drag ? l.over : 0));
    s.lines.push_back(l);
  }
  return s;
}

scenario read_scenario(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw host_error(path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_scenario(text.str(), path);
}

scenario_result run_scenario(panel& p, const scenario& s, const scenario_options& options) {
  return runner(p, s, options).run();
}

}  // namespace panelhost
