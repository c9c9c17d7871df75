// Damaged copies of our built modules, for every test of what reads module files (panelhost
// render, inspect, validate). A copy is the real module's bytes with one defect put in where a
// record, a resource or a routine of the module lies, so each defect is tested on a file that is
// right in every other respect.
//
//   damaged::module_bytes m("boostdial.gau");         // the bytes, and where its records lie
//   m.put_u32(m.at.header, 600);                      // any change, by file offset
//   std::string file = damaged::damaged_copy("boostdial.gau", "wrong-version",
//                          [](damaged::module_bytes& m) { m.put_u32(m.at.header, 600); });
//   // file == "../test-output/wrong-version-boostdial.gau" (damaged::output_path)
//
//   for (const damaged::defect& d : damaged::defects())   // the named corpus
//     std::string file = damaged::damaged_copy(d);         // "<defect>-<module>.gau"
//
// Record offsets (module_bytes::at) are found from a copy of the original loaded with the Windows
// loader: Linkage -> gauge header -> element list -> element tree, each address turned into an RVA
// and then into a file offset through the section table. The mouse rectangle list, which no record
// names (the frame's code passes its address), is found by running the install routine against a
// recording service table.
//
// Pointers: the file holds addresses at the module's preferred base; put_pointer() writes one and
// adds a base relocation when the field had none (a field that was NULL), so a copy stays right
// when the loader moves it. put_u32() of an address outside the module needs no relocation.
//
// The corpora (defects(), validation_defects(), unknown_element_kind(), corpus_defect()) are in
// damaged_modules.cpp, and the reading and writing of module files in module_bytes.cpp, compiled
// once into the library every test program but art_test links.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "gauge_format.h"
#include "files/pe_file.h"
#include "host/recorder.h"

namespace damaged {

// File offsets of a module's records (0 where the module has no such record).
struct record_offsets {
  std::uint32_t linkage = 0, import_table = 0, header = 0, gauge_name = 0;
  std::uint32_t element_list = 0;  // the list of one entry
  std::uint32_t background = 0;
  std::uint32_t child_list = 0;    // the background's
  struct element {
    std::uint32_t offset;  // of its header
    std::uint32_t type;
  };
  std::vector<element> children;   // the background's children in list order
  std::uint32_t mouse_list = 0;    // first MOUSERECT
  std::uint32_t mouse_count = 0;   // records, the end-of-list one included
  std::uint32_t routines[7] = {};  // file offsets of the code of query .. kill
  std::uint32_t entry_point = 0;   // code of DllMain

  // The first child of `type`, or 0.
  std::uint32_t child(std::uint32_t type, int nth = 0) const {
    for (const element& e : children)
      if (e.type == type && nth-- == 0) return e.offset;
    return 0;
  }
};

// A module file's bytes, its headers and where its records lie.
class module_bytes {
 public:
  std::string file;  // the original's path
  std::string module;  // its name: the file name without ".gau"
  std::vector<std::uint8_t> bytes;
  pe_file pe;          // the original's headers and sections
  record_offsets at;

  explicit module_bytes(const std::string& module_file);

  // ---- reading and writing by file offset ----
  std::uint32_t u32(std::uint32_t offset) const {
    check(offset, 4);
    std::uint32_t v;
    std::memcpy(&v, &bytes[offset], 4);
    return v;
  }
  void put_u32(std::uint32_t offset, std::uint32_t value) {
    check(offset, 4);
    std::memcpy(&bytes[offset], &value, 4);
  }
  void put_f64(std::uint32_t offset, double value) {
    check(offset, 8);
    std::memcpy(&bytes[offset], &value, 8);
  }
  void put_bytes(std::uint32_t offset, const std::vector<std::uint8_t>& b) {
    check(offset, b.size());
    std::copy(b.begin(), b.end(), bytes.begin() + offset);
  }
  // Writes code over the bytes at `offset`. A base relocation of a field that the new bytes
  // cover (an address the old code held) is made a no-op entry, so the loader leaves them alone.
  void put_code(std::uint32_t offset, const std::vector<std::uint8_t>& code);
  void truncate(size_t size) { bytes.resize(std::min(size, bytes.size())); }
  // Writes NULL over the pointer at `offset`; its base relocation becomes a no-op entry, so the
  // loader leaves it NULL.
  void put_null(std::uint32_t offset) { put_code(offset, {0, 0, 0, 0}); }

  // ---- addresses ----
  std::uint32_t image_base() const { return std::uint32_t(pe.image_base); }
  // An address well past the end of the module's image (and below 2 GB, so it is a plain
  // user-space address that nothing of the module reaches).
  std::uint32_t outside() const { return image_base() + pe.size_of_image + 0x100000; }
  std::uint32_t file_offset(std::uint32_t rva) const;
  std::uint32_t rva_of(std::uint32_t offset) const;
  // The address (at the preferred base) that the record at a file offset has.
  std::uint32_t address_of(std::uint32_t offset) const { return image_base() + rva_of(offset); }

  // Writes, at `offset`, the address of the byte at file offset `target`, relocated like every
  // other pointer of the module.
  void put_pointer(std::uint32_t offset, std::uint32_t target);

  // ---- resources ----
  // File offset of the numeric id field of a bitmap's entry in the resource directory, and of
  // the bitmap's data (the DIB, starting with its BITMAPINFOHEADER).
  std::uint32_t bitmap_id_entry(std::uint16_t id) const { return resource_entry(id).first; }
  std::uint32_t bitmap_data(std::uint16_t id) const { return resource_entry(id).second; }

 private:
  std::vector<std::uint32_t> relocated_;  // RVAs of the 32-bit fields the loader fixes up
  std::vector<std::pair<std::uint32_t, std::uint32_t>> relocation_entries_;  // (RVA, file offset of its entry)

  void check(size_t offset, size_t n) const {
    if (offset > bytes.size() || n > bytes.size() - offset)
      throw std::runtime_error(file + ": " + std::to_string(n) + " bytes at " + std::to_string(offset) +
                               " lie beyond the file");
  }
  std::uint32_t nt() const { return u32(0x3C); }
  std::uint32_t optional_header() const { return nt() + 24; }
  std::uint32_t directory(unsigned index) const { return optional_header() + 96 + 8 * index; }
  std::uint32_t section_header(const std::string& name) const;

  void read_relocations();

  // A block of its own for one field, in the slack between the .reloc section's data and the
  // end of its file data.
  void add_relocation(std::uint32_t rva);

  // (offset of the id field of the bitmap's name entry, offset of its data).
  std::pair<std::uint32_t, std::uint32_t> resource_entry(std::uint16_t id) const;

  void find_records();
};

// Where the tests write what they make (damaged copies, test modules, pictures, panels):
// build/test-output, beside build/gauges (the tests' working directory), which so holds the six
// modules alone.
std::string output_path(const std::string& name);

// The original's bytes and records, found once for each file of the same bytes: finding them
// loads the module and runs its install routine, which costs more than making a copy.
module_bytes original(const std::string& module_file);

// Writes a copy of `module_file` damaged by `damage` as "<defect>-<module>.gau" in the tests'
// output folder and returns its path.
std::string damaged_copy(const std::string& module_file, const std::string& defect,
                         const std::function<void(module_bytes&)>& damage);

// ---- the named corpus ----

// One damaged module: which module, the defect's name, the damage, what the error must name,
// and how to drive the gauge so that the defect shows (most show when the module is loaded).
struct defect {
  const char* module;
  const char* name;
  std::function<void(module_bytes&)> damage;
  const char* expected;  // a part of the one-line error
  std::vector<std::string> options = {};  // further `panelhost render` options
  int status = 1;  // panelhost's exit status: 4 for module code that faults
  bool ends_panelhost = false;  // a fault in its DllMain: the process ends, so it runs only as a program
};

inline std::string damaged_copy(const defect& d) {
  return damaged_copy(std::string(d.module) + ".gau", d.name, d.damage);
}

namespace detail {
// Field offsets inside the records.
constexpr std::uint32_t field(size_t offset) { return std::uint32_t(offset); }
constexpr std::uint32_t header_field(size_t offset) { return std::uint32_t(offset); }

// Machine code that faults at once, for a routine or callback's first bytes.
inline const std::vector<std::uint8_t> ud2 = {0x0F, 0x0B};                         // illegal instruction
inline const std::vector<std::uint8_t> read_null = {0xA1, 0x00, 0x00, 0x00, 0x00};  // mov eax, [0]
inline const std::vector<std::uint8_t> write_null = {0xA3, 0x00, 0x00, 0x00, 0x00};  // mov [0], eax
inline const std::vector<std::uint8_t> divide_by_zero = {0x31, 0xC9, 0xF7, 0xF1};  // xor ecx, ecx; div ecx
inline const std::vector<std::uint8_t> breakpoint = {0xCC};                       // int3

inline std::uint32_t mouse_rect(const module_bytes& m, std::uint32_t index) {
  return m.at.mouse_list + index * std::uint32_t(sizeof(MOUSERECT));
}
// The code of a callback or mouse function that a record names, by its pointer's file offset.
inline std::uint32_t code_at(const module_bytes& m, std::uint32_t pointer_offset) {
  return m.file_offset(m.u32(pointer_offset) - m.image_base());
}
// Every 32-bit immediate in the code section equal to `address` (the frame's code holds the
// mouse rectangle list's address as one, in the install and the kill routine).
inline std::vector<std::uint32_t> code_references(const module_bytes& m, std::uint32_t address) {
  std::vector<std::uint32_t> found;
  for (const pe_section& s : m.pe.sections)
    if (s.code())
      for (std::uint32_t at = s.raw_offset; at + 4 <= s.raw_offset + s.raw_size; ++at)
        if (m.u32(at) == address) found.push_back(at);
  return found;
}
}  // namespace detail

// The corpus: every defect on every module it applies to. Each must make `panelhost render`
// fail with one line naming the defect (`expected` is a part of it) and a non-zero status.
std::vector<defect> defects();

// Defects for panelhost validate's checks that the corpus above does not make: of the file as a
// whole, of the records' back-pointers, of the life cycle's calls, and module code that returns
// NaN or hangs. `expected` is a part of the reason validate gives.
std::vector<defect> validation_defects();

// levrack with an element of a kind this host does not know that carries a child: its left
// throttle knob's element type made `type`, and the right throttle knob moved from the
// background's child list to a child list of the unknown element, put in the unknown element's
// own trailing words (its body means nothing to the host). The tree becomes
//   background -> [unknown -> [right throttle], left propeller, right propeller, left mixture, right mixture]
const defect& unknown_element_kind();

// The defect of the corpus (defects()) with this name on this module.
const defect& corpus_defect(const std::string& module, const std::string& name);

// As damaged_copy(defect), but written as <directory>/<defect>/<module>.gau in the tests'
// output folder: the copy keeps its module's file name, which is also its gauge's name.
std::string damaged_copy_in(const std::string& directory, const defect& d);

}  // namespace damaged
