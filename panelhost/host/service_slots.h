// The panel service table's operations, written once: each row gives an operation's position in
// the table as the format gives it, the operation (a member of the record declaration, which must
// lie at that position: checked below) and what its first argument is. The host's table, the
// recorder's, the names in messages and validate's expected calls are all made from these rows;
// every other slot of a table is a trap.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "gauge_format.h"

namespace panelhost {

// row(position, operation, first argument)
#define PANEL_SERVICES(row)                           \
  row(0x60, element_list_query, element)              \
  row(0x64, element_list_install, element)            \
  row(0x68, element_list_initialize, element)         \
  row(0x6C, element_list_update, element)             \
  row(0x70, element_list_generate, element)           \
  row(0x74, element_list_plot, element)               \
  row(0x7C, element_list_kill, element)               \
  row(0x80, mouse_list_install, rectangle_list)       \
  row(0x84, mouse_list_register, rectangle_list)      \
  row(0x88, mouse_list_unregister, rectangle_list)    \
  row(0x90, trigger_key_event, key_event_number)

// The record declaration the modules are built from puts each operation where the format does:
// two members swapped there would still agree with each other, host and modules alike.
#define PANEL_SERVICE_AT_ITS_POSITION(at, name, first) \
  static_assert(offsetof(PANELS, name) == at, "PANELS::" #name " is not at position " #at " of the table");
PANEL_SERVICES(PANEL_SERVICE_AT_ITS_POSITION)
#undef PANEL_SERVICE_AT_ITS_POSITION

#define PANEL_SERVICE_POSITION(at, name, first) name = at,
// An operation, by its byte position in the table.
enum class service : UINT32 { PANEL_SERVICES(PANEL_SERVICE_POSITION) };
#undef PANEL_SERVICE_POSITION

enum class service_argument { element, rectangle_list, key_event_number };

struct service_slot {
  service id;
  const char* name;
  service_argument first;
};

// 0x200 bytes of table: positions beyond the last operation hold traps too.
constexpr size_t service_table_slots = 128;

constexpr UINT32 position(service s) { return UINT32(s); }
// The row of a position, or nullptr for a position the panel system does not provide.
const service_slot* find_service(UINT32 position);
// "element_list_install", or "position 0x78" for a position without an operation.
std::string service_name(UINT32 position);
inline std::string service_name(service s) { return service_name(position(s)); }

// Every module is handed the same table: a page of its own made read-only once filled, so that a
// module writing into it faults in its own code (and stops its own gauge alone). A copy of
// `count` pointers, and whether it still holds them (if not, they are put back).
void** sealed_copy(void* const* pointers, size_t count);
bool still_sealed(void** sealed, void* const* pointers, size_t count);

// A table of `service_table_slots` entries: `trap<P>` at every position P, then `entry<S, F>`
// (F the operation's function pointer type) at each operation's; the modules are handed its
// sealed copy.
template <template <service, class> class entry, template <UINT32> class trap>
struct service_table_of {
  void* slots[service_table_slots];
  void** sealed;

  service_table_of() {
    fill_traps(std::make_index_sequence<service_table_slots>());
#define PANEL_SERVICE_ENTRY(at, name, first) \
  slots[at / 4] = reinterpret_cast<void*>(&entry<service::name, decltype(PANELS::name)>::call);
    PANEL_SERVICES(PANEL_SERVICE_ENTRY)
#undef PANEL_SERVICE_ENTRY
    sealed = sealed_copy(slots, service_table_slots);
  }
  PANELS* table() { return reinterpret_cast<PANELS*>(sealed); }
  // Whether the modules' table holds the host's entries still; if not, they are put back.
  bool intact() { return still_sealed(sealed, slots, service_table_slots); }

 private:
  template <size_t... I> void fill_traps(std::index_sequence<I...>) {
    ((slots[I] = reinterpret_cast<void*>(&trap<UINT32(I * 4)>::call)), ...);
  }
};

}  // namespace panelhost
