#include "host/service_slots.h"

#include "util/text.h"

namespace panelhost {
namespace {

#define PANEL_SERVICE_ROW(at, name, first) {service::name, #name, service_argument::first},
constexpr service_slot slots[] = {PANEL_SERVICES(PANEL_SERVICE_ROW)};
#undef PANEL_SERVICE_ROW

}  // namespace

const service_slot* find_service(UINT32 at) {
  for (const service_slot& s : slots)
    if (position(s.id) == at) return &s;
  return nullptr;
}

std::string service_name(UINT32 at) {
  const service_slot* s = find_service(at);
  return s ? s->name : "position " + hex(at);
}

}  // namespace panelhost
