// The panel service table. Modules call it with the standard Windows convention and know nothing
// of the host, so every entry finds its gauge as the one whose routine is running, and no
// exception may cross back into module code: failures are remembered on the gauge instead.
#include <array>
#include <cstdio>
#include <utility>

#include "host/host.h"

namespace panelhost {
namespace {

constexpr size_t slot_count = 128;  // 0x200 bytes of table; positions beyond hold traps too

gauge* require_gauge(const char* service) {
  gauge* g = current_gauge();
  if (!g) std::fprintf(stderr, "panelhost: %s called outside any gauge routine\n", service);
  return g;
}

template <class F> void serve(const char* service, F&& f) {
  gauge* g = require_gauge(service);
  if (!g) return;
  try {
    f(*g);
  } catch (const std::exception& e) {
    g->fail(std::string(service) + ": " + e.what());
  }
}

void __stdcall element_list_query(ELEMENT_HEADER* e) {
  serve("element_list_query", [&](gauge& g) { g.on_element_list(0x60, e, 0); });
}
void __stdcall element_list_install(ELEMENT_HEADER* e, UINT32 resource_handle) {
  serve("element_list_install", [&](gauge& g) { g.on_element_list(0x64, e, resource_handle); });
}
void __stdcall element_list_initialize(ELEMENT_HEADER* e) {
  serve("element_list_initialize", [&](gauge& g) { g.on_element_list(0x68, e, 0); });
}
void __stdcall element_list_update(ELEMENT_HEADER* e) {
  serve("element_list_update", [&](gauge& g) { g.on_element_list(0x6C, e, 0); });
}
void __stdcall element_list_generate(ELEMENT_HEADER* e, UINT32 phase) {
  serve("element_list_generate", [&](gauge& g) { g.on_element_list(0x70, e, phase); });
}
void __stdcall element_list_plot(ELEMENT_HEADER* e) {
  serve("element_list_plot", [&](gauge& g) { g.on_element_list(0x74, e, 0); });
}
void __stdcall element_list_kill(ELEMENT_HEADER* e) {
  serve("element_list_kill", [&](gauge& g) { g.on_element_list(0x7C, e, 0); });
}
void __stdcall mouse_list_install(MOUSERECT* list, GAUGEHDR*, PIXPOINT* size) {
  serve("mouse_list_install", [&](gauge& g) { g.on_mouse_list(0x80, list, size); });
}
void __stdcall mouse_list_register(MOUSERECT* list, GAUGEHDR*) {
  serve("mouse_list_register", [&](gauge& g) { g.on_mouse_list(0x84, list, nullptr); });
}
void __stdcall mouse_list_unregister(MOUSERECT* list, GAUGEHDR*) {
  serve("mouse_list_unregister", [&](gauge& g) { g.on_mouse_list(0x88, list, nullptr); });
}
void __stdcall trigger_key_event(UINT32 event, UINT32 value) {
  serve("trigger_key_event", [&](gauge& g) { g.send_key_event(event, value); });
}

// A position this panel system does not provide. Its arguments are unknown, so it cannot return
// safely: it names the position and ends the process.
template <UINT32 Position> void __stdcall trap() {
  gauge* g = current_gauge();
  std::fprintf(stderr,
               "panelhost: %s called the panel service at position %s, which is not provided\n",
               g ? g->name().c_str() : "a module", hex(Position).c_str());
  std::fflush(stderr);
  ExitProcess(3);
}

template <size_t... I> std::array<void*, slot_count> traps(std::index_sequence<I...>) {
  return {reinterpret_cast<void*>(&trap<UINT32(I * 4)>)...};
}

}  // namespace

PANELS* service_table() {
  static std::array<void*, slot_count> slots = [] {
    auto s = traps(std::make_index_sequence<slot_count>());
    auto put = [&](size_t position, auto f) { s[position / 4] = reinterpret_cast<void*>(f); };
    put(0x60, element_list_query);
    put(0x64, element_list_install);
    put(0x68, element_list_initialize);
    put(0x6C, element_list_update);
    put(0x70, element_list_generate);
    put(0x74, element_list_plot);
    put(0x7C, element_list_kill);
    put(0x80, mouse_list_install);
    put(0x84, mouse_list_register);
    put(0x88, mouse_list_unregister);
    put(0x90, trigger_key_event);
    return s;
  }();
  return reinterpret_cast<PANELS*>(slots.data());
}

}  // namespace panelhost
