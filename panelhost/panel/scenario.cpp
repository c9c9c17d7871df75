// Running a scenario against a panel window.
#include "panel/scenario.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include "model/model.h"
#include "util/file_io.h"
#include "util/interrupt.h"
#include "util/text.h"

namespace panelhost {
namespace {

// Plays a scenario's timed lines against a panel, one panel round per tick, and gathers the key
// events, hover reports and written files into a result. In a tick, running ramps and a running
// drag step first, then the tick's lines act, then the panel runs a round, and after it events are
// collected and pictures written. Mouse lines pass through one button state, which presses, moves,
// releases and drags share. The animation keeps the previous frame so that it can store just the
// rectangle that changed. A separate helper lists the frame files found in a folder.
PIXPOINT pix(scenario_xy p) { return {p.x, p.y}; }

// Animation frames are frame-TTTTT.png, the tick in at least five digits.
constexpr const char* frame_prefix = "frame-";
// The length test comes first, so the prefix and suffix cannot overlap: at least 6 + 5 + 4 = 15
// characters. frame-00042.png and frame-100000.png pass, frame-0042.png does not.
bool is_frame_name(const std::string& name) {
  const std::string prefix = frame_prefix, end = ".png";
  if (name.size() < prefix.size() + 5 + end.size() || name.compare(0, prefix.size(), prefix) || !ends_with(name, end))
    return false;
  return std::all_of(name.begin() + prefix.size(), name.end() - end.size(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string point_text(const scenario_point& p) {
  return (p.gauge.empty() ? "" : p.gauge + ":") + std::to_string(p.p.x) + "," + std::to_string(p.p.y);
}

// The mouse pointer: an arrow with its tip at (x, y), white with a dark edge, `size` pixels per
// unit of its 12 x 19 outline.
// The pixels draw_pointer may change.
pixel_box pointer_box(double x, double y, double size) {
  // The box is half-open, with a margin for the dark edge and for rounding. At (10.5, 10.5) and
  // size 1 it is x 8 to 26 and y 8 to 33, the last column and row excluded.
  return {int(std::floor(x - 2)), int(std::floor(y - 2)), int(std::ceil(x + 14 * size)) + 1, int(std::ceil(y + 21 * size)) + 1};
}

// Each pixel is sampled at 4 x 4 points, and the share of them inside the arrow or its edge
// becomes the blend weight, which smooths the outline.
void draw_pointer(canvas& c, double x, double y, double size) {
  static const double arrow[][2] = {{0, 0}, {0, 16}, {4, 12.5}, {7, 18.5}, {9.5, 17.5}, {6.5, 11.5}, {11.5, 11.5}};
  // Even-odd test: a ray from the point flips `in` at each side of the outline it crosses, so an
  // odd count means inside.
  auto inside = [&](double px, double py) {
    bool in = false;
    // j starts at the last corner and then trails i by one, which closes the outline.
    for (size_t i = 0, j = std::size(arrow) - 1; i < std::size(arrow); j = i++) {
      double xi = x + arrow[i][0] * size, yi = y + arrow[i][1] * size;
      double xj = x + arrow[j][0] * size, yj = y + arrow[j][1] * size;
      // The first half holds only when the side's ends lie on different sides of py, so yj - yi is
      // never 0 in the division.
      if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
  };
  // The tip may lie near or beyond the canvas's border; clipping keeps the blends within its
  // pixels.
  const pixel_box box = intersect(pointer_box(x, y, size), c.bounds());
  const double edge = std::max(1.0, size);
  for (int py = box.y0; py < box.y1; ++py)
    for (int px = box.x0; px < box.x1; ++px) {
      int body = 0, rim = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          double sx = px + (i + 0.5) / 4, sy = py + (j + 0.5) / 4;
          // A sample counts as body or as rim, never both, so the two sum to at most 16. A sample
          // is rim when shifting it by the edge width lands inside the arrow.
          if (inside(sx, sy)) ++body;
          else if (inside(sx - edge, sy) || inside(sx + edge, sy) || inside(sx, sy - edge) || inside(sx, sy + edge) ||
                   inside(sx - edge, sy - edge))
            ++rim;
        }
      // The rim goes down before the body, so white covers dark where a pixel has both: with 12
      // body and 4 rim samples, dark is blended at 0.25, then white at 0.75.
      if (rim) c.blend(px, py, {20, 20, 20, 255}, rim / 16.0);
      if (body) c.blend(px, py, {250, 250, 250, 255}, body / 16.0);
    }
}

class runner {
 public:
  runner(panel& p, const scenario& s, const scenario_options& o) : p_(p), s_(s), o_(o), start_(p.ticks_run()) {}

  scenario_result run() {
    size_t next = 0;
    try {
      // last_tick is included, so a scenario whose last tick is 0 still runs one round.
      for (tick_ = 0; tick_ <= s_.last_tick; ++tick_) {
        end_if_interrupted();
        // Ramps step before the lines, so a set on the same tick has the last word on its
        // variable.
        step_ramps();
        // A drag that ends on this tick lets go of the button here, so this tick's lines may press
        // again.
        step_drag();
        // Lines must be in tick order: `next` stops at the first line of another tick, and one
        // with an earlier tick would hold back all after it.
        for (; next < s_.lines.size() && s_.lines[next].tick == tick_; ++next) line(s_.lines[next]);
        // Called after the lines' changes and before the round, so what it sets is what the
        // gauges' round starts from.
        if (o_.before_round) o_.before_round(p_.vars());
        p_.run(1);
        collect();  // what a gauge sent in its round
        pictures();
      }
    } catch (const interruption&) {
      finish();  // the log of the ticks run, the animation's whole frames
      throw;
    }
    finish();
    warn_unread();
    // r_ is moved out, so a runner is good for one run.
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

  void finish() {
    if (!o_.output.empty()) write_log();
    // release() gives up ownership first, so the file is not closed twice. fclose writes out what
    // is still buffered, so its result can show a write failure no earlier check saw.
    if (animation_ && std::fclose(animation_.release()) != 0) throw host_error(write_failure(o_.animation));
  }

  [[noreturn]] void fail(const scenario_line& l, const std::string& what) const {
    throw host_error(s_.file + ":" + std::to_string(l.line) + ": " + what);
  }

  void say(const std::string& text) const {
    if (!o_.transcript) return;
    std::fprintf(o_.transcript, "tick %d %s\n", tick_, text.c_str());
    std::fflush(o_.transcript);  // as it happens, on a console too
  }

  void step_ramps() {
    for (auto it = ramps_.begin(); it != ramps_.end();) {
      int k = tick_ - it->start;
      // A ramp from 0 to 10 over 4 ticks, started on tick 2, gives 2.5 on tick 3, 5 on tick 4, 7.5
      // on tick 5 and 10 on tick 6. The last step takes `to` itself, so no rounding remains, and
      // an `over` of 0 never reaches the division.
      p_.vars().set(it->var, k >= it->over ? it->to : it->from + (it->to - it->from) * k / it->over);
      it = k >= it->over ? ramps_.erase(it) : it + 1;
    }
  }

  static scenario_point between(const scenario_point& a, const scenario_point& b, int k, int n) {
    // Rounds to the nearest pixel, halves away from zero: from 0 to 10 with k = 1 and n = 4 the
    // offset is 2.5, which gives 3. n is a divisor and must not be 0.
    auto lerp = [&](std::int32_t u, std::int32_t v) { return std::int32_t(u + std::lround(double(v - u) * k / n)); };
    return {a.gauge, {lerp(a.p.x, b.p.x), lerp(a.p.y, b.p.y)}};
  }

  // A drag pressed on tick 5 over 3 ticks moves on ticks 6, 7 and 8 and is released on tick 8,
  // because the drag is stored after that tick's step has passed.
  void step_drag() {
    if (!drag_) return;
    int k = tick_ - drag_->start;
    scenario_line l;
    // The made-up line carries just the drag's line number, so an error in a later step still
    // names the line that began it.
    l.line = drag_->line;
    move_to(l, between(drag_->from, drag_->to, k, drag_->over));
    if (k == drag_->over) release_at(l, drag_->to), drag_.reset();
  }

  // The gauge and gauge pixel a point names.
  std::pair<panel::placed*, PIXPOINT> resolve(const scenario_line& l, const scenario_point& at) {
    // A point without a gauge name is a window point: the gauge is looked up under it and may be
    // null. A named gauge is never null here, since an unknown name ends the run.
    if (at.gauge.empty()) {
      panel::hit h = p_.at(pix(at.p));
      return {h.gauge, h.point};
    }
    panel::placed* g = p_.find(at.gauge);
    if (!g) {
      std::string names;
      for (auto& other : p_.gauges()) names += (names.empty() ? "" : ", ") + other.g->name();
      fail(l, "no gauge \"" + at.gauge + "\" in [" + p_.layout().name + "] (it has: " + names + ")");
    }
    return {g, pix(at.p)};
  }

  // Where the pointer is drawn, in window units.
  void point_at(panel::placed* g, const scenario_point& at, PIXPOINT gauge_point) {
    pointer_ = true;
    // Half a unit is added to aim at the unit's centre. g is used only for a point that names a
    // gauge, so callers may pass null with a window point.
    if (at.gauge.empty()) px_ = at.p.x + 0.5, py_ = at.p.y + 0.5;
    else panel::to_window(*g, gauge_point, px_, py_);
  }

  // Key events the gauges sent since the last look, into the log.
  void collect() {
    // Taking the events empties the panel's list, so an event is logged once however often this is
    // called.
    for (sent_event& e : p_.take_events()) {
      // If the panel had run 100 rounds before, an event stamped 103 becomes tick 3.
      e.tick -= start_;  // the panel's rounds, counted from this scenario's tick 0
      say("key event " + model().key_event_label(e.event, SINT32(e.value)) + " from " + e.gauge);
      r_.events.push_back(std::move(e));
    }
  }

  void press_at(const scenario_line& l, const scenario_point& at) {
    if (down_) fail(l, "press: the left button is down already (since line " + std::to_string(down_line_) + ")");
    auto [g, gp] = resolve(l, at);
    // The button counts as down even where no gauge was hit, so the moves and the release that
    // follow are accepted.
    down_ = true, down_line_ = l.line;
    point_at(g, at, gp);
    std::string text = "press " + point_text(at);
    // Read before the press, since the press itself may stop the gauge, and the two cases are told
    // differently.
    const bool stopped = g && g->g->stopped();
    const MOUSERECT* acted = p_.press(g, gp);
    std::string on = g ? " on " + g->g->name() + " at " + std::to_string(gp.x) + "," + std::to_string(gp.y) : "";
    std::string outside = g ? g->g->outside(gp) : "";
    if (!g) say(text + ": no gauge there");
    else if (stopped) say(text + on + ": the gauge is stopped");
    else say(text + on + (acted || g->g->stopped() ? "" : ": " + (outside.empty() ? "no mouse rectangle there" : outside)));
    if (g && !stopped) collect();
  }

  // While the button is down the gauge it was pressed on has the mouse, wherever it goes.
  PIXPOINT captured_point(const scenario_line& l, const scenario_point& at) {
    // Callers must have checked that a gauge has the mouse; the pointer is used unchecked here.
    panel::placed* captured = p_.captured();
    if (at.gauge.empty()) return panel::to_gauge(*captured, pix(at.p));
    if (at.gauge != captured->g->name())
      fail(l, "the left button is held on " + captured->g->name() + ", not on " + at.gauge);
    return pix(at.p);
  }

  void move_to(const scenario_line& l, const scenario_point& at) {
    if (!down_) fail(l, "move: the left button is not down");
    if (!p_.captured()) {  // pressed where no gauge is: the pointer moves, nothing gets it
      if (at.gauge.empty()) point_at(nullptr, at, {});
      return;
    }
    PIXPOINT gp = captured_point(l, at);
    point_at(p_.captured(), at, gp);
    p_.move(gp);
    collect();
  }

  void release_at(const scenario_line& l, const scenario_point& at) {
    if (!down_) fail(l, "release: the left button is not down");
    if (panel::placed* captured = p_.captured()) {
      PIXPOINT gp = captured_point(l, at);
      point_at(captured, at, gp);
      p_.release(gp);
      // Events the release causes are logged above the release line itself, while a press is
      // logged before its events.
      collect();
    }
    // Reached also when no gauge has the mouse: nothing is sent, but the button comes up.
    say("release " + point_text(at));
    down_ = false;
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
      text += h.gauge + " at " + std::to_string(gp.x) + "," + std::to_string(gp.y);
      if (std::string outside = g->g->outside(gp); !outside.empty()) text += ", " + outside;
      text += ", cursor " + cursor_name(h.cursor);
      if (h.help_id) {
        const model_tooltip* t = model().tooltip(h.help_id);
        text += ", tooltip " + hex(h.help_id) + (t ? " \"" + t->text + "\"" : " (no text for it in the model)");
      } else {
        text += ", no tooltip";
      }
    }
    // A hover over no gauge is kept as well, with its tick and no gauge filled in.
    r_.hovers.push_back(h);
    say(text);
  }

  // A mouse command aimed at a gauge left out of the panel is skipped, with a warning naming the
  // line; so are the moves and the release that follow a press skipped so.
  bool skipped(const scenario_line& l) {
    using k = scenario_line;
    if (l.kind != k::press && l.kind != k::move && l.kind != k::release && l.kind != k::click &&
        l.kind != k::drag && l.kind != k::hover)
      return false;
    // With no button down, these belong to the skipped press and would otherwise fail as moves
    // without a press. The release ends the skipping.
    if (skipped_press_ && !down_ && (l.kind == k::move || l.kind == k::release)) {
      if (l.kind == k::release) skipped_press_ = false;
      return true;
    }
    for (const scenario_point* at : {&l.from, &l.to}) {
      if (at->gauge.empty() || p_.find(at->gauge)) continue;
      const panel::left_out_gauge* out = p_.find_left_out(at->gauge);
      if (!out) continue;
      std::string where = p_.layout().config + ":" + std::to_string(out->where.line) + ": " + out->where.key;
      // Puts out what stdout still buffers, so the warning appears after the output that came
      // before it.
      std::fflush(stdout);
      std::fprintf(stderr, "panelhost: warning: %s:%d: skipped: %s is left out of the panel (%s)\n", s_.file.c_str(),
                   l.line, at->gauge.c_str(), where.c_str());
      say("skipped line " + std::to_string(l.line) + ": " + at->gauge + " is left out of the panel");
      skipped_press_ = l.kind == k::press || l.kind == k::drag;
      return true;
    }
    return false;
  }

  void line(const scenario_line& l) {
    using k = scenario_line;
    if (skipped(l)) return;
    // On its last tick the drag is over before lines run: one begun on tick 10 over 5 ticks blocks
    // these commands through tick 14. Hovers and variable changes remain allowed.
    if (drag_ && (l.kind == k::press || l.kind == k::move || l.kind == k::release || l.kind == k::click || l.kind == k::drag))
      fail(l, "the left button is held by the drag of line " + std::to_string(drag_->line) + " until tick " +
                  std::to_string(drag_->start + drag_->over));
    switch (l.kind) {
      case k::set:
        for (auto [id, v] : l.vars) {
          // A ramp still running for this variable would overwrite the value on the next tick.
          std::erase_if(ramps_, [id](const ramp_state& r) { return r.var == id; });
          p_.vars().set(id, v);
          say("set " + model().assignment_label(id, v));
        }
        break;
      case k::ramp:
        for (auto [id, v] : l.vars) {
          std::erase_if(ramps_, [id](const ramp_state& r) { return r.var == id; });
          // Starts from the variable's present value, so a ramp that replaces another goes on from
          // where that one had got to.
          ramps_.push_back({id, p_.vars().get(id), v, tick_, l.over});
          say("ramp " + model().assignment_label(id, v) + " over " + std::to_string(l.over) + " ticks");
        }
        break;
      case k::press: press_at(l, l.from); break;
      case k::move: move_to(l, l.from); break;
      case k::release: release_at(l, l.has_point ? l.from : last_); break;
      // Both happen before the tick's round, so no round runs while the button is down.
      case k::click: press_at(l, l.from), release_at(l, l.from); break;
      case k::drag:
        press_at(l, l.from);
        // Stored after the press, which fails if the button is already down.
        drag_ = drag_state{l.from, l.to, tick_, l.over, l.line};
        break;
      case k::hover: hover_at(l, l.from); break;
      // Only the name is queued; the picture is written after this tick's round and so shows its
      // effects.
      case k::frame: stills_.push_back(l.name); break;
      // Counted from this tick, which therefore gets the first frame. A later line of this kind
      // replaces the interval.
      case k::frames: every_ = l.over, every_from_ = tick_; break;
      case k::end: break;
    }
    if (l.kind == k::press || l.kind == k::move) last_ = l.from;
  }

  void write(const std::string& name, bool with_pointer) {
    // A copy, because the picture belongs to the panel and the pointer must not be drawn into it.
    canvas c = p_.picture(o_.scale);
    if (with_pointer && pointer_) draw_pointer(c, px_ * o_.scale, py_ * o_.scale, o_.scale);
    std::string path = join_path(o_.output, name + ".png");
    c.write_png(path);
    r_.files.push_back(path);
  }

  // An animation frame into the animation file: "frame X Y W H" and the rectangle's pixels,
  // the rectangle around every pixel that differs from the frame before (the whole picture
  // first; one pixel when none differs, so that the frame still takes its time). Only where the
  // picture was composed again or the pointer was or is can a pixel differ: the frame is made
  // and compared there alone.
  void write_animation_frame() {
    const canvas& picture = p_.picture(o_.scale);
    // Must follow picture(), which adds its changes to this box. Changes from stills written since
    // the last frame are in it too.
    pixel_box redo = p_.take_picture_changes();
    bool first = !animation_;
    if (first) {
      animation_.reset(_wfopen(widen(o_.animation).c_str(), L"wb"));
      if (!animation_) throw host_error(write_failure(o_.animation));
      std::fprintf(animation_.get(), "panelhost-frames 1 %d %d\n", picture.width(), picture.height());
      r_.files.push_back(o_.animation);
      frame_ = shown_ = canvas(picture.width(), picture.height());
      redo = picture.bounds();
    }
    const bool pointer = o_.pointer && pointer_;
    pixel_box pointer_now = pointer ? pointer_box(px_ * o_.scale, py_ * o_.scale, o_.scale) : pixel_box{};
    // Three areas can differ: what the panel composed again, where the pointer was (to be erased)
    // and where it is now.
    redo = intersect(unite(unite(redo, pointer_drawn_), pointer_now), picture.bounds());
    pointer_drawn_ = pointer_now;
    // Copying the bare picture back also wipes the old pointer before the new one is drawn.
    for (int y = redo.y0; y < redo.y1; ++y) std::copy(picture.row(y) + redo.x0, picture.row(y) + redo.x1, frame_.row(y) + redo.x0);
    if (pointer) draw_pointer(frame_, px_ * o_.scale, py_ * o_.scale, o_.scale);

    pixel_box changed = first ? redo : pixel_box{};
    if (!first)
      for (int y = redo.y0; y < redo.y1; ++y) {
        const rgba *a = frame_.row(y), *b = shown_.row(y);
        // Trims equal pixels from both ends of the row: if columns 3 and 7 differ, x0 becomes 3
        // and x1 becomes 8, one past the last.
        int x0 = redo.x0, x1 = redo.x1;
        while (x0 < x1 && a[x0] == b[x0]) ++x0;
        while (x1 > x0 && a[x1 - 1] == b[x1 - 1]) --x1;
        if (x0 < x1) changed = unite(changed, {x0, y, x1, y + 1});
      }
    if (changed.empty()) changed = {0, 0, 1, 1};
    std::FILE* f = animation_.get();
    std::fprintf(f, "frame %d %d %d %d\n", changed.x0, changed.y0, changed.x1 - changed.x0, changed.y1 - changed.y0);
    for (int y = changed.y0; y < changed.y1; ++y)
      std::fwrite(frame_.row(y) + changed.x0, sizeof(rgba), size_t(changed.x1 - changed.x0), f);
    // The stream's error flag stays set, so this one check covers the header and rows written
    // above.
    if (std::ferror(f)) throw host_error(write_failure(o_.animation));
    // Outside redo the two frames are equal already, so this makes shown_ a full copy for the next
    // comparison.
    for (int y = redo.y0; y < redo.y1; ++y) std::copy(frame_.row(y) + redo.x0, frame_.row(y) + redo.x1, shown_.row(y) + redo.x0);
  }

  void pictures() {
    // Without an output folder no picture is made, the animation included.
    if (o_.output.empty()) return;
    for (const std::string& name : stills_) write(name, false), say("wrote " + r_.files.back());
    stills_.clear();
    // With an interval of 5 set on tick 12, frames fall on ticks 12, 17 and 22. The first test
    // also keeps 0 out of the remainder.
    if (every_ > 0 && (tick_ - every_from_) % every_ == 0) {
      char name[32];
      std::snprintf(name, sizeof name, "%s%05d", frame_prefix, tick_);
      if (o_.animation.empty()) write(name, o_.pointer);
      else write_animation_frame();
    }
  }

  // A variable the scenario sets that no gauge of the window reads is likely a wrong number.
  void warn_unread() const {
    // Needs the rounds to have run, since reads are gathered as gauges run. `warned` limits it to
    // one warning per variable, at the first line that names it.
    std::set<UINT32> read = p_.variables_read(), warned;
    for (const scenario_line& l : s_.lines)
      for (auto [id, v] : l.vars)
        if (!read.count(id) && warned.insert(id).second)
          std::fprintf(stderr, "panelhost: warning: %s:%d: no gauge of [%s] reads token variable %s\n", s_.file.c_str(),
                       l.line, p_.layout().name.c_str(), model().variable_label(id).c_str());
  }

  void write_log() {
    std::string path = join_path(o_.output, "events.log");
    std::ofstream out(file_path(path), std::ios::binary);
    out << "# key events sent: tick gauge event name value (the name from the aircraft model, - if it has none)\n";
    for (const sent_event& e : r_.events) {
      const model_event* known = model().event(e.event);
      // The value is written as signed, so 0xFFFFFFFF appears as -1.
      out << e.tick << ' ' << e.gauge << ' ' << hex(e.event) << ' ' << (known ? known->name : "-") << ' '
          << SINT32(e.value) << '\n';
    }
    // Flushing here brings out a failure of buffered writes before the file is listed as written.
    if (!out.flush()) throw host_error(write_failure(path));
    r_.files.push_back(path);
  }

  // The panel, scenario and options are held by reference and must outlive the runner.
  panel& p_;
  const scenario& s_;
  const scenario_options& o_;
  scenario_result r_;
  int tick_ = 0;
  const int start_;  // the panel's rounds run before tick 0
  std::vector<ramp_state> ramps_;
  std::optional<drag_state> drag_;
  bool down_ = false;
  bool skipped_press_ = false;  // the last press was skipped, and no release came since
  int down_line_ = 0;
  scenario_point last_;  // where the pointer went last, for a release without a point
  bool pointer_ = false;
  // In window units; multiplied by the scale when drawn.
  double px_ = 0, py_ = 0;
  // Closes the file when an error leaves the run early; the normal end closes it in finish(),
  // where the result is checked.
  struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, file_closer> animation_;
  canvas frame_, shown_;     // the animation's frame being made, and the frame before
  pixel_box pointer_drawn_;  // where the pointer was drawn into the frame before
  std::vector<std::string> stills_;
  // An interval of 0 means no frames are asked for.
  int every_ = 0, every_from_ = 0;
};

}  // namespace

scenario_result run_scenario(panel& p, const scenario& s, const scenario_options& options) {
  return runner(p, s, options).run();
}

std::vector<std::string> animation_frames(const std::string& folder) {
  std::vector<std::string> frames;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(file_path(folder), error)) {
    std::string name = path_text(entry.path().filename());
    if (is_frame_name(name) && entry.is_regular_file(error)) frames.push_back(join_path(folder, name));
  }
  // Directory order is unspecified. Zero-padded numbers make name order the tick order among names
  // with equally many digits.
  std::sort(frames.begin(), frames.end());
  return frames;
}

}  // namespace panelhost
