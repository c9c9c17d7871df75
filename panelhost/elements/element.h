// What the host keeps for an installed element, the kinds of element it handles, and the one
// way an element reaches the gauge it belongs to.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <type_traits>
#include <vector>

#include "files/module_image.h"
#include "files/record_layout.h"
#include "gauge_format.h"
#include "pixels/loaded_image.h"
#include "util/canvas.h"
#include "util/errors.h"

namespace panelhost {

// What an element may ask of its gauge, and no more (the gauge, host/gauge.h, gives it).
class element_host {
 public:
  // The module's address range, for checking every pointer a record holds.
  virtual const module_image& image() const = 0;
  // Where the module's records hold their fields (files/record_layout.h), the same for every
  // record of a kind.
  virtual const RECORD_LAYOUT& layout() const = 0;
  // The module's bitmap of that resource id, loaded once; host_error saying why it cannot be.
  virtual loaded_image* bitmap(ID resource_id) = 0;
  // Copies the token variable's value into the record's current value field.
  virtual void fill_source_var(MODULE_VAR& var) = 0;
  // Whether the element shows blank: one of its failure records has an active key.
  virtual bool blanked(const ELEMENT_HEADER* element) const = 0;
  // Runs module code that an element calls (a callback, named `what` in messages): `thunk`
  // called with `context` as the gauge, under its guard. A fault or a hang there stops the gauge
  // and throws, naming the gauge and `what`; so does a call once the gauge is stopped.
  virtual void run_callback(const char* what, void (*thunk)(void*), void* context) = 0;

 protected:
  ~element_host() = default;
};

// Calls module code through the gauge's guard and gives its result. `f` only makes the call: a
// fault leaves its frame without unwinding, so nothing in it may need destroying.
template <class F> auto guarded(element_host& host, const char* what, F&& f) {
  using result = decltype(f());
  if constexpr (std::is_void_v<result>) {
    auto* call = &f;
    host.run_callback(what, [](void* p) { (*static_cast<decltype(call)>(p))(); }, call);
  } else {
    result r{};
    auto store = [&] { r = f(); };
    host.run_callback(what, [](void* p) { (*static_cast<decltype(store)*>(p))(); }, &store);
    return r;
  }
}

// The fields of an element's header that place its picture and say how it is drawn: its
// position, its offset (a needle's pivot) and its image flags. The module may write them at any
// time after install; an element compares them with those it last drew under, as it compares
// its variables' values.
struct header_look {
  PIXPOINT position{}, offset{};
  FLAGS32 image_flags = 0;
  header_look() = default;
  explicit header_look(const ELEMENT_HEADER& r) : position(r.position), offset(r.offset), image_flags(r.image_flags) {}
  bool operator==(const header_look& o) const {
    return position.x == o.position.x && position.y == o.position.y && offset.x == o.offset.x &&
           offset.y == o.offset.y && image_flags == o.image_flags;
  }
};

// One element of the installed tree: the host's own state for it.
//
// Drawing redraws only what changed: at each draw the host asks every element for the boxes
// of pixels where its picture differs from the one it drew last, clears those boxes (merged
// where they overlap), and draws every element again inside each box alone.
struct element {
  ELEMENT_HEADER* record;
  pixel_box drawn;  // the pixels its picture covered when last drawn
  virtual ~element() = default;
  virtual void update(element_host&) {}
  // Whether its picture now differs from the one it drew last; true before its first drawing.
  virtual bool changed(const element_host&) const = 0;
  // The boxes outside which its picture is the one it drew last; none if it did not change. By
  // default the pixels it covered then and those it covers now, apart: a knob that moved far
  // leaves the pixels between its two places alone.
  virtual void changed_boxes(const element_host& g, std::vector<pixel_box>& out) {
    if (changed(g)) out.push_back(drawn), out.push_back(extent());
  }
  // The pixels its picture covers now (it may cover fewer).
  virtual pixel_box extent() const = 0;
  // A box of pixels it now draws opaque whatever lay there (empty for none): what is drawn
  // below it there is hidden, so it need be neither cleared nor drawn.
  virtual pixel_box covers() const { return {}; }
  // Draws its picture, changing no pixel outside `clip`, and remembers what it drew.
  virtual void draw(element_host&, canvas&, const pixel_box& clip) = 0;
  virtual void kill(element_host&) {}  // releases what install attached to the record
  // What an access violation at `address` means for it, if the address is its own ("wrote past
  // its text buffer ..."); "" otherwise.
  virtual std::string fault_at(uintptr_t) const { return ""; }
  virtual bool settled() const { return true; }  // shown at its goal (a needle may be turning)
  explicit element(ELEMENT_HEADER* r) : record(r) {}
};

// A string element's callback, which writes the text: the callback, the record's field that
// holds the text buffer's address, the declared maximum and its three source variables (the
// fields where the layout puts them).
struct string_callback {
  STRING_UPDATE_CB cb = nullptr;
  char** buffer = nullptr;
  UINT32 max_chars = 0;
  MODULE_VAR* vars = nullptr;
};

// A callback of an element and the variable it is handed.
struct element_callback {
  const char* role;  // "callback", "horizontal callback", ...
  MODULE_VAR_CB cb;  // null for a callback only the host calls (a string's, with a text buffer)
  MODULE_VAR* var;
  string_callback text{};  // a string's, whose callback writes its text
};

// A record of the module that an element's record points to (a needle's calibration table).
struct owned_record {
  const void* at;
  size_t bytes;
  const char* what;
};

// A bitmap an element's record names: its resource id, and which of the element's images it is.
struct named_bitmap {
  ID id;
  int image = 1, images = 1;
};

// What an element reads and calls: its source variables and its callbacks.
struct element_sources {
  std::vector<MODULE_VAR*> vars;
  std::vector<element_callback> callbacks;

  // A source variable and the callback handed it, if the record names one.
  void add(MODULE_VAR& var, MODULE_VAR_CB cb = nullptr, const char* role = "callback") {
    vars.push_back(&var);
    if (cb) callbacks.push_back({role, cb, &var});
  }
};

// Everything the host knows of one element type, in that kind's own file (elements/<kind>.cpp);
// the kinds are rows of one table (elements/elements.cpp).
// Each reads a record's fields where the layout given puts them; the bytes it reads are
// record_end()'s (files/record_layout.h).
struct element_kind {
  UINT32 type;
  const char* name;
  // Installs it: the host's state for the element, checked and attached to its record.
  std::unique_ptr<element> (*install)(element_host&, ELEMENT_HEADER*);
  // Its own fields, after the element header's, into inspect's document.
  void (*describe)(nlohmann::ordered_json& out, const module_image& m, const RECORD_LAYOUT& l, ELEMENT_HEADER* e);
  // Its source variables and callbacks, for validate's sweep.
  void (*sources)(ELEMENT_HEADER* e, const RECORD_LAYOUT& l, element_sources& out);
  // The module's records its record points to, those that lie inside the module `m`.
  void (*owned_records)(ELEMENT_HEADER* e, const RECORD_LAYOUT& l, const module_image& m,
                        std::vector<owned_record>& out) = nullptr;
  // The bitmaps it draws, in order, as install loads them; none if left out.
  void (*bitmaps)(const ELEMENT_HEADER* e, std::vector<named_bitmap>& out) = nullptr;
};
// The bitmaps of a kind that draws the one its header names.
void header_bitmap(const ELEMENT_HEADER* e, std::vector<named_bitmap>& out);
// Each kind's describe (elements/describe.cpp, the one element source that reads the JSON library).
void describe_static_image(nlohmann::ordered_json& out, const module_image& m, const RECORD_LAYOUT& l, ELEMENT_HEADER* e);
void describe_needle(nlohmann::ordered_json& out, const module_image& m, const RECORD_LAYOUT& l, ELEMENT_HEADER* e);
void describe_slider(nlohmann::ordered_json& out, const module_image& m, const RECORD_LAYOUT& l, ELEMENT_HEADER* e);
void describe_string(nlohmann::ordered_json& out, const module_image& m, const RECORD_LAYOUT& l, ELEMENT_HEADER* e);
void describe_icon(nlohmann::ordered_json& out, const module_image& m, const RECORD_LAYOUT& l, ELEMENT_HEADER* e);
// The angle the host gives a needle's calibration entry (elements/needle.cpp), for its describe.
double needle_entry_angle(const ELEMENT_HEADER* needle, const NONLINEARITY& entry, const double* previous);
// The install of a kind whose element E is made from the gauge and its record.
template <class E> std::unique_ptr<element> install_as(element_host& g, ELEMENT_HEADER* r) {
  return std::make_unique<E>(g, r);
}

const element_kind* find_element_kind(UINT32 type);  // nullptr for a type the host does not handle
// The bitmaps an element of a kind the host handles draws; none for another.
std::vector<named_bitmap> element_bitmaps(const ELEMENT_HEADER* e);
const char* element_type_name(UINT32 type);          // "needle", or "unknown"

// The font the host draws a string element's text in: the declared face, weight and character
// set (the record's, where the layout puts them), anti-aliased, with a cell height of the box's
// height less 2 pixels (the records declare no height).
HFONT string_font(const ELEMENT_HEADER* record, const RECORD_LAYOUT& l);

}  // namespace panelhost
