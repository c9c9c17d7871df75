// panelhost: a stand-in for the simulator's panel system. It loads real gauge modules with the
// Windows loader, binds them, drives their life cycle, serves the panel service table, keeps the
// token variables, draws the element tree and dispatches the mouse.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "util/canvas.h"
#include "gauge_format.h"

namespace panelhost {

// Every problem with what the host was given: one line, naming what is wrong.
struct host_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string hex(UINT32 value);
// Text from a file or a module made fit for a one-line message: control characters as \xNN, and
// cut to `max` characters.
std::string printable(const std::string& text, size_t max = 400);

// The simulator's token variables, by number. Unset variables read 0.
class variables {
 public:
  double get(UINT32 id) const;
  void set(UINT32 id, double value);
  const std::map<UINT32, double>& all() const { return values_; }

 private:
  std::map<UINT32, double> values_;
};

struct key_event {
  UINT32 event;
  UINT32 value;
};

// The simulator's answer to key events: which token variable an event drives and how.
struct event_effect {
  UINT32 event;
  UINT32 variable;
  enum { set_bounded, toggle } action;
  double low, high;  // the variable's range for set_bounded
};
const std::vector<event_effect>& aircraft_events();
// Applies a key event to the variables; false if the model does not know the event.
bool apply_key_event(variables& vars, const key_event& event);

// The panel system's tooltip texts, by help id (panelhost/aircraft/help_texts.cpp).
struct help_entry {
  UINT32 id;
  const char* text;
};
const std::vector<help_entry>& help_texts();
const char* help_text(UINT32 help_id);  // nullptr for an id without a text
std::string cursor_name(SINT32 cursor);  // "none", "hand", else "cursor N"

// The address range of a loaded module, for checking every record pointer it hands over.
struct module_image {
  const BYTE* base = nullptr;
  size_t size = 0;
  std::string file;  // for messages

  bool contains(const void* p, size_t bytes) const;
  bool writable(const void* p, size_t bytes) const;
  // Throws host_error naming `what` unless [p, p + bytes) lies inside the module.
  void require(const void* p, size_t bytes, const std::string& what) const;
  void require_writable(const void* p, size_t bytes, const std::string& what) const;
  std::string string_at(const char* p, size_t max, const std::string& what) const;
};

// A bitmap loaded from a module's resources, behind the panel system's IMAGE record.
struct loaded_image {
  IMAGE record{};     // what the modules see: dim follows the first word
  ID resource_id = 0;
  canvas pixels;      // alpha 0 where the bitmap is pure black
};
std::unique_ptr<loaded_image> load_bitmap(HMODULE module, ID resource_id);

class gauge;

// One element of the installed tree: the host's own state for it.
struct element {
  ELEMENT_HEADER* record;
  virtual ~element() = default;
  virtual void update(gauge&) {}
  virtual void draw(gauge&, canvas&) {}
  virtual void kill(gauge&) {}  // releases what install attached to the record
  explicit element(ELEMENT_HEADER* r) : record(r) {}
};

// How the host handles one element type.
struct element_kind {
  UINT32 type;
  const char* name;
  size_t record_size;
  std::unique_ptr<element> (*install)(gauge&, ELEMENT_HEADER*);
};
const element_kind* find_element_kind(UINT32 type);
const char* element_type_name(UINT32 type);

// Draws `image` at (x, y) under the element's image flags.
void draw_image(canvas& target, const loaded_image& image, int x, int y, FLAGS32 image_flags);
// Copies the token variable's value into the record's current value field.
void fill_source_var(gauge& g, MODULE_VAR& var);
// The font the host draws a string element's text in: the declared face, weight and character
// set, anti-aliased, with a cell height of the box's height less 2 pixels (the records declare
// no height).
HFONT string_font(const ELEMENT_STRING& record);

// The one failure action the host applies: while a failure record (key, failure_blank) of an
// element has its key active, the element shows blank. A string element then draws its box's
// background (unless it is transparent) and no text; its callback is still called. Other
// actions have no effect in this host.
constexpr UINT32 failure_blank = 3;

// One node of the installed mouse rectangle list, box in gauge coordinates.
struct mouse_node {
  const MOUSERECT* record;
  PIXBOX box;
  int parent;  // index in the node list, -1 for the outermost
};

// Reads a mouse rectangle list into its nodes, boxes in gauge coordinates, checking every record
// inside the module and the list's frame (parents opened and closed, one end); `size` is the
// area of the outermost parent.
std::vector<mouse_node> read_mouse_list(const module_image& image, const MOUSERECT* list, PIXPOINT size);

struct mouse_hit {
  const MOUSERECT* rect = nullptr;  // innermost rectangle at the point, or none
  PIXBOX box{};                     // its box in gauge coordinates
  SINT32 cursor = CURSOR_NONE;      // from the innermost rectangle that declares one
  UINT32 help_id = 0;               // from the innermost rectangle that declares one
};

// Mouse actions the host delivers. Single click and drag are the gauge format's own flags; the
// press, move and release of the left button are the host's, on top of them.
enum class mouse_action { left_press, left_move, left_release };

// A loaded module and its one gauge.
class gauge {
 public:
  // Loads the module, binds the service table and checks Linkage and the gauge header. The
  // gauge name defaults to the file's name without its extension.
  static std::unique_ptr<gauge> load(const std::string& path, const std::string& gauge_name = "");
  ~gauge();

  // The life cycle, each step calling the gauge header's routine.
  void query();
  void install();  // with the module's handle as resource handle
  void initialize();
  void update();
  void generate(UINT32 phase);
  void draw();  // into frame()
  void kill();
  // install (with query and initialize before it) if needed, then `ticks` rounds of
  // update, generate 0 and draw.
  void run(int ticks);

  const std::string& name() const { return name_; }
  const std::string& file() const { return image_.file; }
  HMODULE handle() const { return module_; }
  GAUGEHDR* header() const { return header_; }
  const module_image& image() const { return image_; }
  bool installed() const { return installed_; }
  PIXPOINT size() const;  // the background bitmap's size, known once loaded
  const canvas& frame() const { return frame_; }

  class variables& vars() { return *vars_; }
  void use_variables(class variables* vars) { vars_ = vars; }
  // Key events the gauge sent (through trigger_key_event or its rectangles), in order.
  const std::vector<key_event>& sent() const { return sent_; }
  void send_key_event(UINT32 event, UINT32 value);

  // Simulated failures, by failure key (all inactive at load).
  void set_failure(UINT32 key, bool active);
  bool failure_active(UINT32 key) const { return failures_.count(key) != 0; }
  // Whether the element shows blank: one of its failure records has action failure_blank and
  // an active key.
  bool blanked(const ELEMENT_HEADER* element) const;

  // Mouse: what lies at a point, and an action there. Returns the rectangle acted on, if any.
  mouse_hit mouse_at(PIXPOINT point) const;
  const MOUSERECT* mouse(mouse_action action, PIXPOINT point);
  // Calls one of the module's mouse functions as this gauge, with a position relative to its
  // rectangle and the mouse flags, as the dispatch does; returns its result.
  BOOL call_mouse_function(MOUSE_FUNCTION f, PIXPOINT position, FLAGS32 flags);
  bool mouse_registered() const { return mouse_registered_; }
  const std::vector<mouse_node>& mouse_nodes() const { return mouse_nodes_; }  // while installed

  // Called by the service table.
  void on_element_list(UINT32 position, ELEMENT_HEADER* element, UINT32 argument);
  void on_mouse_list(UINT32 position, MOUSERECT* list, PIXPOINT* size);
  void fail(const std::string& message);  // remembered, thrown when the routine returns

  // The loaded bitmap for an element's resource id (loaded before install).
  loaded_image* bitmap(ID resource_id);
  // Runs module code as this gauge; failures the services remembered are thrown after it.
  void call(const char* routine, const std::function<void()>& f);
  // Runs module code that the host calls from within a routine (a callback, named `what`) and
  // returns its result. A processor fault in module code abandons it where it faulted and stops
  // the gauge: host_error names the gauge, `what` and the fault, and no module code of the gauge
  // runs again (panelhost/host/module_guard.cpp). `f` only makes the call: a fault leaves its frame
  // without unwinding, so nothing in it may need destroying.
  template <class F> auto guarded(const char* what, F&& f) {
    using result = decltype(f());
    if constexpr (std::is_void_v<result>) {
      auto* call = &f;
      if (!run_module_code(what, [](void* p) { (*static_cast<decltype(call)>(p))(); }, call)) throw host_error(fault_);
    } else {
      result r{};
      auto store = [&] { r = f(); };
      if (!run_module_code(what, [](void* p) { (*static_cast<decltype(store)*>(p))(); }, &store))
        throw host_error(fault_);
      return r;
    }
  }
  // After a fault in its module code: the message, and the gauge takes no more calls.
  bool stopped() const { return !fault_.empty(); }
  const std::string& fault() const { return fault_; }

 private:
  gauge() = default;
  void check_records();
  void check_element(ELEMENT_HEADER* e, int depth, std::vector<ELEMENT_HEADER*>& seen);
  void install_tree(ELEMENT_HEADER* e);
  void parse_mouse_list(MOUSERECT* list, PIXPOINT size);
  ELEMENT_STATIC_IMAGE* background() const;
  // False after a fault in the module code that `thunk` calls, with fault_ set.
  bool run_module_code(const char* what, void (*thunk)(void*), void* context);
  void stop();  // releases what the host attached, without calling the module

  HMODULE module_ = nullptr;
  module_image image_;
  std::string name_;
  GAUGEHDR* header_ = nullptr;
  bool installed_ = false;
  std::vector<std::string> errors_;
  std::map<ID, std::unique_ptr<loaded_image>> bitmaps_;
  std::vector<std::unique_ptr<element>> elements_;  // in drawing order
  canvas frame_;
  class variables own_vars_;
  class variables* vars_ = &own_vars_;
  std::vector<key_event> sent_;
  std::set<UINT32> failures_;
  MOUSERECT* mouse_list_ = nullptr;
  std::vector<mouse_node> mouse_nodes_;
  bool mouse_registered_ = false;
  int captured_ = -1;  // the node a left-button drag goes to while the button is down
  std::string fault_;  // the fault that stopped the gauge
};

// The service table handed to every module: the eleven operations at their positions, a trap in
// every other slot.
PANELS* service_table();
// The gauge whose routine, callback or mouse function is running now.
gauge* current_gauge();

}  // namespace panelhost
