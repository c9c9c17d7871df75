// The live panel of `panelhost view`: shadow copies, reloading, ticks, the mouse, composition.
#include "view/live_panel.h"

#include <windows.h>

#include <algorithm>

namespace panelhost {
namespace {

std::string file_name(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stem(const std::string& path) {
  std::string name = file_name(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool is_module(const std::string& path) {
  std::string name = file_name(path);
  return name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".gau") == 0;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = 0; !from.empty() && (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
}

// A stopped gauge: a red edge and a red hatching over its place.
void mark_stopped(canvas& c, PIXBOX b) {
  const rgba red{220, 30, 30, 255};
  int edge = std::max(2, std::min(b.width, b.height) / 40);
  for (int y = b.y; y < b.y + b.height; ++y)
    for (int x = b.x; x < b.x + b.width; ++x) {
      int dx = x - b.x, dy = y - b.y;
      bool rim = dx < edge || dy < edge || b.x + b.width - 1 - x < edge || b.y + b.height - 1 - y < edge;
      if (rim) c.blend(x, y, red);
      else if ((dx + dy) % (edge * 6) < edge) c.blend(x, y, red, 0.55);
    }
}

}  // namespace

// A loaded panel and the shadow copies its modules were loaded from.
struct live_panel::loaded {
  std::string folder;
  std::vector<std::pair<std::string, std::string>> copies;  // shadow, original
  std::unique_ptr<class panel> p;
  std::vector<std::string> stops;  // the panel's lines for gauges stopped, not yet taken
  bool stopped_since = false;      // a gauge stopped since the last composition

  // Messages name the files the user gave, not the shadow copies.
  std::string originals(std::string text) const {
    for (auto& [shadow, original] : copies) replace_all(text, shadow, original);
    return text;
  }

  ~loaded() {
    if (p) p->kill();  // in line order, as the panel does it; a stopped gauge is not called
    p.reset();  // unloads the modules
    for (auto& c : copies) DeleteFileA(c.first.c_str());
    if (!folder.empty()) RemoveDirectoryA(folder.c_str());
  }
};

live_panel::live_panel(const live_source& source) : source_(source) {
  watch_ = {source.file};
  loaded_ = load();
  panel_ = loaded_->p.get();
  seen_events_.assign(panel_->gauges().size(), 0);
  seen_ = stamps();
}

live_panel::~live_panel() = default;

std::unique_ptr<live_panel::loaded> live_panel::load() {
  auto l = std::make_unique<loaded>();
  char temp[MAX_PATH + 1] = "";
  GetTempPathA(sizeof temp, temp);
  l->folder = std::string(temp) + "panelhost-view-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++generation_);
  CreateDirectoryA(l->folder.c_str(), nullptr);
  auto copy = [&](const std::string& original) {
    std::string shadow = l->folder + "\\" + file_name(original);
    if (!CopyFileA(original.c_str(), shadow.c_str(), FALSE))
      throw host_error(original + ": cannot be copied to load it (error " + std::to_string(GetLastError()) + ")");
    l->copies.push_back({shadow, original});
    return shadow;
  };
  try {
    window_layout w;
    if (is_module(source_.file)) {
      std::string shadow = copy(source_.file);
      PIXPOINT size = gauge::load(shadow, stem(source_.file))->size();
      w.config = source_.file, w.name = stem(source_.file);
      w.width = size.x, w.height = size.y;
      placement p;
      p.key = p.module = p.gauge = stem(source_.file);
      p.file = shadow;
      w.gauges.push_back(p);
    } else {
      panel_layout layout = read_layout(source_.file, source_.gauge_folders);
      w = layout.window(source_.window);
      std::vector<std::string> watch{source_.file};
      if (!w.background_file.empty()) watch.push_back(w.background_file);
      for (placement& p : w.gauges) watch.push_back(p.file), p.file = copy(p.file);
      watch_ = watch;
    }
    title_ = file_name(source_.file) + (is_module(source_.file) ? "" : " [" + w.name + "]");
    // A gauge that faults, hangs or makes a host error is stopped by the panel, as in panel and
    // scenario, and reported with the files the user gave; the window goes on with the rest.
    loaded* into = l.get();
    auto report = [into](const panel::placed& g, const module_stopped& e) {
      into->stops.push_back(into->originals(left_out(g, e)));
      into->stopped_since = true;
    };
    l->p = std::make_unique<class panel>(w, report, panel::host_errors::stop_gauge);
  } catch (const std::exception& e) {
    throw host_error(l->originals(e.what()));
  }
  return l;
}

void live_panel::tick() {
  panel_->run(1);
  ++tick_;
  collect();
}

void live_panel::collect() {
  auto& gauges = panel_->gauges();
  for (size_t i = 0; i < gauges.size(); ++i)
    for (const auto& sent = gauges[i].g->sent(); seen_events_[i] < sent.size(); ++seen_events_[i]) {
      const key_event& e = sent[seen_events_[i]];
      events_.push_back({tick_, gauges[i].g->name(), e.event, e.value});
    }
}

void live_panel::press(PIXPOINT at) {
  panel::hit h = panel_->at(at);
  captured_ = -1;
  if (!h.gauge) return;
  if (panel_->guard(*h.gauge, [&] { h.gauge->g->mouse(mouse_action::left_press, h.point); }))
    captured_ = int(h.gauge - panel_->gauges().data());
  collect();
}

void live_panel::move(PIXPOINT at) {
  if (captured_ < 0) return;
  panel::placed& p = panel_->gauges()[captured_];
  if (!panel_->guard(p, [&] { p.g->mouse(mouse_action::left_move, panel::to_gauge(p, at)); })) captured_ = -1;
  collect();
}

void live_panel::release(PIXPOINT at) {
  if (captured_ < 0) return;
  panel::placed& p = panel_->gauges()[captured_];
  panel_->guard(p, [&] { p.g->mouse(mouse_action::left_release, panel::to_gauge(p, at)); });
  captured_ = -1;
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
std::vector<std::string> live_panel::take_faults() { return std::exchange(loaded_->stops, {}); }

std::vector<live_panel::stamp> live_panel::stamps() const {
  std::vector<stamp> out;
  for (const std::string& path : watch_) {
    stamp s{path};
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) {
      s.exists = true;
      s.size = uint64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
      s.time = uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32 | d.ftLastWriteTime.dwLowDateTime;
    }
    out.push_back(s);
  }
  return out;
}

bool live_panel::files_changed() {
  std::vector<stamp> now = stamps();
  if (now == seen_) return pending_.clear(), false;
  if (now == pending_) return true;  // changed, and still since the last look: written out
  pending_ = now;
  return false;
}

bool live_panel::reload() {
  bool ok = true;
  try {
    std::unique_ptr<loaded> l = load();
    for (auto [id, value] : panel_->vars().all()) l->p->vars().set(id, value);
    std::swap(loaded_, l);
    l.reset();  // the old gauges killed and unloaded, the new ones installed already
    panel_ = loaded_->p.get();
    seen_events_.assign(panel_->gauges().size(), 0);
    captured_ = -1;
    frames_.clear();
    load_error_.clear();
  } catch (const host_error& e) {
    load_error_ = e.what();
    ok = false;
  }
  seen_ = stamps(), pending_.clear();
  dirty_ = true;
  return ok;
}

bool live_panel::compose(int scale, bool always) {
  auto& gauges = panel_->gauges();
  bool changed = always || dirty_ || loaded_->stopped_since || scale != composed_scale_ || frames_.size() != gauges.size();
  for (size_t i = 0; !changed && i < gauges.size(); ++i) changed = frames_[i] != gauges[i].g->frame().pixels();
  if (!changed) return false;
  frames_.clear();
  for (auto& g : gauges) frames_.push_back(g.g->frame().pixels());
  composed_scale_ = scale, dirty_ = false, loaded_->stopped_since = false;
  picture_ = panel_->picture(scale);
  for (size_t i = 0; i < gauges.size(); ++i)
    if (gauges[i].g->stopped()) {
      PIXBOX b = gauges[i].box;
      mark_stopped(picture_, {b.x * scale, b.y * scale, b.width * scale, b.height * scale});
    }
  width_ = picture_.width(), height_ = picture_.height();
  bgra_.resize(size_t(width_) * height_);
  const rgba* p = picture_.pixels().data();
  for (size_t k = 0; k < bgra_.size(); ++k, ++p) {
    unsigned a = p->a, r = p->r, g = p->g, b = p->b;
    if (a != 255) {  // over the backdrop
      auto mix = [a](unsigned c, unsigned under) { return (c * a + under * (255 - a) + 127) / 255; };
      r = mix(r, view_backdrop.r), g = mix(g, view_backdrop.g), b = mix(b, view_backdrop.b);
    }
    bgra_[k] = b | g << 8 | r << 16 | 0xFF000000u;
  }
  return true;
}

}  // namespace panelhost
