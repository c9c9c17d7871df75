// One loaded gauge module and its gauge: loading, binding, checking its records, the life
// cycle, what the service table does for it, the mouse, failures, and faults in its code.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "elements/element.h"
#include "gauge_format.h"
#include "files/module_image.h"
#include "host/module_guard.h"
#include "host/resource_bitmaps.h"
#include "host/mouse.h"
#include "host/service_slots.h"
#include "host/variables.h"
#include "util/canvas.h"
#include "util/errors.h"

namespace panelhost {

// The one failure action the host applies: while a failure record (key, failure_blank) of an
// element has its key active, the element shows blank. A string element then draws its box's
// background (unless it is transparent) and no text; its callback is still called. Other
// actions have no effect in this host.
constexpr UINT32 failure_blank = 3;

// Why a gauge's module code was stopped.
enum class stop_cause { none, fault, hang };

// Thrown by a call into module code that faulted or did not return within the time limit: the
// gauge is stopped (no module code of it runs again). One line naming the module, the gauge, the
// routine, callback or mouse function, and what happened.
struct module_stopped : host_error {
  stop_cause cause;
  module_stopped(const std::string& message, stop_cause c) : host_error(message), cause(c) {}
};

// Thrown by gauge::load when no gauge is named and the module's table holds several, none
// named like the file: which one is meant is the caller's to say.
struct several_gauges : host_error {
  std::vector<std::string> names;  // the table's, in its order
  several_gauges(const std::string& message, std::vector<std::string> n) : host_error(message), names(std::move(n)) {}
};

// The program's exit status for a gauge stopped by a fault or a hang (util/exit_status.h).
inline int exit_status(stop_cause c) { return c == stop_cause::hang ? exit_hang : exit_fault; }

// An element as check_records found it when the module was loaded. The module may write into its
// records after that (its query routine runs before install): the host follows these values, and
// refuses records that no longer hold them.
struct checked_element {
  ELEMENT_HEADER* record;
  UINT32 type;
  ELEMENT_HEADER** child_list;
  std::vector<ELEMENT_HEADER*> children;
  FAILURE_RECORD* failures;
  size_t failure_count;  // up to their end record
};

// The record layout values --layout sets (files/record_layout.h), for every gauge loaded after:
// a kind with a value set is read so, whatever its records fit. Process-wide; none unless set.
void set_record_layout_pins(const layout_pins& pins);

// A loaded module and its one gauge.
class gauge : public element_host {
 public:
  // Loads the module, binds the service table and checks Linkage and the gauge header of the
  // gauge named (in any case, as Windows file names match). With no name: the module's one
  // gauge whatever the file is called, or in a table of several the one named like the file.
  // The file loaded is the one checked: `path` made absolute, nothing searched for it. Messages
  // name it `shown_as` (a copy loaded in the user's file's place), by default `path`.
  static std::unique_ptr<gauge> load(const std::string& path, const std::string& gauge_name = "",
                                     const std::string& shown_as = "");
  // Loads and unloads the module file alone, its DllMain and TLS callbacks watched as in load();
  // host_error if the loader refuses it.
  static void load_and_unload(const std::string& path);
  ~gauge();
  gauge(const gauge&) = delete;
  gauge& operator=(const gauge&) = delete;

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
  // Whether every element is shown at its goal: no needle still turning towards its value.
  bool settled() const;

  const std::string& name() const { return name_; }  // as the gauge header has it
  // Every gauge name in the module's gauge table, in its order (this gauge's among them).
  const std::vector<std::string>& table_names() const { return table_names_; }
  const std::string& file() const { return image_.file; }
  HMODULE handle() const { return module_; }
  GAUGEHDR* header() const { return header_; }
  const module_image& image() const override { return image_; }
  // Where its records hold their fields: ours, or the one other layout they fit, or the one
  // --layout set (files/record_layout.h). How that was found: record_reading().
  const RECORD_LAYOUT& layout() const override { return reading_.layout; }
  const layout_reading& record_reading() const { return reading_; }
  // The elements of a kind this host does not know, in tree order. The host walks them by the
  // common element header alone (its failure records and children, which it draws), and leaves
  // their bodies alone: it neither draws nor checks them.
  const std::vector<ELEMENT_HEADER*>& unknown_elements() const { return unknown_; }
  // "element at 0x2120 (type 9)", joined, for a message; "" for none.
  std::string unknown_elements_text() const;
  // The one warning line for them (without "panelhost: warning: "), or "" for none.
  std::string unknown_elements_warning() const;
  // Every warning line of its loading: elements of kinds the host does not know, and records read
  // under a layout other than ours.
  std::vector<std::string> load_warnings() const;
  bool installed() const { return installed_; }
  PIXPOINT size() const;  // the background bitmap's size, known once loaded
  // "" for a point among the gauge's pixels; else "outside the gauge (40 x 61)", for a message.
  std::string outside(PIXPOINT point) const;
  const canvas& frame() const { return frame_; }
  // The box of frame pixels that draws changed since the last call (and the frame's size
  // changed: all of it), and resets it.
  pixel_box take_frame_changes();
  // The next draw paints every pixel again, whether its elements changed or not.
  void redraw_all() { redraw_all_ = true; }

  class variables& vars() { return *vars_; }
  void use_variables(class variables* vars) { vars_ = vars; }
  // Key events the gauge sent (through trigger_key_event or its rectangles), in order.
  const std::vector<key_event>& sent() const { return sent_; }
  // The token variables the host has read for the gauge's elements so far.
  const std::set<UINT32>& variables_read() const { return read_; }
  void note_read(UINT32 id) {
    if (id < noted_.size() && noted_[id]) return;  // a variable is read at every tick, and is in the set already
    read_.insert(id);
    if (id < 4096) noted_.resize(std::max<size_t>(noted_.size(), id + 1)), noted_[id] = true;
  }
  void send_key_event(UINT32 event, UINT32 value);

  // Simulated failures, by failure key (all inactive at load).
  void set_failure(UINT32 key, bool active);
  bool failure_active(UINT32 key) const { return failures_.count(key) != 0; }
  // Whether the element shows blank: one of its failure records has action failure_blank and
  // an active key.
  bool blanked(const ELEMENT_HEADER* element) const override;

  // Mouse: what lies at a point, and an action there. Returns the rectangle acted on, if any.
  mouse_hit mouse_at(PIXPOINT point) const;
  const MOUSERECT* mouse(mouse_action action, PIXPOINT point);
  // Calls one of the module's mouse functions as this gauge, with a position relative to its
  // rectangle and the mouse flags, as the dispatch does; returns its result.
  BOOL call_mouse_function(MOUSE_FUNCTION f, PIXPOINT position, FLAGS32 flags);
  bool mouse_registered() const { return mouse_registered_; }
  const std::vector<mouse_node>& mouse_nodes() const { return mouse_nodes_; }  // while installed

  // Called by the service table.
  void on_element_list(service operation, ELEMENT_HEADER* element, UINT32 argument);
  void on_mouse_list(service operation, MOUSERECT* list, PIXPOINT* size);
  void fail(const std::string& message);  // remembered, thrown when the routine returns

  // The loaded bitmap for an element's resource id (loaded before install).
  loaded_image* bitmap(ID resource_id) override;
  void fill_source_var(MODULE_VAR& var) override;
  // Runs module code as this gauge; failures the services remembered are thrown after it. A
  // fault or a hang stops the gauge and throws module_stopped; so does a call to a stopped gauge.
  // This is the one way into module code: every command and window goes through it (or
  // run_callback(), for callbacks the elements make), so each gets the same time limit and stopping.
  void call(const char* routine, const std::function<void()>& f);
  // Runs module code that the host calls from within a routine (a callback, named `what`). A
  // processor fault in module code abandons it where it faulted and stops the gauge:
  // module_stopped names the gauge, `what` and the fault, and no module code of the gauge runs
  // again (host/module_guard.cpp). A stopped gauge's callbacks are not called: the rest of the
  // routine a fault stopped (which goes on once its callback was abandoned) may ask for them again.
  void run_callback(const char* what, void (*thunk)(void*), void* context) override;
  // Stops the gauge for an error the host found in a call into it (a service it called refused
  // what it was given), as a fault would: the message kept, no module code of it runs again.
  void stop_for(const std::string& message);
  // After a fault or a hang in its module code: the message, and the gauge takes no more calls.
  bool stopped() const { return !fault_.empty(); }
  const std::string& fault() const { return fault_; }
  stop_cause stopped_by() const { return cause_; }

 private:
  gauge() = default;
  void check_records();
  void check_element(ELEMENT_HEADER* e, int depth);
  void read_layout(const std::vector<ELEMENT_HEADER*>& elements, const std::string& what);
  void check_unchanged() const;  // the tree as check_records found it, before install follows it
  const checked_element& checked(const ELEMENT_HEADER* e) const;
  void after_outermost_call(const char* routine, const char* after);  // the shared table, threads, debug output
  void install_tree(ELEMENT_HEADER* e);
  void parse_mouse_list(MOUSERECT* list, PIXPOINT size);
  ELEMENT_STATIC_IMAGE* background() const;
  void plot();  // the element list's drawing into frame_
  size_t draw_box_from(const pixel_box& box);
  // False after a fault in the module code that `thunk` calls, with fault_ set.
  bool run_module_code(const char* what, const char* what_after, void (*thunk)(void*), void* context);
  void stop();  // releases what the host attached, without calling the module

  HMODULE module_ = nullptr;
  module_image image_;
  // What check_records found, which the host follows from then on: the background and each
  // element's kind, child list and failure records as they were when the module was checked.
  ELEMENT_STATIC_IMAGE* background_ = nullptr;
  loaded_image* background_image_ = nullptr;
  ELEMENT_HEADER** element_list_ = nullptr;
  std::vector<checked_element> checked_;
  std::vector<std::string> debug_lines_;  // what the module wrote with OutputDebugString, not yet handed on
  std::set<unsigned long> threads_told_;  // its threads' ids told of as ended
  unsigned long threads_looked_at_ = 0;  // threads_seen_count() at the last look
  bool threads_running_ = false;          // one of its threads ran at the last look
  std::string name_;
  std::vector<std::string> table_names_;
  GAUGEHDR* header_ = nullptr;
  bool installed_ = false;
  std::vector<std::string> errors_;
  std::map<ID, std::unique_ptr<loaded_image>> bitmaps_;
  std::vector<std::unique_ptr<element>> elements_;  // in drawing order, the known kinds
  std::vector<ELEMENT_HEADER*> unknown_;
  layout_reading reading_;
  canvas frame_;
  pixel_box frame_changes_;  // since take_frame_changes
  std::vector<pixel_box> plot_boxes_, element_boxes_, extents_, covers_;  // plot's, kept from tick to tick
  std::vector<bool> drawn_now_;
  bool redraw_all_ = true;
  class variables own_vars_;
  class variables* vars_ = &own_vars_;
  std::vector<key_event> sent_;
  std::set<UINT32> read_;
  std::vector<bool> noted_;  // the numbers below 4096 in read_
  std::set<UINT32> failures_;
  MOUSERECT* mouse_list_ = nullptr;
  std::vector<mouse_node> mouse_nodes_;
  bool mouse_registered_ = false;
  int captured_ = -1;  // the node a left-button drag goes to while the button is down
  std::string fault_;  // the fault that stopped the gauge
  stop_cause cause_ = stop_cause::none;
};

}  // namespace panelhost
