// Sweeps of the installed gauge: its callbacks over awkward values, its mouse functions and
// rectangles over positions and flags, and repeated installs.
#include "validate/checks.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "inspect/inspect.h"
#include "model/model.h"
#include "util/text.h"

namespace panelhost::validation {
namespace {

using limits = std::numeric_limits<double>;
// Many of these sit at an edge where a conversion or a text changes: 9.99 and 99.9 gain a digit
// when rounded, 2147483647 is the largest signed 32-bit integer and 2147483648 the first that does
// not fit, and likewise -2147483648 and -2147483649 below zero. 4294967296 is one past the
// unsigned range.
const double sweep_values[] = {
    0, 1, -1, 0.5, -0.5, 0.999999, 9.99, 10, 99.9, 359.999, 360, 999, 1000, 9999, 10000, -999,
    -1000, 32767, 65536, 2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,
    1e10, -1e10, 1e300, -1e300, limits::max(), -limits::max(), limits::min(), limits::denorm_min(),
    limits::infinity(), -limits::infinity(), limits::quiet_NaN(), -limits::quiet_NaN(),
};

// A callback with the variable it is handed and the words that name it in a failure, gathered once
// so that the tree is not walked again for each value.
struct variable_callback {
  std::string what;
  MODULE_VAR_CB cb;
  MODULE_VAR* var;
};

// The element callbacks that return a value, each to be called directly; the variables of every
// element; how many callbacks have no function of their own (the host's tick reads them).
struct gauge_sources {
  std::vector<variable_callback> callbacks;
  std::vector<MODULE_VAR*> vars;
  size_t with_tick_only = 0;
};

gauge_sources sources_of(gauge& g) {
  gauge_sources s;
  for (auto [e, depth] : element_tree(g)) {
    element_sources own;
    if (const element_kind* kind = find_element_kind(e->element_type)) kind->sources(e, g.layout(), own);
    s.vars.insert(s.vars.end(), own.vars.begin(), own.vars.end());
    for (const element_callback& cb : own.callbacks)
      if (cb.cb) s.callbacks.push_back({element_text(g, e) + " " + cb.role, cb.cb, cb.var});
      else ++s.with_tick_only;
  }
  return s;
}

// What a callback returned for a value, called directly.
double result_of(gauge& g, const variable_callback& cb, double v) {
  cb.var->var_value = v;
  double result = 0;
  g.call(cb.what.c_str(), [&] { result = cb.cb(cb.var); });
  return result;
}

// The callbacks' results over the sweep: their range among the finite ones, and how many were not.
struct results_seen {
  double low = limits::infinity(), high = -limits::infinity();
  size_t calls = 0, not_finite = 0;

  void add(double r) {
    ++calls;
    if (!std::isfinite(r)) ++not_finite;
    else low = std::min(low, r), high = std::max(high, r);
  }
  std::string text() const {
    if (calls == 0) return "none returns a value";
    std::string out = calls == not_finite ? "no finite result" : "results " + number(low) + " to " + number(high);
    if (not_finite) out += ", " + std::to_string(not_finite) + " of " + std::to_string(calls) + " not finite (see results)";
    return out;
  }
};

void set_all(gauge& g, const std::vector<MODULE_VAR*>& vars, double v) {
  for (MODULE_VAR* var : vars) {
    if (var->id) g.vars().set(var->id, v);
    else var->var_value = v;
  }
}

}  // namespace

// The span refers to an array with static storage, so it stays valid after the call.
std::span<const double> callback_values() { return sweep_values; }

std::string callbacks_check(context& c) {
  gauge& g = *c.g;
  const gauge_sources s = sources_of(g);
  results_seen seen;
  for (double v : sweep_values) {
    // Through the host: every variable at v, a tick; a string element's text that runs past its
    // buffer faults at the page after it.
    set_all(g, s.vars, v);
    try {
      g.update(), g.generate(0), g.draw();
    } catch (const host_error& e) {
      throw failure("with every variable at " + number(v) + ": " + e.what());
    }
    // Directly, for the value each callback returns.
    for (const variable_callback& cb : s.callbacks) seen.add(result_of(g, cb, v));
  }
  set_all(g, s.vars, 0);
  g.run(1);
  return counted(s.callbacks.size() + s.with_tick_only, "callback") + " over " +
         std::to_string(std::size(sweep_values)) + " values (NaN, infinities, huge, negative): every call returned, " +
         seen.text() + ", texts within their buffers" + not_checked(g, "the callbacks");
}

// A host that turns a callback's value into a needle's angle or a slider's place meets an
// infinity or a NaN it may not handle: the format leaves it to the module to return a number.
std::string results_check(context& c) {
  gauge& g = *c.g;
  const gauge_sources s = sources_of(g);
  results_seen seen;
  for (double v : sweep_values)
    for (const variable_callback& cb : s.callbacks) {
      double result = result_of(g, cb, v);
      if (!std::isfinite(result))
        throw failure(cb.what + " returned " + number(result) + " for the value " + number(v) +
                      "; a callback's result must be a finite number");
      seen.add(result);
    }
  for (const variable_callback& cb : s.callbacks) cb.var->var_value = 0;
  return counted(s.callbacks.size(), "callback") + " over " + std::to_string(std::size(sweep_values)) +
         " values: " + seen.text();
}

namespace {

// The dispatch, over the gauge and beyond its edges: a press at each point of a grid, a drag
// far above and below it, a release.
void drag_sweep(gauge& g) {
  PIXPOINT s = g.size();
  for (int gy = -2; gy <= 10; ++gy)
    for (int gx = -2; gx <= 10; ++gx) {
      // The grid runs from a quarter of the size before the gauge to a quarter past it: for a
      // width of 400, gx -2 gives -100, 4 gives 200 and 10 gives 500. Multiplying before dividing
      // keeps small gauges from collapsing to 0.
      PIXPOINT p{s.x * gx / 8, s.y * gy / 8};
      try {
        g.mouse(mouse_action::left_press, p);
        g.mouse(mouse_action::left_move, {p.x, -100000});
        g.mouse(mouse_action::left_move, {p.x, s.y + 100000});
        g.mouse(mouse_action::left_move, p);
        // The release ends the drag at the point where it began, so the next grid point starts
        // with no button held.
        g.mouse(mouse_action::left_release, p);
      } catch (const host_error& e) {
        throw failure("a drag from (" + std::to_string(p.x) + ", " + std::to_string(p.y) + "): " + e.what());
      }
    }
}

}  // namespace

std::string mouse_check(context& c) {
  gauge& g = *c.g;
  const std::vector<mouse_node> nodes = g.mouse_nodes();
  const FLAGS32 flag_sets[] = {MOUSE_LEFTDRAG, MOUSE_LEFTSINGLE, MOUSE_LEFTDRAG | MOUSE_LEFTSINGLE, 0, ~0u};
  // Earlier checks may have sent events already, so the length here separates theirs from those
  // reported at the end.
  size_t sent_before = g.sent().size(), functions = 0, events = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const MOUSERECT& r = *nodes[i].record;
    const PIXBOX& b = nodes[i].box;
    // The hex number is the record's offset from the module's base, which does not depend on where
    // the module was loaded.
    std::string what = "mouse rectangle " + std::to_string(i + 1) + " (" +
                       hex(UINT32(uintptr_t(&r) - uintptr_t(g.image().base))) + ")";
    if (r.mouse_function) {
      ++functions;
      // These points are relative to the rectangle's own box, unlike the click below, which is in
      // gauge coordinates. For a 40 by 10 box they include (39, 9) inside and (40, 10) just
      // outside. The INT32 limits expose functions whose arithmetic or indexing relies on a
      // position within the box.
      const PIXPOINT points[] = {
          {0, 0}, {b.width - 1, b.height - 1}, {b.width / 2, b.height / 2}, {-1, -1}, {b.width, b.height},
          {-100000, 100000}, {100000, -100000}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX},
          {INT32_MIN, INT32_MAX}};
      for (PIXPOINT p : points)
        for (FLAGS32 f : flag_sets) {
          try {
            g.call_mouse_function(r.mouse_function, p, f);
          } catch (const host_error& e) {
            throw failure(what + " mouse function at (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                          ") with flags " + hex(f) + ": " + e.what());
          }
        }
    }
    // A box without area has no point to click, so its event is not tried.
    if (r.event_id && b.width > 0 && b.height > 0) {
      ++events;
      PIXPOINT centre{b.x + b.width / 2, b.y + b.height / 2};
      size_t mark = g.sent().size();
      const MOUSERECT* acted = g.mouse(mouse_action::left_press, centre);
      g.mouse(mouse_action::left_release, centre);
      // Another rectangle may lie over the centre and take the click, so the event is required
      // only when this record acted. Press and release together must then have sent exactly one
      // event, the record's own.
      if (acted == &r && (g.sent().size() != mark + 1 || g.sent().back().event != r.event_id))
        throw failure("a click on " + what + " did not send its event " + hex(r.event_id));
    }
  }
  drag_sweep(g);
  std::set<UINT32> sent;
  for (size_t i = sent_before; i < g.sent().size(); ++i) sent.insert(g.sent()[i].event);
  std::vector<std::string> names;
  for (UINT32 e : sent) names.push_back(model().event_label(e));
  // The 10 is the number of entries in points, which is out of scope here, and must change with
  // it; with the five flag sets the text says 50.
  return counted(functions, "mouse function") + " over " + std::to_string(10 * std::size(flag_sets)) +
         " positions and flags, " + counted(events, "event rectangle") + ", drags over a 13 x 13 grid; "
         "key events sent: " + (names.empty() ? "none" : join(names));
}

std::string reinstall_check(context& c) {
  gauge& g = *c.g;
  constexpr int rounds = 100;
  // The same variables for every install: the mouse check's key events have moved some.
  std::map<UINT32, double> vars = g.vars().all();
  for (auto& [id, v] : vars) g.vars().set(id, 0);
  g.kill();
  g.run(1);
  const canvas first = g.frame();
  for (int i = 2; i <= rounds + 1; ++i) {
    g.kill();
    g.run(1);
    if (g.frame().pixels() != first.pixels()) {
      size_t differ = 0;
      for (size_t k = 0; k < first.pixels().size() && k < g.frame().pixels().size(); ++k)
        differ += first.pixels()[k] != g.frame().pixels()[k];
      throw failure("installed for the " + std::to_string(i) + "th time, the gauge draws differently from " +
                    "its first install (" + std::to_string(differ) + " pixels differ): install or kill " +
                    "leaves something behind");
    }
  }
  // Left installed, for the host contract's checks after this one.
  return std::to_string(rounds) + " more installs and kills; each draws the same as the first";
}

// The threads the module started while the checks ran it, ended or not (the format's modules start
// none): a host contract check, as one that has ended harms no other gauge.
std::string own_threads_check(context& c) {
  if (!c.g) throw not_run("needs the module bound (see binds)");
  const std::vector<module_thread> seen = threads_seen(c.g->image());
  if (!seen.empty())
    throw failure(threads_text(seen, c.g->image()) + " that the module started; a module of this format starts no thread");
  return "none";
}

// Last, whatever stopped the gauge: the module unloaded, which a thread of its own still running
// would keep loaded (its code would go from under the thread).
std::string threads_check(context& c) {
  if (!c.g) throw not_run("needs the module bound (see binds)");
  const module_image image = c.g->image();
  const std::vector<module_thread> running = threads_running(image);
  try {
    if (c.g->installed()) c.g->kill();
  } catch (const host_error&) {  // a kill that fails is the life cycle's and install's to report
  }
  c.g.reset();  // unloaded, unless a thread of its own still runs
  if (!running.empty())
    throw failure(threads_text(running, image) + " that the module started still " + (running.size() == 1 ? "runs" : "run") +
                  " when it is to be unloaded; it is left loaded, as its code would go from under them");
  return "none running; unloaded";
}

}  // namespace panelhost::validation
