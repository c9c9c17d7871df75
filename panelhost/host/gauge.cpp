// Loading, binding, checking and the life cycle of one gauge.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/gauge.h"

#include "host/routines.h"
#include "host/services.h"
#include "files/pe_file.h"
#include "util/file_io.h"
#include "util/text.h"

namespace panelhost {

namespace {
gauge* running = nullptr;  // the gauge whose module code is on the stack
layout_pins pinned_layout;  // --layout's
gauge* last_ran = nullptr;  // the gauge whose outermost call returned last

constexpr int max_depth = 8;          // nesting of child lists
constexpr size_t max_children = 256;  // entries of one child list or failure list

std::string windows_error(DWORD code) {
  wchar_t text[256] = L"";
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                 text, sizeof text / sizeof *text, nullptr);
  std::string s = narrow(text);
  for (size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, "the file");
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s.empty() ? "error " + std::to_string(code) : s;
}

}  // namespace

gauge* current_gauge() { return running; }

void set_record_layout_pins(const layout_pins& pins) { pinned_layout = pins; }

namespace {

// The path as the loader will take it, whole: a relative one is the current folder's, never one
// the loader would search for (beside panelhost, in the system folder).
std::string absolute_path(const std::string& path, const std::string& shown) {
  std::wstring wide = widen(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  if (!n || !(n = GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr)) || n >= full.size())
    throw host_error(shown + ": not a usable path");
  full.resize(n);
  return narrow(full);
}

// The reader's message naming the file it read, `full`, as the user gave it.
std::string as_shown(std::string message, const std::string& full, const std::string& shown) {
  if (message.rfind(full, 0) == 0) message.replace(0, full.size(), shown);
  return message;
}

// The file as it lies on disk: the loader maps a file cut short with zeros where its data is
// missing, so it is read first.
void check_file(const std::string& full, const std::string& shown) {
  try {
    require_file(full);
  } catch (const host_error& e) {
    throw host_error(as_shown(e.what(), full, shown));
  }
  try {
    pe_file file = pe_file::read(full);
    if (!file.is_i386()) throw host_error(shown + ": is not a 32-bit x86 module (machine " + hex(file.machine) + ")");
  } catch (const pe_error& e) {
    throw host_error(as_shown(e.what(), full, shown));
  }
}

// Binds: the service table goes into the ImportTable entry that asks for it.
void bind(const module_image& m, IMPORT_ENTRY* import_table) {
  bool bound = false;
  for (size_t i = 0;; ++i) {
    IMPORT_ENTRY* entry = import_table + i;
    m.require_writable(entry, sizeof *entry, m.file + ": ImportTable entry " + std::to_string(i + 1));
    if (entry->identifier == 0) break;
    if (i == 64) throw host_error(m.file + ": ImportTable has no end entry");
    if (entry->identifier == IMPORT_PANELS) entry->table = service_table(), bound = true;
  }
  if (!bound) throw host_error(m.file + ": ImportTable asks for no panel service table");
}

// The gauge of Linkage's gauge table that `gauge_name` names, every header on the way checked.
// Names match without regard to case, as the file names they come from do. With no name, the
// table's one gauge whatever the file is called, or in a table of several the one named like the
// file.
size_t find_gauge(const module_image& m, LINKAGE* linkage, const std::string& gauge_name,
                  std::vector<std::string>& names) {
  for (size_t i = 0;; ++i) {
    GAUGEHDR** slot = linkage->gauge_table + i;
    m.require(slot, sizeof *slot, m.file + ": Linkage gauge table");
    if (!*slot) break;
    if (i == 64) throw host_error(m.file + ": Linkage gauge table has no end");
    GAUGEHDR* h = *slot;
    std::string what = m.file + ": gauge header " + std::to_string(i + 1);
    m.require(h, offsetof(GAUGEHDR, panel_fields), what);
    if (h->header_version != GAUGE_HEADER_VERSION)
      throw host_error(what + " has header version " + std::to_string(h->header_version) +
                       ", expected " + std::to_string(GAUGE_HEADER_VERSION));
    names.push_back(m.string_at(h->gauge_name, 256, what + " name"));
  }
  if (names.empty()) throw host_error(m.file + ": holds no gauge (its Linkage gauge table is empty)");
  if (gauge_name.empty() && names.size() == 1) return 0;
  const std::string wanted = lower(gauge_name.empty() ? file_stem(m.file) : gauge_name);
  for (size_t i = 0; i < names.size(); ++i)
    if (lower(names[i]) == wanted) return i;
  std::vector<std::string> shown;
  for (const std::string& n : names) shown.push_back(printable(n, 64));
  if (gauge_name.empty())
    throw several_gauges(m.file + ": holds " + std::to_string(names.size()) + " gauges (" + join(shown) +
                     "), none named like the file; name one (--gauge NAME)", names);
  throw host_error(m.file + ": holds no gauge named \"" + gauge_name + "\" (it holds: " + join(shown) + ")");
}

}  // namespace

std::unique_ptr<gauge> gauge::load(const std::string& path, const std::string& gauge_name, const std::string& shown_as) {
  const std::string& shown = shown_as.empty() ? path : shown_as;
  const std::string full = absolute_path(path, shown);
  check_file(full, shown);
  std::unique_ptr<gauge> g(new gauge);
  g->image_.file = shown;
  unsigned long error = 0;
  g->module_ = load_module(full, shown, error);
  if (!g->module_)
    throw host_error(shown + ": cannot be loaded as a 32-bit Windows module: " + windows_error(error));

  auto base = reinterpret_cast<const BYTE*>(g->module_);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  g->image_.base = base;
  g->image_.size = nt->OptionalHeader.SizeOfImage;
  const module_image& m = g->image_;

  auto import_table = reinterpret_cast<IMPORT_ENTRY*>(GetProcAddress(g->module_, "ImportTable"));
  auto linkage = reinterpret_cast<LINKAGE*>(GetProcAddress(g->module_, "Linkage"));
  if (!linkage) throw host_error(shown + ": exports no Linkage: not a gauge module");
  if (!import_table) throw host_error(shown + ": exports no ImportTable: not a gauge module");
  m.require(linkage, sizeof(LINKAGE), shown + ": Linkage");
  if (linkage->module_identifier != MODULE_IDENTIFIER)
    throw host_error(shown + ": Linkage identifier is " + hex(linkage->module_identifier) + ", expected " +
                     hex(MODULE_IDENTIFIER));
  bind(m, import_table);
  size_t found = find_gauge(m, linkage, gauge_name, g->table_names_);
  g->header_ = linkage->gauge_table[found];
  g->name_ = printable(g->table_names_[found], 64);
  g->check_records();
  return g;
}

void gauge::load_and_unload(const std::string& path) {
  const std::string full = absolute_path(path, path);
  check_file(full, path);
  unsigned long error = 0;
  HMODULE m = load_module(full, path, error);
  if (!m) throw host_error(path + ": cannot be loaded as a 32-bit Windows module: " + windows_error(error));
  auto base = reinterpret_cast<const BYTE*>(m);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  if (!unload_module(m, module_image{base, nt->OptionalHeader.SizeOfImage, path}))
    throw host_error(path + ": a thread it started in its DllMain still runs; it is left loaded");
}

gauge::~gauge() {
  if (installed_) {
    try {
      kill();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "panelhost: %s\n", e.what());
    }
  }
  // A kill routine that left the element list installed, or a kill the host refused, leaves the
  // elements attached to the module's records (a string element's end clears its record's text
  // buffer pointer): they are let go of here, without calling the module, while it is loaded.
  // After FreeLibrary nothing of the module is read or written.
  if (!elements_.empty()) stop();
  forget_module_calls_of(image_);
  if (last_ran == this) last_ran = nullptr;
  if (module_) unload_module(module_, image_);
}

ELEMENT_STATIC_IMAGE* gauge::background() const { return background_; }

// Everything the host will touch, checked before any module routine runs.
void gauge::check_records() {
  std::string what = image_.file + ": gauge \"" + name_ + "\"";
  const GAUGEHDR* h = header_;
  image_.require(h->element_list, 2 * sizeof(ELEMENT_HEADER*), what + " element list");
  for (const routine_row& r : routine_rows)
    image_.require(routine_address(h, r.id), 1, what + " " + r.name + " routine");
  ELEMENT_HEADER* first = h->element_list[0];
  if (!first) throw host_error(what + " has an empty element list");
  image_.require(first, static_image_end, what + " background element");
  if (first->element_type != ELEMENT_TYPE_STATIC_IMAGE)
    throw host_error(what + " background element has type " + std::to_string(first->element_type) +
                     " (" + element_type_name(first->element_type) + "), expected a static image");
  element_list_ = h->element_list;
  background_ = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(first);
  check_element(first, 0);
  std::vector<ELEMENT_HEADER*> elements;
  for (const checked_element& c : checked_) elements.push_back(c.record);
  read_layout(elements, what);
  // The background's bitmap gives the gauge its size; load it now so the size is known.
  try {
    background_image_ = bitmap(first->resource_id);
  } catch (const host_error& e) {
    throw host_error(what + " background: " + e.what());
  }
}

void gauge::check_element(ELEMENT_HEADER* e, int depth) {
  std::string what = image_.file + ": element " + hex(UINT32(uintptr_t(e) - uintptr_t(image_.base)));
  image_.require(e, sizeof(ELEMENT_HEADER), what);
  if (std::any_of(checked_.begin(), checked_.end(), [&](const checked_element& c) { return c.record == e; }))
    throw host_error(what + " appears twice in the element tree (a cycle or a shared child)");
  checked_.push_back({e, e->element_type, e->child_list, {}, e->failure_records, 0});
  const size_t at = checked_.size() - 1;
  // A kind the host does not know is walked by its common header alone.
  if (!find_element_kind(e->element_type)) unknown_.push_back(e);
  if (FAILURE_RECORD* f = e->failure_records) {
    for (size_t i = 0;; ++i, ++f) {
      image_.require(f, sizeof *f, what + " failure records");
      if (f->failure_key == 0 && f->failure_action == 0) break;
      if (i == max_children) throw host_error(what + " failure records have no end");
      ++checked_[at].failure_count;
    }
  }
  if (!e->child_list) return;
  if (depth == max_depth) throw host_error(what + " has child lists nested too deep");
  for (size_t i = 0;; ++i) {
    ELEMENT_HEADER** slot = e->child_list + i;
    image_.require(slot, sizeof *slot, what + " child list");
    if (!*slot) break;
    if (i == max_children) throw host_error(what + " child list has no end");
    checked_[at].children.push_back(*slot);
    check_element(*slot, depth + 1);
  }
}

const checked_element& gauge::checked(const ELEMENT_HEADER* e) const {
  for (const checked_element& c : checked_)
    if (c.record == e) return c;
  throw host_error("element at " + hex(UINT32(uintptr_t(e) - uintptr_t(image_.base))) + " is not one the host checked");
}

// What the module wrote into the records the host follows since they were checked (its query
// routine, say, runs in between): refused, as none of it was checked.
void gauge::check_unchanged() const {
  auto changed = [&](const checked_element& c, const std::string& what) {
    return host_error("element at " + hex(UINT32(uintptr_t(c.record) - uintptr_t(image_.base))) + ": its " + what +
                      " changed after the module was loaded and checked; the host follows only what it checked");
  };
  if (header_->element_list != element_list_ || element_list_[0] != &background_->header)
    throw host_error("the gauge header's element list changed after the module was loaded and checked");
  for (const checked_element& c : checked_) {
    if (c.record->element_type != c.type) throw changed(c, "type");
    if (c.record->failure_records != c.failures) throw changed(c, "failure record pointer");
    if (c.record->child_list != c.child_list) throw changed(c, "child list pointer");
    for (size_t i = 0; c.child_list && i <= c.children.size(); ++i)
      if (c.child_list[i] != (i < c.children.size() ? c.children[i] : nullptr))
        throw changed(c, "child list entry " + std::to_string(i + 1) + " (now " + hex(UINT32(uintptr_t(c.child_list[i]))) + ")");
  }
}

// The layout the records are read under; what the host reads of each record, under it, writable.
// Records that fit no layout, or several, are read under none: install refuses them.
void gauge::read_layout(const std::vector<ELEMENT_HEADER*>& elements, const std::string& what) {
  reading_ = read_record_layout(image_, elements, pinned_layout, what);
  if (!reading_.refusal.empty()) return;
  for (ELEMENT_HEADER* e : elements)
    if (const element_kind* kind = find_element_kind(e->element_type))
      image_.require_writable(e, record_end(e->element_type, reading_.layout),
                              image_.file + ": element " + hex(UINT32(uintptr_t(e) - uintptr_t(image_.base))) + " (" +
                                  kind->name + ")");
}

std::vector<std::string> gauge::load_warnings() const {
  std::vector<std::string> out = reading_.warnings;
  if (std::string w = unknown_elements_warning(); !w.empty()) out.insert(out.begin(), w);
  return out;
}

std::string gauge::unknown_elements_text() const {
  std::vector<std::string> parts;
  for (const ELEMENT_HEADER* e : unknown_)
    parts.push_back("element at " + hex(UINT32(uintptr_t(e) - uintptr_t(image_.base))) + " (type " +
                    std::to_string(e->element_type) + ")");
  return join(parts);
}

std::string gauge::unknown_elements_warning() const {
  if (unknown_.empty()) return "";
  const bool one = unknown_.size() == 1;
  return image_.file + ": gauge \"" + name_ + "\": " + unknown_elements_text() + (one ? " is of a kind" : " are of kinds") +
         " this host does not know; " + (one ? "it is" : "they are") + " not drawn (" + (one ? "its" : "their") +
         " children are)";
}

loaded_image* gauge::bitmap(ID resource_id) {
  auto& slot = bitmaps_[resource_id];
  if (!slot) {
    try {
      slot = load_bitmap(module_, resource_id);
    } catch (...) {
      bitmaps_.erase(resource_id);
      throw;
    }
  }
  return slot.get();
}

PIXPOINT gauge::size() const { return background_image_->record.dim; }

std::string gauge::outside(PIXPOINT point) const {
  PIXPOINT s = size();
  if (point.x >= 0 && point.y >= 0 && point.x < s.x && point.y < s.y) return "";
  return "outside the gauge (" + std::to_string(s.x) + " x " + std::to_string(s.y) + ")";
}

void gauge::fail(const std::string& message) { errors_.push_back(message); }

void gauge::call(const char* routine, const std::function<void()>& f) {
  struct scope {
    gauge* outer = running;
    ~scope() { running = outer; }
  } restore;
  if (stopped()) throw module_stopped(fault_, cause_);
  // The seven life-cycle routines come as one word; other module code is named in full.
  const char* after = std::strchr(routine, ' ') ? "" : " routine";
  const bool outermost = !in_module_code();
  if (outermost && !service_table_intact() && last_ran) {
    // Changed since the last call returned, the table is restored, and the gauge that ran last stopped.
    last_ran->stop_for(last_ran->image_.file + ": gauge \"" + last_ran->name_ + "\": the panel service table, which " +
                       "every gauge shares, was found changed after its last call (it is restored)");
    if (stopped()) throw module_stopped(fault_, cause_);
  }
  running = this;
  errors_.clear();
  run_module_code(routine, after, [](void* p) { (*static_cast<const std::function<void()>*>(p))(); },
                  const_cast<std::function<void()>*>(&f));
  running = restore.outer;
  if (outermost) after_outermost_call(routine, after);
  if (stopped()) {
    stop();
    throw module_stopped(fault_, cause_);
  }
  if (!errors_.empty())
    throw host_error(image_.file + ": gauge \"" + name_ + "\" " + routine + ": " + errors_.front());
}

// After an outermost call: the service table as the host made it, the module's threads, and what
// it wrote with OutputDebugString handed on.
void gauge::after_outermost_call(const char* routine, const char* after) {
  last_ran = this;
  if (!service_table_intact() && fault_.empty())
    fault_ = image_.file + ": gauge \"" + name_ + "\" " + routine + after +
                 ": changed the panel service table, which every gauge shares (it is restored); the gauge is stopped",
    cause_ = stop_cause::fault;
  for (const std::string& line : debug_lines_) module_debug_output(name_, line);
  debug_lines_.clear();
  if (threads_seen_count() == threads_looked_at_ && !threads_running_) return;
  threads_looked_at_ = threads_seen_count(), threads_running_ = false;
  std::vector<module_thread> ended;
  for (const module_thread& t : threads_seen(image_))
    if (t.running) threads_running_ = true;
    else if (threads_told_.insert(t.id).second) ended.push_back(t);
  if (!ended.empty())
    module_notice(image_.file + ": gauge \"" + name_ + "\": " + threads_text(ended, image_) + " that the module started " +
                  (ended.size() == 1 ? "has" : "have") + " ended; a module of this format starts no thread");
}

void gauge::query() { call(name_of(routine::query), [&] { header_->query_routine(); }); }

void gauge::install() {
  if (installed_) throw host_error(name_ + " is installed already");
  if (!reading_.refusal.empty()) throw host_error(reading_.refusal);
  try {
    call(name_of(routine::install), [&] { header_->install_routine(UINT32(uintptr_t(module_))); });
  } catch (...) {
    // Leave the records as they were loaded; the gauge stays uninstalled.
    for (auto& e : elements_) e->kill(*this);
    elements_.clear();
    background()->image = nullptr;
    mouse_list_ = nullptr, mouse_nodes_.clear(), mouse_registered_ = false;
    throw;
  }
  installed_ = true;
}

void gauge::initialize() { call(name_of(routine::initialize), [&] { header_->initialize_routine(); }); }
void gauge::update() { call(name_of(routine::update), [&] { header_->update_routine(); }); }
void gauge::generate(UINT32 phase) { call(name_of(routine::generate), [&] { header_->generate_routine(phase); }); }
void gauge::draw() { call(name_of(routine::draw), [&] { header_->draw_routine(); }); }

void gauge::kill() {
  call(name_of(routine::kill), [&] { header_->kill_routine(); });
  installed_ = false;
}

void gauge::run(int ticks) {
  if (!installed_) query(), install(), initialize();
  for (int i = 0; i < ticks; ++i) update(), generate(0), draw();
}

bool gauge::settled() const {
  return std::all_of(elements_.begin(), elements_.end(), [](const auto& e) { return e->settled(); });
}

// An element of a kind the host does not know has no host state: it is not drawn, its children are.
void gauge::install_tree(ELEMENT_HEADER* e) {
  if (const element_kind* kind = find_element_kind(e->element_type)) elements_.push_back(kind->install(*this, e));
  if (e->child_list)
    for (ELEMENT_HEADER** c = e->child_list; *c; ++c) install_tree(*c);
}

// An empty image record for the background while a failed install unwinds, so that the
// module's install routine, which reads the image's size, finds a valid record.
static IMAGE no_image{};

void gauge::on_element_list(service operation, ELEMENT_HEADER* e, UINT32 argument) {
  if (e != &background_->header) throw host_error("was handed an element that is not the gauge's background");
  bool attached = !elements_.empty();
  if (operation == service::element_list_install) {
    if (attached) throw host_error("the element list is installed already");
    if (argument != UINT32(uintptr_t(module_)))
      throw host_error("resource handle " + hex(argument) + " is not the module's handle");
    check_unchanged();
    background()->image = &no_image;
    redraw_all_ = true;  // a new tree: nothing of the old frame is known to its elements
    try {
      install_tree(e);
    } catch (...) {
      for (auto& el : elements_) el->kill(*this);
      elements_.clear();
      throw;
    }
    return;
  }
  if (operation == service::element_list_query) return;  // query: nothing to report back in this host
  if (!attached) throw host_error("the element list is not installed");
  switch (operation) {
    case service::element_list_initialize:
      break;
    case service::element_list_update:
      for (auto& el : elements_) el->update(*this);
      break;
    case service::element_list_generate:  // nothing to prepare between update and drawing
      break;
    case service::element_list_plot:
      plot();
      break;
    case service::element_list_kill:
      if (mouse_registered_) throw host_error("killed while its mouse rectangles are registered");
      for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) (*it)->kill(*this);
      elements_.clear();
      background()->image = nullptr;
      mouse_list_ = nullptr, mouse_nodes_.clear();
      break;
    default:  // the mouse list and key events have entries of their own
      break;
  }
}

// Each element that changed gives the boxes where its picture changed; boxes that overlap are
// merged, and inside each box the frame is cleared and every element drawn again.
void gauge::plot() {
  PIXPOINT s = size();
  if (frame_.width() != s.x || frame_.height() != s.y) frame_ = canvas(s.x, s.y), redraw_all_ = true;
  std::vector<pixel_box>& boxes = plot_boxes_;  // kept: no allocation at each tick
  boxes.clear();
  auto add = [&](pixel_box b) {
    b = intersect(b, frame_.bounds());
    for (size_t i = 0; i < boxes.size() && !b.empty();)
      if (!intersect(boxes[i], b).empty()) b = unite(b, boxes[i]), boxes.erase(boxes.begin() + i), i = 0;
      else ++i;
    if (!b.empty()) boxes.push_back(b);
  };
  if (redraw_all_) add(frame_.bounds());
  else
    for (auto& el : elements_) {
      element_boxes_.clear();
      el->changed_boxes(*this, element_boxes_);
      for (const pixel_box& b : element_boxes_) add(b);
    }
  redraw_all_ = false;
  if (boxes.empty()) return;
  // What each element shows now, worked out once: the pixels it covers, and those it draws opaque.
  const size_t n = elements_.size();
  extents_.resize(n), covers_.resize(n), drawn_now_.assign(n, false);
  for (size_t i = 0; i < n; ++i) extents_[i] = elements_[i]->extent(), covers_[i] = elements_[i]->covers();
  for (const pixel_box& b : boxes) {
    for (size_t i = draw_box_from(b); i < n; ++i)
      if (!intersect(extents_[i], b).empty()) elements_[i]->draw(*this, frame_, b), drawn_now_[i] = true;
    frame_changes_ = unite(frame_changes_, b);
  }
  for (size_t i = 0; i < n; ++i) {
    if (!drawn_now_[i]) elements_[i]->draw(*this, frame_, {});  // nothing to paint: it remembers what it shows
    elements_[i]->drawn = extents_[i];
  }
}

// Readies a box for drawing its elements again: the first element whose drawing shows there (the
// last that covers the whole box hides all below it), the rest of the box cleared but for the
// rows an element's cover spans from side to side. An element draws nothing outside its extent,
// so one whose extent misses the box is not asked to.
size_t gauge::draw_box_from(const pixel_box& b) {
  for (size_t i = covers_.size(); i-- > 0;)
    if (intersect(covers_[i], b) == b) return i;
  pixel_box rows;  // rows of the box that are drawn opaque from side to side
  for (const pixel_box& cover : covers_) {
    pixel_box c = intersect(cover, b);
    if (c.x0 == b.x0 && c.x1 == b.x1 && c.y1 - c.y0 > rows.y1 - rows.y0) rows = c;
  }
  if (rows.empty()) frame_.clear(b);
  else frame_.clear(pixel_box{b.x0, b.y0, b.x1, rows.y0}), frame_.clear(pixel_box{b.x0, rows.y1, b.x1, b.y1});
  return 0;
}

pixel_box gauge::take_frame_changes() {
  pixel_box b = frame_changes_;
  frame_changes_ = {};
  return b;
}

void gauge::send_key_event(UINT32 event, UINT32 value) {
  sent_.push_back({event, value});
  apply_key_event(*vars_, {event, value});
}

void gauge::set_failure(UINT32 key, bool active) {
  if (active) failures_.insert(key);
  else failures_.erase(key);
}

// The failure records as far as they were checked when the gauge was loaded, from where they were then.
bool gauge::blanked(const ELEMENT_HEADER* e) const {
  if (failures_.empty()) return false;
  const checked_element& c = checked(e);
  if (e->failure_records != c.failures)
    throw host_error("element at " + hex(UINT32(uintptr_t(e) - uintptr_t(image_.base))) +
                     ": its failure record pointer changed after the module was loaded and checked");
  for (size_t i = 0; i < c.failure_count; ++i)
    if (c.failures[i].failure_action == failure_blank && failure_active(c.failures[i].failure_key)) return true;
  return false;
}

void gauge::fill_source_var(MODULE_VAR& var) {
  if (var.id == 0) return;
  var.var_value = vars_->get(var.id);
  note_read(var.id);
}

void gauge::run_callback(const char* what, void (*thunk)(void*), void* context) {
  if (stopped() || !run_module_code(what, "", thunk, context)) throw module_stopped(fault_, cause_);
}

}  // namespace panelhost
