/*
 * Checks that a pointer and length lie inside a loaded module, and turns a failed check into a
 * host_error naming the record. The yes-or-no checks test the address range first and then find
 * the section through the headers at the module's base. The throwing checks build on them, so a
 * string is searched only after its first byte is known to be inside.
 */
#include "files/module_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "util/errors.h"

namespace panelhost {
namespace {

const IMAGE_SECTION_HEADER* section_of(const module_image& m, const void* p) {
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(m.base);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(m.base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
  // Section addresses are relative to the base, so the pointer becomes an offset first. An offset
  // no section covers gives null, which writable and initialised answer with false.
  size_t rva = static_cast<const BYTE*>(p) - m.base;
  for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s)
    if (rva >= s->VirtualAddress && rva < s->VirtualAddress + std::max(s->Misc.VirtualSize, s->SizeOfRawData))
      return s;
  return nullptr;
}
}  // namespace

bool module_image::contains(const void* p, size_t bytes) const {
  auto b = static_cast<const BYTE*>(p);
  // Subtracting bytes from size, once it fits, cannot wrap as a sum could: of 0x5000 bytes, a
  // 0x10-byte record may start at 0x4FF0 at the latest.
  return b >= base && bytes <= size && size_t(b - base) <= size - bytes;
}

bool module_image::writable(const void* p, size_t bytes) const {
  if (!contains(p, bytes)) return false;
  const IMAGE_SECTION_HEADER* first = section_of(*this, p);
  const IMAGE_SECTION_HEADER* last = section_of(*this, static_cast<const BYTE*>(p) + bytes - 1);
  return first && first == last && (first->Characteristics & IMAGE_SCN_MEM_WRITE);
}

bool module_image::initialised(const void* p, size_t bytes) const {
  if (!contains(p, bytes)) return false;
  const IMAGE_SECTION_HEADER* s = section_of(*this, p);
  size_t rva = static_cast<const BYTE*>(p) - base;
  return s && !(s->Characteristics & IMAGE_SCN_CNT_UNINITIALIZED_DATA) && rva + bytes <= s->VirtualAddress + s->SizeOfRawData;
}

void module_image::require(const void* p, size_t bytes, const std::string& what) const {
  if (!contains(p, bytes)) {
    char at[16];
    std::snprintf(at, sizeof at, "%p", p);
    throw host_error(what + " at " + at + " lies outside the module");
  }
}

void module_image::require_writable(const void* p, size_t bytes, const std::string& what) const {
  require(p, bytes, what);
  if (!writable(p, bytes))
    throw host_error(what + " lies in read-only data; the panel system writes its fields, so it "
                     "must not be const");
}

std::string module_image::string_at(const char* p, size_t max, const std::string& what) const {
  require(p, 1, what);
  // The NUL must fall within max bytes, so the longest text accepted has max - 1 characters.
  size_t room = std::min(max, size - size_t(reinterpret_cast<const BYTE*>(p) - base));
  const void* end = std::memchr(p, 0, room);
  if (!end) throw host_error(what + " has no terminating NUL");
  return std::string(p, static_cast<const char*>(end));
}

}  // namespace panelhost
