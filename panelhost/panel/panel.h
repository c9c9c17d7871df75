// A panel window: its gauges loaded from their modules, sharing one set of token variables,
// composed into one picture, and the mouse mapped from the window to the gauge under it.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "host/gauge.h"
#include "panel/layout.h"
#include "util/compose.h"

namespace panelhost {

// A key event a gauge of the panel sent, stamped with the tick: the number of rounds the panel
// had run when it was sent (so one sent by a mouse action at tick T, before T's round, is T's).
struct sent_event {
  int tick;
  std::string gauge;
  UINT32 event, value;
};

class panel {
 public:
  struct placed {
    placement where;
    std::unique_ptr<gauge> g;
    PIXBOX box;  // its place in the window, in window units
    mutable bool stop_told = false;  // its stop reported (it may be stopped in another's call)
  };
  struct hit {
    placed* gauge = nullptr;  // none: no gauge there
    PIXPOINT point{};         // in the gauge's own pixels
  };

  // Called with one line when a gauge's module code faults or hangs: the gauge is stopped and
  // left out of the panel from then on (not drawn, not hit by the mouse), and the rest goes on.
  using stop_report = std::function<void(const placed&, const module_stopped&)>;
  // What a host error in a call into a gauge does (a service the gauge called refused what it was
  // given): it ends the command, or (for a window that goes on) it stops the gauge as a fault
  // does, reported the same way.
  enum class host_errors { end, stop_gauge };

  // Called with each warning about what the window asks for and cannot have, in line order: the
  // reader's, then a gauge left out (its line could not be read, its module not found, not
  // loaded or not installed, or placed already), the window's size taken from its gauges, a
  // gauge placed wholly outside the window.
  using warning_report = std::function<void(const layout_warning&)>;
  struct left_out_gauge {
    placement where;
    std::string problem;  // "panel.cfg:12: gauge03 (nosuch!nosuch): unknown module ..."
  };

  // Loads and installs every gauge of the window that can be placed; the others are left out and
  // warned of. A module may be placed once per window (its records hold one gauge's state): the
  // second line is left out. A gauge whose install faults or hangs is reported and stopped. With
  // no warning report, the first warning is the error (a host_error of its problem).
  explicit panel(const window_layout& window, stop_report on_stop = {}, host_errors errors = host_errors::end,
                 warning_report on_warning = {});
  // A window of one loaded gauge, its own size, the gauge at (0, 0): window points are its pixels.
  // The gauge keeps the token variables it has, now the panel's.
  explicit panel(std::unique_ptr<gauge> alone, stop_report on_stop = {});

  const window_layout& layout() const { return layout_; }
  std::vector<placed>& gauges() { return gauges_; }
  placed* find(const std::string& gauge_name);  // by gauge name, or nullptr
  // The gauge lines left out, in line order, and the one of a gauge name (any case), or nullptr.
  const std::vector<left_out_gauge>& left_out_gauges() const { return left_out_; }
  const left_out_gauge* find_left_out(const std::string& gauge_name) const;
  class variables& vars() { return vars_; }
  // The token variables the host has read for any of its gauges so far.
  std::set<UINT32> variables_read() const;

  // `ticks` rounds of update, generate and draw of every gauge that is not stopped, in line order;
  // Ctrl+C ends it between two rounds (interruption).
  void run(int ticks);
  // Kills every installed gauge, in line order, as in run() for faults and hangs.
  void kill();
  // Calls module code of a placed gauge (a mouse action, say): a fault or a hang (and with
  // host_errors::stop_gauge a host error) stops the gauge and is reported as in run(); false
  // then, or if it was stopped before.
  bool guard(placed& p, const std::function<void()>& f);
  // Why the first gauge stopped was stopped; none while every gauge runs.
  stop_cause stopped_by() const { return first_stop_; }
  // The window at `scale` pixels per unit: the background stretched to the window, then each
  // running gauge's last frame scaled to its place, in line order. Only the parts of gauges'
  // frames that changed since the last picture at this scale are scaled and composed again.
  // The picture is the panel's own, valid until the next call.
  const canvas& picture(int scale = 1) const;
  // The same picture over `backdrop` where it is not opaque, in a window's byte order (every
  // pixel's last byte 255), rows top-down, into `pixels`: only the parts composed again are
  // written, so `pixels` holds the picture of the last call (it is composed whole when its size
  // changes, and after a picture() or at another backdrop).
  void picture_for_window(int scale, rgba backdrop, std::vector<bgra>& pixels) const;
  // The box of the picture's pixels that picture() composed again since the last call: outside
  // it, the picture is the same as then (if at the same scale).
  pixel_box take_picture_changes();
  // The same as the boxes composed again, each apart (a window copies only those), and resets them.
  std::vector<pixel_box> take_picture_boxes();
  // The next picture is composed whole again, every gauge scaled again.
  void compose_all() const { composed_for_ = {}; }

  // The left button, as the panel system delivers it: a press goes to the gauge at the point (a
  // gauge pixel of `g`, or nowhere for none), which then has the mouse until the release, wherever
  // the pointer goes: moves and the release go to it, in its pixels. Each calls module code as
  // guard() does, and gives the rectangle that took the press, if any.
  const MOUSERECT* press(placed* g, PIXPOINT gauge_point);
  void move(PIXPOINT gauge_point);
  void release(PIXPOINT gauge_point);
  // The same at window points: a press goes to the gauge at() finds there; moves and the release
  // go to the gauge that has the mouse, the point mapped into its pixels.
  const MOUSERECT* press_at(PIXPOINT window_point);
  void move_at(PIXPOINT window_point);
  void release_at(PIXPOINT window_point);
  // The gauge that has the mouse: the one pressed on, until the release; none while the button is
  // up or when it was pressed where no gauge is.
  placed* captured() const { return captured_; }
  // The key events the gauges sent since the last call, in order.
  std::vector<sent_event> take_events();
  int ticks_run() const { return ticks_; }

  // The gauge under a window point: the last one drawn there, whose box holds the point; stopped
  // gauges are not there.
  hit at(PIXPOINT window_point);
  // A window point in a gauge's own pixels (the inverse of its scaling), and the centre of a
  // gauge pixel in window units. Neither is bounded to the gauge.
  static PIXPOINT to_gauge(const placed& p, PIXPOINT window_point);
  static void to_window(const placed& p, PIXPOINT gauge_point, double& x, double& y);

 private:
  void report(const placed& p, const module_stopped& e);
  void install(placed p);
  void collect();  // the key events sent since the last look, into events_
  void warn(const layout_warning& w) const;
  void place(const placement& where);
  void leave_out(const placement& where, const std::string& why);
  void fit_window();
  // What a picture is composed for: its scale, and a window's backdrop or the picture's order.
  struct composition {
    int scale = 0;
    bool window = false;
    rgba backdrop{};
    bool operator==(const composition&) const = default;
  };
  using box_composer =
      std::function<void(std::span<const pixel_box>, const canvas* background, std::span<const layer> gauges)>;
  // Scales again where gauges' frames changed, and has `into` compose the parts of the picture
  // that changed since the last composition for `c` (all of it after another), apart.
  void compose(const composition& c, const box_composer& into) const;
  // The boxes of the window that gauges' frames change, and a box around each gauge's.
  std::vector<pixel_box> scale_gauges(int scale, bool all, std::vector<pixel_box>& regions) const;
  const canvas& drawn_from(size_t gauge, int scale) const;
  const canvas* background_at(int scale) const;
  void require_fits(int scale) const;

  window_layout layout_;
  mutable canvas background_;  // the background at the scale last drawn, if not its own size
  mutable int background_scale_ = 0;
  // The last composition, and each gauge's frame then and scaled to its place (if not its own
  // size) and whether it was drawn: a picture is composed again only where a gauge's frame
  // changed since.
  mutable composition composed_for_;
  mutable canvas composed_;  // the picture() last composed
  mutable std::vector<canvas> scaled_, last_frames_;
  mutable std::vector<bool> drawn_;
  mutable std::vector<pixel_box> picture_changes_;  // a few boxes; many are kept as the one around them
  class variables vars_;
  std::vector<placed> gauges_;
  std::vector<left_out_gauge> left_out_;
  stop_report on_stop_;
  host_errors errors_;
  warning_report on_warning_;
  stop_cause first_stop_ = stop_cause::none;
  placed* captured_ = nullptr;
  int ticks_ = 0;
  std::vector<size_t> seen_;  // per gauge, how many of its key events are in events_
  std::vector<sent_event> events_;
};

// The one line for a stopped gauge, as panel, scenario and view show it: "<why>; gauge00 is
// left out of the panel".
std::string left_out(const panel::placed& gauge, const module_stopped& why);

}  // namespace panelhost
