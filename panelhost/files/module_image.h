// The address range of a loaded module, for checking every record pointer it hands over.
#pragma once

#include <string>

#include "gauge_format.h"

namespace panelhost {

struct module_image {
  const BYTE* base = nullptr;
  size_t size = 0;
  std::string file;  // for messages

  bool contains(const void* p, size_t bytes) const;
  bool writable(const void* p, size_t bytes) const;
  // Whether [p, p + bytes) lies in one section's bytes from the file, not in the zero fill
  // beyond them or in a section of uninitialised data.
  bool initialised(const void* p, size_t bytes) const;
  // Throws host_error naming `what` unless [p, p + bytes) lies inside the module.
  void require(const void* p, size_t bytes, const std::string& what) const;
  void require_writable(const void* p, size_t bytes, const std::string& what) const;
  std::string string_at(const char* p, size_t max, const std::string& what) const;
};

}  // namespace panelhost
