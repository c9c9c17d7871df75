// The gauge header's seven life-cycle routines, in the header's order, each with the name it
// goes by in messages, in inspect's document and in validate's report, and its field.
#pragma once

#include <cstddef>
#include <cstring>

#include "gauge_format.h"

namespace panelhost {

enum class routine { query, install, initialize, update, generate, draw, kill };

struct routine_row {
  routine id;
  const char* name;
  size_t field;  // its offset in GAUGEHDR
};

inline constexpr routine_row routine_rows[] = {
    {routine::query, "query", offsetof(GAUGEHDR, query_routine)},
    {routine::install, "install", offsetof(GAUGEHDR, install_routine)},
    {routine::initialize, "initialize", offsetof(GAUGEHDR, initialize_routine)},
    {routine::update, "update", offsetof(GAUGEHDR, update_routine)},
    {routine::generate, "generate", offsetof(GAUGEHDR, generate_routine)},
    {routine::draw, "draw", offsetof(GAUGEHDR, draw_routine)},
    {routine::kill, "kill", offsetof(GAUGEHDR, kill_routine)},
};

constexpr const char* name_of(routine r) { return routine_rows[size_t(r)].name; }

// The routine's address as the header holds it.
inline const void* routine_address(const GAUGEHDR* header, routine r) {
  const void* at;
  std::memcpy(&at, reinterpret_cast<const char*>(header) + routine_rows[size_t(r)].field, sizeof at);
  return at;
}

}  // namespace panelhost
