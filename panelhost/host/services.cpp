// The panel service table. Modules call it with the standard Windows convention and know nothing
// of the host, so every entry finds its gauge as the one whose routine is running, and no
// exception may cross back into module code: failures are remembered on the gauge instead.
#include "host/services.h"

#include <cstdio>

#include "host/gauge.h"
#include "host/service_slots.h"
#include "util/text.h"

namespace panelhost {
namespace {

// What the host does for each kind of operation.
void dispatch(gauge& g, service s, ELEMENT_HEADER* e, UINT32 argument = 0) { g.on_element_list(s, e, argument); }
void dispatch(gauge& g, service s, MOUSERECT* list, GAUGEHDR*, PIXPOINT* size = nullptr) {
  g.on_mouse_list(s, list, size);
}
void dispatch(gauge& g, service, UINT32 event, UINT32 value) { g.send_key_event(event, value); }

template <service S, class F> struct entry;
template <service S, class... A> struct entry<S, void(__stdcall*)(A...)> {
  static void __stdcall call(A... a) {
    gauge* g = current_gauge();
    if (!g) {
      std::fprintf(stderr, "panelhost: %s called outside any gauge routine\n", service_name(S).c_str());
      return;
    }
    serving_module serving;  // an exception from here on is the host's
    try {
      dispatch(*g, S, a...);
    } catch (const std::exception& e) {
      g->fail(service_name(S) + ": " + e.what());
    }
  }
};

// A position this panel system does not provide. Its arguments are unknown, so it cannot return
// safely: it names the position and ends the process.
template <UINT32 Position> struct trap {
  static void __stdcall call() {
    gauge* g = current_gauge();
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s called the panel service at position %s, which is not provided\n",
                 g ? g->name().c_str() : "a module", hex(Position).c_str());
    end_process(exit_trap);
  }
};

service_table_of<entry, trap>& host_table() {
  static service_table_of<entry, trap> host;
  return host;
}

}  // namespace

PANELS* service_table() { return host_table().table(); }
bool service_table_intact() { return host_table().intact(); }

}  // namespace panelhost
