/*
 * Answers lookups by table position from the operation rows, and keeps the page handed to modules
 * apart from the host's own pointers. sealed_copy fills that page; still_sealed later compares it
 * with the same pointers.
 */
#include "host/service_slots.h"

#include <cstring>

#include "util/errors.h"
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

void** sealed_copy(void* const* pointers, size_t count) {
  const size_t bytes = count * sizeof(void*);
  // VirtualAlloc gives whole pages, so the 0x200 bytes of a 128-slot table share theirs with no
  // other data that PAGE_READONLY would freeze.
  auto copy = static_cast<void**>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD was;
  if (!copy) throw host_error("cannot make the panel service table's page");
  std::memcpy(copy, pointers, bytes);
  if (!VirtualProtect(copy, bytes, PAGE_READONLY, &was)) throw host_error("cannot make the panel service table read-only");
  return copy;
}

bool still_sealed(void** sealed, void* const* pointers, size_t count) {
  const size_t bytes = count * sizeof(void*);
  if (std::memcmp(sealed, pointers, bytes) == 0) return true;
  DWORD was;
  VirtualProtect(sealed, bytes, PAGE_READWRITE, &was);
  std::memcpy(sealed, pointers, bytes);
  VirtualProtect(sealed, bytes, PAGE_READONLY, &was);
  // False reports the change that was found, although the pointers have been copied back by now.
  return false;
}

std::string service_name(UINT32 at) {
  const service_slot* s = find_service(at);
  return s ? s->name : "position " + hex(at);
}

}  // namespace panelhost
