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
// damaged_modules.cpp, compiled once into the library every test program but art_test links.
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
#include "inspect/pe_file.h"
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

  explicit module_bytes(const std::string& module_file) : file(module_file) {
    size_t slash = file.find_last_of("/\\");
    module = file.substr(slash == std::string::npos ? 0 : slash + 1);
    if (module.size() > 4 && module.compare(module.size() - 4, 4, ".gau") == 0) module.resize(module.size() - 4);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file + ": cannot be read");
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    pe = pe_file::parse(bytes);
    find_records();
    read_relocations();
  }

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
  void put_code(std::uint32_t offset, const std::vector<std::uint8_t>& code) {
    put_bytes(offset, code);
    std::uint32_t from = rva_of(offset), to = from + std::uint32_t(code.size());
    for (auto [rva, entry] : relocation_entries_)
      if (rva + 4 > from && rva < to) {
        bytes[entry] = bytes[entry + 1] = 0;  // type 0: skipped
        relocated_.erase(std::remove(relocated_.begin(), relocated_.end(), rva), relocated_.end());
      }
  }
  void truncate(size_t size) { bytes.resize(std::min(size, bytes.size())); }
  // Writes NULL over the pointer at `offset`; its base relocation becomes a no-op entry, so the
  // loader leaves it NULL.
  void put_null(std::uint32_t offset) { put_code(offset, {0, 0, 0, 0}); }

  // ---- addresses ----
  std::uint32_t image_base() const { return std::uint32_t(pe.image_base); }
  // An address well past the end of the module's image (and below 2 GB, so it is a plain
  // user-space address that nothing of the module reaches).
  std::uint32_t outside() const { return image_base() + pe.size_of_image + 0x100000; }
  std::uint32_t file_offset(std::uint32_t rva) const {
    for (const pe_section& s : pe.sections)
      if (rva >= s.rva && rva - s.rva < s.raw_size) return s.raw_offset + (rva - s.rva);
    throw std::runtime_error(file + ": RVA " + std::to_string(rva) + " has no file data");
  }
  std::uint32_t rva_of(std::uint32_t offset) const {
    for (const pe_section& s : pe.sections)
      if (offset >= s.raw_offset && offset - s.raw_offset < s.raw_size) return s.rva + (offset - s.raw_offset);
    throw std::runtime_error(file + ": file offset " + std::to_string(offset) + " lies in no section");
  }
  // The address (at the preferred base) that the record at a file offset has.
  std::uint32_t address_of(std::uint32_t offset) const { return image_base() + rva_of(offset); }

  // Writes, at `offset`, the address of the byte at file offset `target`, relocated like every
  // other pointer of the module.
  void put_pointer(std::uint32_t offset, std::uint32_t target) {
    put_u32(offset, address_of(target));
    std::uint32_t rva = rva_of(offset);
    for (std::uint32_t r : relocated_)
      if (r == rva) return;
    add_relocation(rva);
  }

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
  std::uint32_t section_header(const std::string& name) const {
    std::uint16_t count, optional_size;
    std::memcpy(&count, &bytes[nt() + 6], 2);
    std::memcpy(&optional_size, &bytes[nt() + 20], 2);
    for (std::uint32_t i = 0, h = optional_header() + optional_size; i < count; ++i, h += 40)
      if (std::strncmp(reinterpret_cast<const char*>(&bytes[h]), name.c_str(), 8) == 0) return h;
    throw std::runtime_error(file + ": no section " + name);
  }

  void read_relocations() {
    std::uint32_t rva = u32(directory(PE_DIR_BASERELOC)), size = u32(directory(PE_DIR_BASERELOC) + 4);
    if (!rva) return;
    std::uint32_t at = file_offset(rva), end = at + size;
    while (at + 8 <= end) {
      std::uint32_t page = u32(at), block = u32(at + 4);
      if (block < 8) break;
      for (std::uint32_t e = at + 8; e + 2 <= at + block; e += 2) {
        std::uint16_t entry;
        std::memcpy(&entry, &bytes[e], 2);
        if (entry >> 12 == IMAGE_REL_BASED_HIGHLOW) {
          relocated_.push_back(page + (entry & 0xFFF));
          relocation_entries_.push_back({page + (entry & 0xFFF), e});
        }
      }
      at += block;
    }
  }

  // A block of its own for one field, in the slack between the .reloc section's data and the
  // end of its file data.
  void add_relocation(std::uint32_t rva) {
    std::uint32_t dir = directory(PE_DIR_BASERELOC);
    std::uint32_t size = u32(dir + 4), section = section_header(".reloc");
    std::uint32_t raw_size = u32(section + 16);
    if (u32(dir) != u32(section + 12) || size + 12 > raw_size)
      throw std::runtime_error(file + ": no room for another base relocation");
    std::uint32_t block = file_offset(u32(dir)) + size;
    put_u32(block, rva & ~0xFFFu);
    put_u32(block + 4, 12);
    std::uint16_t entries[2] = {std::uint16_t(IMAGE_REL_BASED_HIGHLOW << 12 | (rva & 0xFFF)), 0};
    std::memcpy(&bytes[block + 8], entries, 4);
    put_u32(dir + 4, size + 12);
    put_u32(section + 8, std::max(u32(section + 8), size + 12));  // VirtualSize
    relocated_.push_back(rva);
  }

  // (offset of the id field of the bitmap's name entry, offset of its data).
  std::pair<std::uint32_t, std::uint32_t> resource_entry(std::uint16_t id) const {
    std::uint32_t root = file_offset(u32(directory(PE_DIR_RESOURCE)));
    auto find = [&](std::uint32_t dir, std::uint16_t wanted) -> std::uint32_t {
      std::uint16_t named, numbered;
      std::memcpy(&named, &bytes[dir + 12], 2);
      std::memcpy(&numbered, &bytes[dir + 14], 2);
      for (std::uint32_t i = 0, e = dir + 16; i < std::uint32_t(named + numbered); ++i, e += 8)
        if (!(u32(e) & 0x80000000) && (u32(e) & 0xFFFF) == wanted) return e;
      throw std::runtime_error(file + ": no resource " + std::to_string(wanted));
    };
    auto subdirectory = [&](std::uint32_t entry) { return root + (u32(entry + 4) & 0x7FFFFFFF); };
    std::uint32_t types = find(root, PE_RT_BITMAP);
    std::uint32_t name = find(subdirectory(types), id);
    std::uint32_t languages = subdirectory(name);
    std::uint32_t data_entry = root + u32(languages + 16 + 4);  // the first language
    return {name, file_offset(u32(data_entry))};
  }

  void find_records() {
    HMODULE h = LoadLibraryA(file.c_str());
    if (!h) throw std::runtime_error(file + ": cannot be loaded");
    struct unload {
      HMODULE h;
      ~unload() { FreeLibrary(h); }
    } unloading{h};
    auto base = reinterpret_cast<const BYTE*>(h);
    auto offset = [&](const void* p) { return file_offset(std::uint32_t(static_cast<const BYTE*>(p) - base)); };
    auto linkage = reinterpret_cast<LINKAGE*>(GetProcAddress(h, "Linkage"));
    auto imports = reinterpret_cast<IMPORT_TABLE*>(GetProcAddress(h, "ImportTable"));
    if (!linkage || !imports) throw std::runtime_error(file + ": not a gauge module");
    GAUGEHDR* header = linkage->gauge_table[0];
    auto background = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(header->element_list[0]);
    at.linkage = offset(linkage);
    at.import_table = offset(imports);
    at.header = offset(header);
    at.gauge_name = offset(header->gauge_name);
    at.element_list = offset(header->element_list);
    at.background = offset(background);
    if (background->header.child_list) {
      at.child_list = offset(background->header.child_list);
      for (ELEMENT_HEADER** c = background->header.child_list; *c; ++c)
        at.children.push_back({offset(*c), (*c)->element_type});
    }
    const void* routines[7] = {
        reinterpret_cast<const void*>(header->query_routine), reinterpret_cast<const void*>(header->install_routine),
        reinterpret_cast<const void*>(header->initialize_routine), reinterpret_cast<const void*>(header->update_routine),
        reinterpret_cast<const void*>(header->generate_routine), reinterpret_cast<const void*>(header->draw_routine),
        reinterpret_cast<const void*>(header->kill_routine)};
    for (int i = 0; i < 7; ++i) at.routines[i] = offset(routines[i]);
    at.entry_point = file_offset(pe.entry_point);

    // The install routine names the mouse rectangle list to mouse_list_install.
    PANELS* saved = imports->panels.table;
    MOUSERECT* list = nullptr;
    {
      panelhost::recorder rec;
      imports->panels.table = rec.table();
      header->install_routine(UINT32(uintptr_t(h)));
      header->kill_routine();
      for (const panelhost::recorded_call& c : rec.calls)
        if (c.position == panelhost::service::mouse_list_install) list = reinterpret_cast<MOUSERECT*>(c.args.at(0));
    }
    imports->panels.table = saved;
    background->image = nullptr;  // the recorder's image record is gone
    if (!list) throw std::runtime_error(file + ": install names no mouse rectangle list");
    at.mouse_list = offset(list);
    for (const MOUSERECT* r = list;; ++r) {
      ++at.mouse_count;
      if (r->rect_type == MOUSE_RECT_EOL) break;
    }
  }
};

// Where the tests write what they make (damaged copies, test modules, pictures, panels):
// build/test-output, beside build/gauges (the tests' working directory), which so holds the six
// modules alone.
inline std::string output_path(const std::string& name) {
  std::filesystem::create_directories("../test-output");
  return "../test-output/" + name;
}

// The original's bytes and records, found once for each file of the same bytes: finding them
// loads the module and runs its install routine, which costs more than making a copy.
inline module_bytes original(const std::string& module_file) {
  static std::map<std::string, module_bytes> found;
  std::ifstream in(module_file, std::ios::binary);
  std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  auto at = found.find(module_file);
  if (at == found.end() || at->second.bytes != bytes) at = found.insert_or_assign(module_file, module_bytes(module_file)).first;
  return at->second;
}

// Writes a copy of `module_file` damaged by `damage` as "<defect>-<module>.gau" in the tests'
// output folder and returns its path.
inline std::string damaged_copy(const std::string& module_file, const std::string& defect,
                                const std::function<void(module_bytes&)>& damage) {
  module_bytes m = original(module_file);
  damage(m);
  std::string name = output_path(defect + "-" + m.module + ".gau");
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(m.bytes.data()), std::streamsize(m.bytes.size()));
  if (!out) throw std::runtime_error(name + ": cannot be written");
  return name;
}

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
inline std::string damaged_copy_in(const std::string& directory, const defect& d) {
  module_bytes m = original(std::string(d.module) + ".gau");
  d.damage(m);
  std::string dir = output_path(directory + "/" + d.name);
  std::filesystem::create_directories(dir);
  std::string name = dir + "/" + m.module + ".gau";
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(m.bytes.data()), std::streamsize(m.bytes.size()));
  if (!out) throw std::runtime_error(name + ": cannot be written");
  return name;
}

}  // namespace damaged
