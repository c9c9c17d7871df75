#include "host/recorder.h"

namespace panelhost {
namespace {

recorder* active = nullptr;

uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }
uintptr_t word(UINT32 v) { return v; }

template <service S, class F> struct entry;
template <service S, class... A> struct entry<S, void(__stdcall*)(A...)> {
  static void __stdcall call(A... a) {
    if (active) active->calls.push_back({S, {word(a)...}});
    if constexpr (S == service::element_list_install || S == service::element_list_kill) attach(a...);
  }
  // The background's image record: the recorder's own from install, none after kill.
  static void attach(ELEMENT_HEADER* e, auto...) {
    if (!e || e->element_type != ELEMENT_TYPE_STATIC_IMAGE) return;
    bool install = S == service::element_list_install;
    if (install && !active) return;
    reinterpret_cast<ELEMENT_STATIC_IMAGE*>(e)->image = install ? &active->image : nullptr;
  }
};

// Positions without an operation take no arguments we know of; calling one is recorded and,
// since the caller's stack can no longer be trusted, only a test that expects none passes.
template <UINT32 Position> struct trap {
  static void __stdcall call() {
    if (active) active->trapped.push_back(Position);
  }
};

}  // namespace

recorder::recorder(PIXPOINT image_size) : image{0, image_size} { active = this; }
recorder::~recorder() {
  if (active == this) active = nullptr;
}

PANELS* recorder::table() {
  static service_table_of<entry, trap> recording;
  active = this;
  return recording.table();
}

}  // namespace panelhost
