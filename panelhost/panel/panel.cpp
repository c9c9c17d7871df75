// Composing a panel window from its gauges, and finding the gauge under a point.
#include "panel/panel.h"

#include "util/interrupt.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <utility>

namespace panelhost {
namespace {

pixel_box unite_all(const std::vector<pixel_box>& boxes) {
  pixel_box all;
  for (const pixel_box& b : boxes) all = unite(all, b);
  return all;
}

}  // namespace

panel::panel(const window_layout& window, stop_report on_stop, host_errors errors, warning_report on_warning)
    : layout_(window), on_stop_(std::move(on_stop)), errors_(errors), on_warning_(std::move(on_warning)) {
  // The reader's warnings and the gauges' in line order, then those of the window as a whole.
  auto reader_warning = layout_.warnings.begin();
  for (const placement& where : layout_.gauges) {
    for (; reader_warning != layout_.warnings.end() && reader_warning->line < where.line; ++reader_warning)
      warn(*reader_warning);
    place(where);
  }
  for (; reader_warning != layout_.warnings.end(); ++reader_warning) warn(*reader_warning);
  fit_window();
  for (const placed& p : gauges_) {
    const PIXBOX& b = p.box;
    if (b.x >= layout_.width || b.y >= layout_.height || int64_t(b.x) + b.width <= 0 || int64_t(b.y) + b.height <= 0)
      warn({layout_.config + ":" + std::to_string(p.where.line) + ": " + printable(p.where.label()) + " at " + std::to_string(b.x) +
                "," + std::to_string(b.y) + ", " + std::to_string(b.width) + " x " + std::to_string(b.height) +
                ", lies outside [" + printable(layout_.name) + "] (" + std::to_string(layout_.width) + " x " +
                std::to_string(layout_.height) + ")",
            "it is drawn nowhere"});
  }
}

void panel::warn(const layout_warning& w) const {
  if (!on_warning_) throw host_error(w.problem);
  on_warning_(w);
}

void panel::leave_out(const placement& where, const std::string& why) {
  left_out_.push_back({where, layout_.config + ":" + std::to_string(where.line) + ": " + printable(where.label()) + ": " + why});
  warn({left_out_.back().problem, where.key + " is left out of the panel", where.line});
}

// Loads and installs the gauge of one line, or leaves it out.
void panel::place(const placement& where) {
  if (!where.left_out.empty()) return leave_out(where, where.left_out);
  for (const placed& other : gauges_)
    if (lower(other.where.file) == lower(where.file))
      return leave_out(where, printable(where.file) + " is placed already at line " + std::to_string(other.where.line) + " (" +
                                  other.where.key + "); panelhost places a module once per window, as its "
                                  "records hold one gauge's state");
  placed p{where, nullptr, {}};
  try {
    p.g = gauge::load(where.file, where.gauge, where.shown_file);
  } catch (const host_error& e) {
    return leave_out(where, e.what());
  }
  p.g->use_variables(&vars_);
  install(std::move(p));
}

panel::panel(std::unique_ptr<gauge> alone, stop_report on_stop) : on_stop_(std::move(on_stop)), errors_(host_errors::end) {
  PIXPOINT own = alone->size();
  layout_.config = alone->file(), layout_.name = alone->name(), layout_.width = own.x, layout_.height = own.y;
  placement where;
  where.key = where.module = where.gauge = alone->name(), where.file = alone->file();
  layout_.gauges.push_back(where);
  for (auto [id, value] : alone->vars().all()) vars_.set(id, value);
  alone->use_variables(&vars_);
  install({where, std::move(alone), {}});
}

// A loaded gauge installed (unless it is already) and placed at its box, from its line's size or
// its own: one whose install faults or hangs is placed, stopped; one the host refuses is left out.
void panel::install(placed p) {
  const placement& where = p.where;
  try {
    p.g->run(0);  // query, install, initialize
  } catch (const module_stopped& e) {
    report(p, e);  // placed, stopped
  } catch (const host_error& e) {
    return leave_out(where, e.what());
  }
  PIXPOINT own = p.g->size();
  auto keep_aspect = [](int given, int own_given, int own_other) {
    return std::max(1, int(std::lround(double(given) * own_other / own_given)));
  };
  int w = where.width ? where.width : where.height ? keep_aspect(where.height, own.y, own.x) : own.x;
  int h = where.height ? where.height : where.width ? keep_aspect(where.width, own.x, own.y) : own.y;
  p.box = {where.x, where.y, w, h};
  seen_.push_back(0);  // every key event it sent since its load is the panel's to hand out
  gauges_.push_back(std::move(p));
}

// A window with no size of its own (no size_mm=W,H, no bitmap) is the box from (0, 0) that holds
// every placed gauge.
void panel::fit_window() {
  if (!layout_.size_from_gauges()) return;
  constexpr int max_side = 8192;
  int64_t right = 0, bottom = 0;
  for (const placed& p : gauges_)
    right = std::max(right, int64_t(p.box.x) + p.box.width), bottom = std::max(bottom, int64_t(p.box.y) + p.box.height);
  if (gauges_.empty()) right = 640, bottom = 480;
  const bool width_given = layout_.width > 0;
  if (!width_given) layout_.width = int(std::clamp<int64_t>(right, 1, max_side));
  layout_.height = int(std::clamp<int64_t>(bottom, 1, max_side));
  std::string size = std::to_string(layout_.width) + " x " + std::to_string(layout_.height);
  warn({layout_.config + ":" + std::to_string(layout_.size_line) + ": [" + printable(layout_.name) + "]: " +
            (width_given ? "size_mm gives a width alone, and no background bitmap gives the height"
                         : "neither size_mm=W,H nor a background bitmap gives its size"),
        gauges_.empty() ? "it is " + size + ", as no gauge is placed"
                        : std::string(width_given ? "its height" : "its size") + " is taken from its gauges: " + size});
}

const panel::left_out_gauge* panel::find_left_out(const std::string& gauge_name) const {
  for (const left_out_gauge& l : left_out_)
    if (lower(l.where.gauge) == lower(gauge_name)) return &l;
  return nullptr;
}

// Matches the name with regard to case; if two modules hold gauges of one name, the first line
// wins. Stopped gauges are found too.
panel::placed* panel::find(const std::string& gauge_name) {
  for (placed& p : gauges_)
    if (p.g->name() == gauge_name) return &p;
  return nullptr;
}

void panel::run(int ticks) {
  for (int i = 0; i < ticks; ++i) {
    end_if_interrupted();
    for (placed& p : gauges_) guard(p, [&] { p.g->run(1); });
    collect();
    ++ticks_;
  }
}

const MOUSERECT* panel::press(placed* g, PIXPOINT gauge_point) {
  captured_ = g;
  const MOUSERECT* acted = nullptr;
  if (g) guard(*g, [&] { acted = g->g->mouse(mouse_action::left_press, gauge_point); });
  collect();
  return acted;
}

void panel::move(PIXPOINT gauge_point) {
  if (!captured_) return;
  guard(*captured_, [&] { captured_->g->mouse(mouse_action::left_move, gauge_point); });
  collect();
}

void panel::release(PIXPOINT gauge_point) {
  placed* g = std::exchange(captured_, nullptr);
  if (!g) return;
  guard(*g, [&] { g->g->mouse(mouse_action::left_release, gauge_point); });
  collect();
}

const MOUSERECT* panel::press_at(PIXPOINT window_point) {
  hit h = at(window_point);
  return press(h.gauge, h.point);
}

void panel::move_at(PIXPOINT window_point) {
  if (captured_) move(to_gauge(*captured_, window_point));
}

void panel::release_at(PIXPOINT window_point) {
  if (captured_) release(to_gauge(*captured_, window_point));
}

void panel::collect() {
  for (size_t i = 0; i < gauges_.size(); ++i)
    for (const auto& sent = gauges_[i].g->sent(); seen_[i] < sent.size(); ++seen_[i])
      events_.push_back({ticks_, gauges_[i].g->name(), sent[seen_[i]].event, sent[seen_[i]].value});
}

std::vector<sent_event> panel::take_events() {
  collect();
  return std::exchange(events_, {});
}

void panel::kill() {
  // A gauge that never finished installing has nothing to kill, hence the test.
  for (placed& p : gauges_) guard(p, [&] { if (p.g->installed()) p.g->kill(); });
}

bool panel::guard(placed& p, const std::function<void()>& f) {
  if (p.g->stopped()) {  // a gauge found changing what every gauge shares is stopped in the next one's call
    if (!p.stop_told) report(p, module_stopped(p.g->fault(), p.g->stopped_by()));
    return false;
  }
  try {
    f();
    return true;
  } catch (const module_stopped& e) {
    report(p, e);
  } catch (const host_error& e) {
    if (errors_ == host_errors::end) throw;
    p.g->stop_for(e.what());
    report(p, module_stopped(p.g->fault(), p.g->stopped_by()));
  }
  return false;
}

void panel::report(const placed& p, const module_stopped& e) {
  p.stop_told = true;
  if (first_stop_ == stop_cause::none) first_stop_ = e.cause;
  if (on_stop_) on_stop_(p, e);
}

std::string left_out(const panel::placed& gauge, const module_stopped& why) {
  return std::string(why.what()) + "; " + gauge.where.key + " is left out of the panel";
}

const canvas& panel::picture(int scale) const {
  require_fits(scale);
  const int width = layout_.width * scale, height = layout_.height * scale;
  if (composed_.width() != width || composed_.height() != height) composed_ = canvas(width, height), compose_all();
  compose({scale, false, {}}, [&](std::span<const pixel_box> boxes, const canvas* background, std::span<const layer> gauges) {
    panelhost::compose(composed_.row(0), width, boxes, background, gauges);
  });
  return composed_;
}

void panel::picture_for_window(int scale, rgba backdrop, std::vector<bgra>& pixels) const {
  require_fits(scale);
  const int width = layout_.width * scale, height = layout_.height * scale;
  if (pixels.size() != size_t(width) * height) pixels.assign(size_t(width) * height, {}), compose_all();
  compose({scale, true, backdrop}, [&](std::span<const pixel_box> boxes, const canvas* background, std::span<const layer> gauges) {
    panelhost::compose(pixels.data(), width, boxes, background, gauges, backdrop);
  });
}

// Every picture drawn here fits in memory: 64 M pixels for the window and for each gauge.
void panel::require_fits(int scale) const {
  auto fits = [&](int64_t w, int64_t h, const std::string& what) {
    if (w * h * scale * scale > (int64_t(1) << 26))
      throw host_error(layout_.config + ": " + what + " is too large to draw at scale " + std::to_string(scale));
  };
  fits(layout_.width, layout_.height, "[" + layout_.name + "]");
  for (const placed& p : gauges_) fits(p.box.width, p.box.height, p.where.key);
}

void panel::compose(const composition& c, const box_composer& into) const {
  const bool all = composed_for_ != c || scaled_.size() != gauges_.size();
  std::vector<pixel_box> regions;
  std::vector<pixel_box> boxes = scale_gauges(c.scale, all, regions);
  const pixel_box bounds{0, 0, layout_.width * c.scale, layout_.height * c.scale};
  if (all) boxes = regions = {bounds};
  composed_for_ = c;
  for (const pixel_box& b : regions) {  // a box a gauge for the window to copy: fewer, larger copies
    pixel_box area = intersect(b, bounds);
    if (!area.empty()) picture_changes_.push_back(area);
    if (picture_changes_.size() > 64) picture_changes_ = {unite_all(picture_changes_)};
  }
  std::vector<layer> drawn;
  for (size_t i = 0; i < gauges_.size(); ++i)
    if (drawn_[i]) drawn.push_back({&drawn_from(i, c.scale), gauges_[i].box.x * c.scale, gauges_[i].box.y * c.scale});
  // Each pixel composed once, where boxes overlap too.
  std::vector<pixel_box> areas;
  for (const pixel_box& b : disjoint(boxes))
    if (pixel_box area = intersect(b, bounds); !area.empty()) areas.push_back(area);
  into(areas, background_at(c.scale), drawn);
}

// A gauge's frame as it is drawn at its place: its frame itself at its own size.
const canvas& panel::drawn_from(size_t i, int scale) const {
  const canvas& frame = gauges_[i].g->frame();
  const PIXBOX& box = gauges_[i].box;
  return frame.width() == box.width * scale && frame.height() == box.height * scale ? frame : scaled_[i];
}

// The background stretched to the window: the layout's own at its size.
const canvas* panel::background_at(int scale) const {
  const canvas& bg = layout_.background;
  const int width = layout_.width * scale, height = layout_.height * scale;
  if (bg.width() == 0) return nullptr;
  if (bg.width() == width && bg.height() == height) return &bg;
  if (background_scale_ != scale) background_ = canvas::scaled(bg, width, height), background_scale_ = scale;
  return &background_;
}

std::vector<pixel_box> panel::scale_gauges(int scale, bool all, std::vector<pixel_box>& regions) const {
  // A gauge stopped since the last picture is composed once more, as nothing, to take it out.
  // One drawn at its own size is drawn from its frame, again in the box its frame changed in.
  // Any other is drawn from its frame scaled to its place, which is kept, and scaled again only
  // in the parts of that box where its pixels differ from the frame scaled last, kept too: the
  // comparing costs about what composing the box costs, and saves scaling the rest of it.
  scaled_.resize(gauges_.size()), drawn_.resize(gauges_.size()), last_frames_.resize(gauges_.size());
  std::vector<pixel_box> boxes;
  for (size_t i = 0; i < gauges_.size(); ++i) {
    const placed& p = gauges_[i];
    int x = p.box.x * scale, y = p.box.y * scale, w = p.box.width * scale, h = p.box.height * scale;
    auto in_window = [&](const pixel_box& b) { return pixel_box{x + b.x0, y + b.y0, x + b.x1, y + b.y1}; };
    if (p.g->stopped()) {
      if (drawn_[i]) drawn_[i] = false, scaled_[i] = canvas(), boxes.push_back({x, y, x + w, y + h}), regions.push_back(boxes.back());
      continue;
    }
    pixel_box changed = p.g->take_frame_changes();
    if (!all && changed.empty()) continue;
    drawn_[i] = true;
    const canvas& frame = p.g->frame();
    canvas& to = scaled_[i];
    canvas& last = last_frames_[i];
    if (&drawn_from(i, scale) == &frame) {
      to = last = canvas();
      boxes.push_back(in_window(all ? frame.bounds() : changed)), regions.push_back(boxes.back());
      continue;
    }
    bool whole = all || last.width() != frame.width() || last.height() != frame.height();
    if (to.width() != w || to.height() != h) to = canvas(w, h), whole = true;
    if (whole) last = frame;
    pixel_box region;
    for (const pixel_box& part : whole ? std::vector<pixel_box>{frame.bounds()} : frame.differing_parts(last, changed))
      boxes.push_back(in_window(canvas::rescale(frame, to, part))), region = unite(region, boxes.back());
    regions.push_back(region);
  }
  return boxes;
}

// Shares its list with take_picture_boxes(), so a call to either empties it for both.
pixel_box panel::take_picture_changes() { return unite_all(std::exchange(picture_changes_, {})); }

std::vector<pixel_box> panel::take_picture_boxes() { return std::exchange(picture_changes_, {}); }

panel::hit panel::at(PIXPOINT point) {
  // Goes backwards because the last gauge drawn is on top. Boxes are half open: x = 20 with width
  // 100 holds 20 to 119. The sums are in 64 bits so that they can't overflow.
  for (auto it = gauges_.rbegin(); it != gauges_.rend(); ++it) {
    if (it->g->stopped()) continue;
    const PIXBOX& b = it->box;
    if (int64_t(point.x) >= b.x && int64_t(point.x) < int64_t(b.x) + b.width && int64_t(point.y) >= b.y &&
        int64_t(point.y) < int64_t(b.y) + b.height)
      return {&*it, to_gauge(*it, point)};
  }
  return {};
}

// Rounds down so that points left of or above the gauge stay negative: with x = 300, width 180 and
// own width 90, point 301 gives 0 and point 299 gives -1, not 0.
PIXPOINT panel::to_gauge(const placed& p, PIXPOINT point) {
  PIXPOINT own = p.g->size();
  return {floor_div((int64_t(point.x) - p.box.x) * own.x, p.box.width),
          floor_div((int64_t(point.y) - p.box.y) * own.y, p.box.height)};
}

void panel::to_window(const placed& p, PIXPOINT point, double& x, double& y) {
  PIXPOINT own = p.g->size();
  // The added 0.5 aims at the pixel's centre: with x = 300, width 180 and own width 90, gauge
  // pixel 0 lies at 301.
  x = p.box.x + (point.x + 0.5) * p.box.width / own.x;
  y = p.box.y + (point.y + 0.5) * p.box.height / own.y;
}

std::set<UINT32> panel::variables_read() const {
  std::set<UINT32> read;
  for (const placed& p : gauges_) read.insert(p.g->variables_read().begin(), p.g->variables_read().end());
  return read;
}

}  // namespace panelhost
