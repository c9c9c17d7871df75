// The live panel of `panelhost view`: shadow copies, reloading, ticks, the mouse, composition.
#include "view/live_panel.h"

#include <windows.h>

#include <algorithm>

#include "util/process.h"
#include "util/text.h"

namespace panelhost {
namespace {

std::string file_name(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot, so "a.b.gau" gives "a.b"; a name without a dot comes back whole.
std::string stem(const std::string& path) {
  std::string name = file_name(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The length must exceed 4: the comparison then starts inside the string, and a bare ".gau" is no
// module. Case is ignored.
bool is_module(const std::string& path) {
  std::string name = file_name(path);
  return name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".gau") == 0;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a `to` that contains `from` is not replaced
  // again without end. An empty `from` would be found at every place, so it changes nothing.
  for (size_t at = 0; !from.empty() && (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
}

bgra window_order(rgba c) { return {c.b, c.g, c.r, 255}; }

// A stopped gauge's place `b` (window pixels), within `clip`: a red edge and a red hatching.
void mark_stopped(std::vector<bgra>& out, int width, const pixel_box& b, const pixel_box& clip) {
  const rgba red{220, 30, 30, 255};
  int edge = std::max(2, std::min(b.x1 - b.x0, b.y1 - b.y0) / 40);
  pixel_box area = intersect(b, clip);
  for (int y = area.y0; y < area.y1; ++y)
    for (int x = area.x0; x < area.x1; ++x) {
      int dx = x - b.x0, dy = y - b.y0;
      bgra& p = out[size_t(y) * width + x];
      if (dx < edge || dy < edge || b.x1 - 1 - x < edge || b.y1 - 1 - y < edge) {
        p = window_order(red);
      } else if ((dx + dy) % (edge * 6) < edge) {
        auto mix = [](unsigned over, unsigned under) { return uint8_t((over * 55 + under * 45 + 50) / 100); };
        p = window_order({mix(red.r, p.r), mix(red.g, p.g), mix(red.b, p.b), 255});
      }
    }
}

}  // namespace

// A loaded panel and the shadow copies its modules were loaded from, in a folder of its own in the
// window's.
struct live_panel::loaded {
  std::string folder;
  std::vector<std::pair<std::string, std::string>> copies;  // shadow, original
  std::unique_ptr<class panel> p;
  std::vector<std::string> stops;  // the panel's lines for gauges stopped, not yet taken
  std::vector<std::string> warnings;  // about the configuration, and elements of kinds the host does not know

  // Messages name the files the user gave, not the shadow copies.
  std::string originals(std::string text) const {
    for (auto& [shadow, original] : copies) replace_all(text, shadow, original);
    return text;
  }

  ~loaded() {
    if (p) p->kill();  // in line order, as the panel does it; a stopped gauge is not called
    p.reset();  // unloads the modules (a module left loaded for a thread of its own keeps its copy)
    for (auto& c : copies) DeleteFileW(widen(c.first).c_str()), RemoveDirectoryW(widen(folder_of(c.first)).c_str());
    if (!folder.empty()) RemoveDirectoryW(widen(folder).c_str());
  }
};

live_panel::live_panel(const live_source& source) : source_(source) {
  watch_ = {source.file};
  loaded_ = load();
  panel_ = loaded_->p.get();
  seen_ = stamps();
}

live_panel::~live_panel() = default;

std::string live_panel::check_loading(const std::string& original, const std::string& copy) {
  if (source_.checker.empty()) return "";
  stamp now = stamp_of(original);
  if (auto passed = loads_passed_.find(original); passed != loads_passed_.end() && passed->second == now) return "";
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g", module_time_limit());
  process_result r = run_process("\"" + source_.checker + "\" view --check-load \"" + copy + "\" --timeout " + limit,
                                 unsigned((3 * module_time_limit() + 10) * 1000));
  if (r.exit_code == 0 && !r.timed_out) return loads_passed_[original] = now, "";
  std::string said = trim(r.err);
  said = said.substr(said.find_last_of('\n') + 1);
  if (said.rfind("panelhost: ", 0) == 0) said = said.substr(11);
  std::string file = copy, name = original;
  replace_all(said, file, name);
  return original + ": not loaded: loaded first in a panelhost of its own, " +
         (r.timed_out ? "it did not end" : "which ended with status " + std::to_string(r.exit_code)) +
         (said.empty() ? "" : ": " + said);
}

// A window of the module alone, its own size, from its copy `shadow`: its one gauge whatever the
// file is called, or of several the one named like the file.
window_layout live_panel::module_alone(const std::string& shadow) {
  if (std::string why = check_loading(source_.file, shadow); !why.empty()) throw host_error(why);
  auto alone = gauge::load(shadow, "", source_.file);
  window_layout w;
  w.config = source_.file, w.name = stem(source_.file);
  w.width = alone->size().x, w.height = alone->size().y;
  placement p;
  p.key = p.module = stem(source_.file);
  p.gauge = alone->name();
  p.file = shadow, p.shown_file = source_.file;
  w.gauges.push_back(p);
  return w;
}

std::unique_ptr<live_panel::loaded> live_panel::load() {
  auto l = std::make_unique<loaded>();
  l->folder = folder_.path() + "\\" + std::to_string(++generation_);
  if (!CreateDirectoryW(widen(l->folder).c_str(), nullptr)) throw host_error(l->folder + ": cannot be made");
  // Each module in a folder of its own, under its own name: two of one name may come from two
  // folders. A module placed twice is copied once, so the panel sees it placed twice, as panel does.
  auto copy = [&](const std::string& original) {
    for (auto& [shadow, copied] : l->copies)
      if (lower(copied) == lower(original)) return shadow;
    std::string folder = l->folder + "\\" + std::to_string(l->copies.size());
    CreateDirectoryW(widen(folder).c_str(), nullptr);
    std::string shadow = folder + "\\" + file_name(original);
    if (!CopyFileW(widen(original).c_str(), widen(shadow).c_str(), FALSE))
      throw host_error(original + ": cannot be copied to load it (error " + std::to_string(GetLastError()) + ")");
    l->copies.push_back({shadow, original});
    return shadow;
  };
  try {
    window_layout w;
    if (is_module(source_.file)) {
      w = module_alone(copy(source_.file));
    } else {
      panel_layout layout = read_layout(source_.file, source_.gauge_folders, source_.codepage);
      w = layout.window(source_.window);
      std::vector<std::string> watch{source_.file};
      if (!w.background_file.empty()) watch.push_back(w.background_file);
      for (placement& p : w.gauges) {
        if (p.file.empty()) continue;
        watch.push_back(p.file), p.shown_file = p.file, p.file = copy(p.file);
        if (std::string why = check_loading(p.shown_file, p.file); !why.empty()) p.left_out = why;
      }
      watch_ = watch;
    }
    title_ = file_name(source_.file) + (is_module(source_.file) ? "" : " [" + w.name + "]");
    // A gauge that faults, hangs or makes a host error is stopped by the panel, as in panel and
    // scenario, and reported with the files the user gave; the window goes on with the rest.
    loaded* into = l.get();
    auto report = [into](const panel::placed& g, const module_stopped& e) { into->stops.push_back(into->originals(left_out(g, e))); };
    panel::warning_report warn;
    if (!source_.strict) warn = [into](const layout_warning& w) { into->warnings.push_back(into->originals(w.text())); };
    l->p = std::make_unique<class panel>(w, report, panel::host_errors::stop_gauge, warn);
    for (const panel::placed& g : l->p->gauges())
      for (const std::string& warning : g.g->load_warnings())
        l->warnings.push_back(l->originals(is_module(source_.file) ? warning : g.where.key + ": " + warning));
  } catch (const std::exception& e) {
    throw host_error(l->originals(e.what()));
  }
  return l;
}

void live_panel::tick() {
  panel_->run(1);
  // Counted before collect(), so events sent during the first tick carry the number 1.
  ++tick_;
  collect();
}

void live_panel::collect() {
  for (sent_event& e : panel_->take_events()) events_.push_back(std::move(e));
}

void live_panel::press(PIXPOINT at) {
  panel_->press_at(at);
  collect();
}

void live_panel::move(PIXPOINT at) {
  panel_->move_at(at);
  collect();
}

void live_panel::release(PIXPOINT at) {
  panel_->release_at(at);
  collect();
}

live_panel::hover_info live_panel::hover(PIXPOINT at) {
  hover_info h;
  panel::hit hit = panel_->at(at);
  if (!hit.gauge) return h;
  h.gauge = int(hit.gauge - panel_->gauges().data());
  h.point = hit.point;
  h.hit = hit.gauge->g->mouse_at(hit.point);
  return h;
}

std::vector<sent_event> live_panel::take_events() { return std::exchange(events_, {}); }
// The stops belong to the loaded panel, so lines not taken before a successful reload go with it;
// events_ survives one.
std::vector<std::string> live_panel::take_faults() { return std::exchange(loaded_->stops, {}); }

std::vector<std::string> live_panel::take_warnings() {
  std::vector<std::string> out;
  for (const std::string& w : loaded_->warnings)
    if (warned_.insert(w).second) out.push_back(w);
  return out;
}

const std::vector<std::string>& live_panel::warnings() const { return loaded_->warnings; }

live_panel::stamp live_panel::stamp_of(const std::string& path) {
  stamp s{path};
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &d)) {
    s.exists = true;
    s.size = uint64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
    s.time = uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32 | d.ftLastWriteTime.dwLowDateTime;
  }
  return s;
}

std::vector<live_panel::stamp> live_panel::stamps() const {
  std::vector<stamp> out;
  for (const std::string& path : watch_) out.push_back(stamp_of(path));
  return out;
}

bool live_panel::files_changed() {
  std::vector<stamp> now = stamps();
  // Back at the loaded state, a half-seen change is forgotten. With seen A, looks finding B, C, C
  // return false, false, true.
  if (now == seen_) return pending_.clear(), false;
  if (now == pending_) return true;  // changed, and still since the last look: written out
  pending_ = now;
  return false;
}

bool live_panel::reload() {
  bool ok = true;
  try {
    std::unique_ptr<loaded> l = load();
    // A gauge the window shows is not dropped by a reload: a module being written, say, comes
    // back whole at the next; the last good panel stays meanwhile.
    for (const panel::left_out_gauge& out : l->p->left_out_gauges())
      for (const panel::placed& shown : panel_->gauges())
        if (shown.where.key == out.where.key) throw host_error(l->originals(out.problem));
    for (auto [id, value] : panel_->vars().all()) l->p->vars().set(id, value);
    std::swap(loaded_, l);
    l.reset();  // the old gauges killed and unloaded, the new ones installed already
    panel_ = loaded_->p.get();
    load_error_.clear();
  } catch (const host_error& e) {
    load_error_ = e.what();
    ok = false;
  }
  seen_ = stamps(), pending_.clear();
  dirty_ = true;
  return ok;
}

std::vector<pixel_box> live_panel::compose(int scale, bool always) {
  bool all = always || dirty_ || scale != composed_scale_;
  if (all) panel_->compose_all();
  panel_->picture_for_window(scale, view_backdrop, pixels_);
  std::vector<pixel_box> boxes = panel_->take_picture_boxes();
  composed_scale_ = scale, dirty_ = false;
  width_ = panel_->layout().width * scale, height_ = panel_->layout().height * scale;
  const pixel_box bounds{0, 0, width_, height_};
  if (all) boxes = {bounds};
  std::vector<pixel_box> changed;
  for (const pixel_box& b : boxes)
    if (pixel_box in = intersect(b, bounds); !in.empty()) changed.push_back(in);
  for (const panel::placed& g : panel_->gauges())
    if (g.g->stopped()) {
      pixel_box place{g.box.x * scale, g.box.y * scale, (g.box.x + g.box.width) * scale, (g.box.y + g.box.height) * scale};
      for (const pixel_box& b : changed) mark_stopped(pixels_, width_, place, b);
    }
  return changed;
}

void live_panel::paint(HDC dc, const RECT& area) const {
  pixel_box b = intersect({int(area.left), int(area.top), int(area.right), int(area.bottom)}, {0, 0, width_, height_});
  if (b.empty()) return;
  // The box's rows alone, as a top-down picture of their own, copied at their place.
  int rows = b.y1 - b.y0;
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -rows, 1, 32, BI_RGB};
  SetDIBitsToDevice(dc, b.x0, b.y0, DWORD(b.x1 - b.x0), DWORD(rows), b.x0, 0, 0, UINT(rows),
                    pixels_.data() + size_t(b.y0) * width_, &bi, DIB_RGB_COLORS);
}

canvas live_panel::shown() const {
  canvas c(width_, height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const bgra& p = pixels_[size_t(y) * width_ + x];
      c.at(x, y) = {p.r, p.g, p.b, 255};
    }
  return c;
}

}  // namespace panelhost
