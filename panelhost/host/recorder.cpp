#include "host/recorder.h"

#include <array>
#include <utility>

namespace panelhost {
namespace {

recorder* active = nullptr;

void record(UINT32 position, std::vector<uintptr_t> args) {
  if (active) active->calls.push_back({position, std::move(args)});
}
uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

void __stdcall query(ELEMENT_HEADER* e) { record(0x60, {word(e)}); }
void __stdcall install(ELEMENT_HEADER* e, UINT32 handle) {
  record(0x64, {word(e), handle});
  if (active && e && e->element_type == ELEMENT_TYPE_STATIC_IMAGE)
    reinterpret_cast<ELEMENT_STATIC_IMAGE*>(e)->image = &active->image;
}
void __stdcall initialize(ELEMENT_HEADER* e) { record(0x68, {word(e)}); }
void __stdcall update(ELEMENT_HEADER* e) { record(0x6C, {word(e)}); }
void __stdcall generate(ELEMENT_HEADER* e, UINT32 phase) { record(0x70, {word(e), phase}); }
void __stdcall plot(ELEMENT_HEADER* e) { record(0x74, {word(e)}); }
void __stdcall kill(ELEMENT_HEADER* e) {
  record(0x7C, {word(e)});
  if (e && e->element_type == ELEMENT_TYPE_STATIC_IMAGE) reinterpret_cast<ELEMENT_STATIC_IMAGE*>(e)->image = nullptr;
}
void __stdcall mouse_install(MOUSERECT* l, GAUGEHDR* g, PIXPOINT* size) { record(0x80, {word(l), word(g), word(size)}); }
void __stdcall mouse_register(MOUSERECT* l, GAUGEHDR* g) { record(0x84, {word(l), word(g)}); }
void __stdcall mouse_unregister(MOUSERECT* l, GAUGEHDR* g) { record(0x88, {word(l), word(g)}); }
void __stdcall key_event(UINT32 event, UINT32 value) { record(0x90, {event, value}); }

// Positions without an operation take no arguments we know of; calling one is recorded and,
// since the caller's stack can no longer be trusted, only a test that expects none passes.
template <UINT32 Position> void __stdcall trap() {
  if (active) active->trapped.push_back(Position);
}
template <size_t... I> std::array<void*, 128> traps(std::index_sequence<I...>) {
  return {reinterpret_cast<void*>(&trap<UINT32(I * 4)>)...};
}

}  // namespace

recorder::recorder(PIXPOINT image_size) : image{0, image_size} { active = this; }
recorder::~recorder() {
  if (active == this) active = nullptr;
}

PANELS* recorder::table() {
  static std::array<void*, 128> slots = [] {
    auto s = traps(std::make_index_sequence<128>());
    auto put = [&](size_t position, auto f) { s[position / 4] = reinterpret_cast<void*>(f); };
    put(0x60, query), put(0x64, install), put(0x68, initialize), put(0x6C, update);
    put(0x70, generate), put(0x74, plot), put(0x7C, kill), put(0x80, mouse_install);
    put(0x84, mouse_register), put(0x88, mouse_unregister), put(0x90, key_event);
    return s;
  }();
  active = this;
  return reinterpret_cast<PANELS*>(slots.data());
}

const char* recorder::name_of(UINT32 position) {
  switch (position) {
    case 0x60: return "element_list_query";
    case 0x64: return "element_list_install";
    case 0x68: return "element_list_initialize";
    case 0x6C: return "element_list_update";
    case 0x70: return "element_list_generate";
    case 0x74: return "element_list_plot";
    case 0x7C: return "element_list_kill";
    case 0x80: return "mouse_list_install";
    case 0x84: return "mouse_list_register";
    case 0x88: return "mouse_list_unregister";
    case 0x90: return "trigger_key_event";
  }
  return "";
}

}  // namespace panelhost
