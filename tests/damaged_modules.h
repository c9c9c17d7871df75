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
inline std::vector<defect> defects() {
  using namespace detail;
  using m_t = module_bytes;
  std::vector<defect> list;
  const char* all[] = {"boostdial", "levrack", "hdgread", "tachread", "lampbtn", "litesw"};

  // -- the file --
  struct cut {
    const char* name;
    std::function<size_t(const m_t&)> length;
    const char* expected;
  };
  const cut cuts[] = {
      {"truncated-empty", [](const m_t&) { return size_t(0); }, "too short for a DOS header"},
      {"truncated-1-byte", [](const m_t&) { return size_t(1); }, "too short for a DOS header"},
      {"truncated-dos-header", [](const m_t&) { return size_t(60); }, "too short for a DOS header"},
      {"truncated-pe-header", [](const m_t& m) { return size_t(m.u32(0x3C) + 40); }, "optional header"},
      {"truncated-section-table", [](const m_t& m) { return size_t(m.pe.sections.front().raw_offset - 8); }, "beyond the end"},
      {"truncated-half", [](const m_t& m) { return m.bytes.size() / 2; }, "beyond the end"},
      {"truncated-last-section", [](const m_t& m) { return size_t(m.pe.sections.back().raw_offset + 4); }, "beyond the end"},
      {"truncated-last-byte", [](const m_t& m) { return m.bytes.size() - 1; }, "beyond the end"},
  };
  for (const char* mod : all)
    for (const cut& c : cuts)
      list.push_back({mod, c.name, [length = c.length](m_t& m) { m.truncate(length(m)); }, c.expected});

  for (const char* mod : all) {
    list.push_back({mod, "not-a-module", [](m_t& m) {
                      std::string text = "[Window00]\nsize_mm=400,300\ngauge00=boostdial!boostdial, 10, 10, 108, 108\n"
                                         "gauge01=levrack!levrack, 130, 10, 277, 150\n";
                      m.bytes.assign(text.begin(), text.end());
                    }, "not a module: no MZ signature"});
    // DllMain returning FALSE (xor eax, eax; ret 12): the loader refuses the module.
    list.push_back({mod, "entry-point-refuses", [](m_t& m) { m.put_code(m.at.entry_point, {0x31, 0xC0, 0xC2, 0x0C, 0x00}); },
                    "cannot be loaded as a 32-bit Windows module"});
    list.push_back({mod, "entry-point-faults", [](m_t& m) { m.put_code(m.at.entry_point, detail::read_null); },
                    "cannot be loaded as a 32-bit Windows module"});
    list.push_back({mod, "wrong-machine", [](m_t& m) { m.put_bytes(m.u32(0x3C) + 4, {0x64, 0x86}); }, "is not a 32-bit x86 module (machine 0x8664)"});
    // "Linkage" spelt otherwise; the export names stay in sorted order.
    list.push_back({mod, "no-linkage-export", [](m_t& m) {
                      for (std::uint32_t at = 0; at + 8 <= m.bytes.size(); ++at)
                        if (std::memcmp(&m.bytes[at], "Linkage\0", 8) == 0) m.bytes[at + 6] = 'f';
                    }, "exports no Linkage"});
  }

  // -- Linkage, ImportTable and the gauge header: every module --
  for (const char* mod : all) {
    list.push_back({mod, "wrong-identifier", [](m_t& m) { m.put_u32(m.at.linkage, 0x14); }, "Linkage identifier is 0x14, expected 0x13"});
    list.push_back({mod, "gauge-header-outside", [](m_t& m) { m.put_u32(m.at.linkage + field(offsetof(LINKAGE, gauge_table)), m.outside()); }, "gauge header 1 at"});
    list.push_back({mod, "no-panel-service-entry", [](m_t& m) { m.put_u32(m.at.import_table, 0x5); }, "asks for no panel service table"});
    list.push_back({mod, "wrong-header-version", [](m_t& m) { m.put_u32(m.at.header, 600); }, "header version 600, expected 610"});
    // Another name, not the same in another case (names match without regard to case).
    list.push_back({mod, "wrong-gauge-name", [](m_t& m) { m.bytes[m.at.gauge_name] = 'x'; }, "holds no gauge named"});
    list.push_back({mod, "gauge-name-outside", [](m_t& m) { m.put_u32(m.at.header + field(offsetof(GAUGEHDR, gauge_name)), m.outside()); }, "name at"});
    list.push_back({mod, "element-list-outside", [](m_t& m) { m.put_u32(m.at.header + field(offsetof(GAUGEHDR, element_list)), m.outside()); }, "element list at"});
    list.push_back({mod, "empty-element-list", [](m_t& m) { m.put_u32(m.at.element_list, 0); }, "empty element list"});
    list.push_back({mod, "install-routine-outside", [](m_t& m) { m.put_u32(m.at.header + field(offsetof(GAUGEHDR, install_routine)), m.outside()); }, "install routine at"});
    list.push_back({mod, "background-outside", [](m_t& m) { m.put_u32(m.at.element_list, m.outside()); }, "background element at"});
    list.push_back({mod, "background-not-an-image", [](m_t& m) { m.put_u32(m.at.background, ELEMENT_TYPE_NEEDLE); }, "expected a static image"});

    // -- the element tree --
    list.push_back({mod, "child-list-outside", [](m_t& m) { m.put_u32(m.at.background + field(offsetof(ELEMENT_HEADER, child_list)), m.outside()); }, "child list at"});
    list.push_back({mod, "child-outside", [](m_t& m) { m.put_u32(m.at.child_list, m.outside()); }, "lies outside the module"});
    // An element of a kind the host does not know is walked by its header, which must hold.
    list.push_back({mod, "unknown-kind-child-list-outside", [](m_t& m) {
                      m.put_u32(m.at.children.at(0).offset, 9);
                      m.put_u32(m.at.children.at(0).offset + field(offsetof(ELEMENT_HEADER, child_list)), m.outside());
                    }, "child list at"});
    // The list's NULL end replaced by its first entry again: it never ends.
    list.push_back({mod, "child-list-no-end", [](m_t& m) {
                      std::uint32_t end = m.at.child_list + 4 * std::uint32_t(m.at.children.size());
                      m.put_pointer(end, m.at.children.at(0).offset);
                    }, "appears twice in the element tree"});
    // A child's own child list leads back to the gauge's element list: a cycle.
    list.push_back({mod, "child-list-cycle", [](m_t& m) {
                      m.put_pointer(m.at.children.at(0).offset + field(offsetof(ELEMENT_HEADER, child_list)), m.at.element_list);
                    }, "appears twice in the element tree"});
    list.push_back({mod, "failure-records-outside", [](m_t& m) { m.put_u32(m.at.background + field(offsetof(ELEMENT_HEADER, failure_records)), m.outside()); }, "failure records at"});

    // -- the mouse rectangle list --
    list.push_back({mod, "mouse-list-outside", [](m_t& m) {
                      for (std::uint32_t at : code_references(m, m.address_of(m.at.mouse_list))) m.put_u32(at, m.outside());
                    }, "mouse rectangle list at"});
    list.push_back({mod, "mouse-list-no-opening-parent", [](m_t& m) { m.put_u32(mouse_rect(m, 0), MOUSE_RECT_CHILD); }, "does not open with a parent"});
    list.push_back({mod, "mouse-list-unknown-type", [](m_t& m) { m.put_u32(mouse_rect(m, 1), 7); }, "mouse rectangle 2 has unknown type 7"});
    // The end-of-list record turned into a child: the list runs on into whatever follows.
    list.push_back({mod, "mouse-list-no-end", [](m_t& m) {
                      m.put_u32(mouse_rect(m, m.at.mouse_count - 2), MOUSE_RECT_CHILD);
                      m.put_u32(mouse_rect(m, m.at.mouse_count - 1), MOUSE_RECT_CHILD);
                    }, "mouse rectangle"});
    list.push_back({mod, "mouse-list-parent-after-end", [](m_t& m) { m.put_u32(mouse_rect(m, m.at.mouse_count - 1), MOUSE_RECT_PARENT); }, "lies after the outermost parent was closed"});
    list.push_back({mod, "mouse-list-unclosed-parent", [](m_t& m) { m.put_u32(mouse_rect(m, m.at.mouse_count - 2), MOUSE_RECT_CHILD); }, "ends inside an open parent"});
    list.push_back({mod, "mouse-list-extra-end-parent", [](m_t& m) { m.put_u32(mouse_rect(m, m.at.mouse_count - 1), MOUSE_RECT_END_PARENT); }, "closes a parent that is not open"});
    list.push_back({mod, "mouse-function-outside", [](m_t& m) { m.put_u32(mouse_rect(m, 0) + field(offsetof(MOUSERECT, mouse_function)), m.outside()); }, "mouse function at"});

    // -- bitmaps --
    list.push_back({mod, "missing-background-bitmap", [](m_t& m) { m.put_u32(m.bitmap_id_entry(0x1000), 0x1001); }, "bitmap 0x1000 is not among the module's resources"});
    list.push_back({mod, "background-bitmap-id-changed", [](m_t& m) { m.put_u32(m.at.background + field(offsetof(ELEMENT_HEADER, resource_id)), 0x1001); }, "bitmap 0x1001 is not among the module's resources"});
    struct dib_defect {
      const char* name;
      std::uint32_t field;  // offset in BITMAPINFOHEADER
      std::uint32_t size;   // 2 or 4 bytes
      std::uint32_t value;
      const char* expected;
    };
    const dib_defect dibs[] = {
        {"bitmap-24-bit", 14, 2, 24, "has 24 bits per pixel"},
        {"bitmap-4-bit", 14, 2, 4, "has 4 bits per pixel"},
        {"bitmap-1-bit", 14, 2, 1, "has 1 bits per pixel"},
        {"bitmap-32-bit", 14, 2, 32, "has 32 bits per pixel"},
        {"bitmap-rle8", 16, 4, BI_RLE8, "is compressed"},
        {"bitmap-header-size-absurd", 0, 4, 0xFFFFFFF0, "has no valid bitmap header"},
        {"bitmap-zero-width", 4, 4, 0, "unusable size"},
        {"bitmap-huge-height", 8, 4, 0x7FFFFFFF, "unusable size"},
        {"bitmap-most-negative-height", 8, 4, 0x80000000, "unusable size"},
        {"bitmap-taller-than-its-data", 8, 4, 4000, "is truncated"},
        {"bitmap-palette-absurd", 32, 4, 100000, "more than 256 palette entries"},
    };
    for (const dib_defect& d : dibs)
      list.push_back({mod, d.name, [d](m_t& m) {
                        std::uint32_t at = m.bitmap_data(0x1000) + d.field;
                        if (d.size == 2) m.put_bytes(at, {std::uint8_t(d.value), std::uint8_t(d.value >> 8)});
                        else m.put_u32(at, d.value);
                      }, d.expected});

    // -- the module's own code faults --
    list.push_back({mod, "install-routine-faults", [](m_t& m) { m.put_code(m.at.routines[1], ud2); }, "install routine: illegal instruction", {}, 4});
    list.push_back({mod, "update-routine-faults", [](m_t& m) { m.put_code(m.at.routines[3], read_null); }, "update routine: access violation reading address 0x00000000", {}, 4});
    list.push_back({mod, "draw-routine-faults", [](m_t& m) { m.put_code(m.at.routines[5], write_null); }, "draw routine: access violation writing address 0x00000000", {}, 4});
    list.push_back({mod, "kill-routine-faults", [](m_t& m) { m.put_code(m.at.routines[6], divide_by_zero); }, "kill routine: integer division by zero", {}, 4});
  }

  // -- element kinds: the module that has each --
  auto needle = [](const m_t& m) { return m.at.child(ELEMENT_TYPE_NEEDLE); };
  auto needle_field = [needle](size_t f) { return [needle, f](const m_t& m) { return needle(m) + field(f); }; };
  auto calibration = needle_field(offsetof(ELEMENT_NEEDLE, nonlinearity));
  auto calibration_count = needle_field(offsetof(ELEMENT_NEEDLE, nonlinearity_count));
  list.push_back({"boostdial", "calibration-table-outside", [=](m_t& m) { m.put_u32(calibration(m), m.outside()); }, "calibration table at"});
  list.push_back({"boostdial", "calibration-table-in-code", [=](m_t& m) { m.put_pointer(calibration(m), m.at.routines[0]); }, "calibration table lies in read-only data"});
  for (std::uint32_t count : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 100000u})
    list.push_back({"boostdial", count == 0 ? "calibration-count-zero" : count == 0xFFFFFFFF ? "calibration-count-negative"
                                 : count == 0x7FFFFFFF ? "calibration-count-huge" : "calibration-count-100000",
                    [=](m_t& m) { m.put_u32(calibration_count(m), count); }, "calibration table has"});
  list.push_back({"boostdial", "calibration-count-past-data", [=](m_t& m) { m.put_u32(calibration_count(m), 200); }, "calibration table"});
  list.push_back({"boostdial", "calibration-value-not-a-number", [=](m_t& m) {
                    m.put_f64(m.file_offset(m.u32(calibration(m)) - m.image_base()) + 2 * 24 + 8,
                              std::numeric_limits<double>::quiet_NaN());
                  }, "entry 3 is not a number"});
  list.push_back({"boostdial", "calibration-values-out-of-order", [=](m_t& m) {
                    m.put_f64(m.file_offset(m.u32(calibration(m)) - m.image_base()) + 3 * 24 + 8, 12.0);
                  }, "not in one order at entry 4"});
  list.push_back({"boostdial", "needle-callback-outside", [=](m_t& m) { m.put_u32(needle_field(offsetof(ELEMENT_NEEDLE, update_cb))(m), m.outside()); }, "needle callback at"});
  list.push_back({"boostdial", "missing-needle-bitmap", [=](m_t& m) { m.put_u32(needle(m) + field(offsetof(ELEMENT_HEADER, resource_id)), 0x2001); }, "bitmap 0x2001 is not among the module's resources"});
  list.push_back({"boostdial", "needle-bitmap-24-bit", [](m_t& m) { m.put_bytes(m.bitmap_data(0x2000) + 14, {24, 0}); }, "has 24 bits per pixel"});
  list.push_back({"boostdial", "needle-callback-faults", [=](m_t& m) {
                    m.put_code(code_at(m, needle_field(offsetof(ELEMENT_NEEDLE, update_cb))(m)), read_null);
                  }, "needle callback: access violation reading address 0x00000000", {}, 4});
  list.push_back({"boostdial", "needle-callback-breakpoint", [=](m_t& m) {
                    m.put_code(code_at(m, needle_field(offsetof(ELEMENT_NEEDLE, update_cb))(m)), breakpoint);
                  }, "needle callback: breakpoint", {}, 4});
  // call to itself, for ever: the stack runs out
  list.push_back({"boostdial", "needle-callback-recurses", [=](m_t& m) {
                    m.put_code(code_at(m, needle_field(offsetof(ELEMENT_NEEDLE, update_cb))(m)), {0xE8, 0xFB, 0xFF, 0xFF, 0xFF});
                  }, "needle callback: stack overflow", {}, 4});
  // mov eax, <outside>; jmp eax: code that leaves the module for nowhere
  list.push_back({"boostdial", "needle-callback-jumps-outside", [=](m_t& m) {
                    std::uint32_t to = m.outside();
                    m.put_code(code_at(m, needle_field(offsetof(ELEMENT_NEEDLE, update_cb))(m)),
                                {0xB8, std::uint8_t(to), std::uint8_t(to >> 8), std::uint8_t(to >> 16), std::uint8_t(to >> 24), 0xFF, 0xE0});
                  }, "outside every module", {}, 4});

  for (const char* mod : {"hdgread", "tachread"}) {
    auto text = [](const m_t& m, size_t f) { return m.at.child(ELEMENT_TYPE_STRING) + field(f); };
    for (std::uint32_t count : {0u, 0xFFFFFFFFu, 100000u})
      list.push_back({mod, count == 0 ? "max-chars-zero" : count == 100000 ? "max-chars-100000" : "max-chars-huge",
                      [=](m_t& m) { m.put_u32(text(m, offsetof(ELEMENT_STRING, max_chars)), count); }, "declares a maximum of"});
    list.push_back({mod, "max-chars-too-small", [=](m_t& m) { m.put_u32(text(m, offsetof(ELEMENT_STRING, max_chars)), 1); }, "wrote past its text buffer of 1 characters"});
    list.push_back({mod, "text-buffer-preset", [=](m_t& m) { m.put_pointer(text(m, offsetof(ELEMENT_STRING, string)), m.at.background); }, "already holds a text buffer pointer"});
    list.push_back({mod, "text-box-absurd", [=](m_t& m) { m.put_u32(text(m, offsetof(ELEMENT_STRING, box_size)), 0x80000000); }, "unusable box size"});
    list.push_back({mod, "font-name-unterminated", [=](m_t& m) {
                      m.put_bytes(text(m, offsetof(ELEMENT_STRING, font_name)), std::vector<std::uint8_t>(32, 'A'));
                    }, "no terminating NUL"});
    list.push_back({mod, "string-callback-outside", [=](m_t& m) { m.put_u32(text(m, offsetof(ELEMENT_STRING, update_cb)), m.outside()); }, "update callback at"});
    list.push_back({mod, "string-callback-faults", [=](m_t& m) { m.put_code(code_at(m, text(m, offsetof(ELEMENT_STRING, update_cb))), ud2); }, "string callback: illegal instruction", {}, 4});
    list.push_back({mod, "string-callback-writes-null", [=](m_t& m) { m.put_code(code_at(m, text(m, offsetof(ELEMENT_STRING, update_cb))), write_null); }, "string callback: access violation writing address 0x00000000", {}, 4});
  }
  for (const char* mod : {"lampbtn", "litesw"}) {
    auto icon = [](const m_t& m, size_t f) { return m.at.child(ELEMENT_TYPE_ICON) + field(f); };
    for (std::uint32_t count : {0u, 0xFFFFFFFFu, 1000u})
      list.push_back({mod, count == 0 ? "icon-count-zero" : count == 1000 ? "icon-count-1000" : "icon-count-negative",
                      [=](m_t& m) { m.put_u32(icon(m, offsetof(ELEMENT_ICON, image_count)), count); }, "images (image count at +112)"});
    list.push_back({mod, "icon-image-missing", [=](m_t& m) { m.put_u32(icon(m, offsetof(ELEMENT_ICON, image_count)), 3); }, "image 3 of 3: bitmap 0x2006 is not among"});
    list.push_back({mod, "icon-on-image-missing", [](m_t& m) { m.put_u32(m.bitmap_id_entry(0x2003), 0x2004); }, "image 2 of 2: bitmap 0x2003 is not among"});
    list.push_back({mod, "icon-on-image-8-to-24-bit", [](m_t& m) { m.put_bytes(m.bitmap_data(0x2003) + 14, {24, 0}); }, "has 24 bits per pixel"});
    list.push_back({mod, "icon-resource-id-absurd", [=](m_t& m) { m.put_u32(icon(m, offsetof(ELEMENT_HEADER, resource_id)), 0xFFFFFFF0); }, "outside the resource ids"});
  }

  // levrack's knobs and drags.
  list.push_back({"levrack", "missing-knob-bitmap", [](m_t& m) { m.put_u32(m.bitmap_id_entry(0x3000), 0x3001); }, "bitmap 0x3000 is not among the module's resources"});
  list.push_back({"levrack", "knob-bitmap-24-bit", [](m_t& m) { m.put_bytes(m.bitmap_data(0x4000) + 14, {24, 0}); }, "has 24 bits per pixel"});
  list.push_back({"levrack", "drag-function-outside", [](m_t& m) { m.put_u32(mouse_rect(m, 2) + field(offsetof(MOUSERECT, mouse_function)), m.outside()); }, "mouse rectangle 3 mouse function at"});
  list.push_back({"levrack", "drag-names-event-and-function", [](m_t& m) { m.put_u32(mouse_rect(m, 2) + field(offsetof(MOUSERECT, event_id)), 0x1011C); }, "names both event 0x1011C and a mouse function"});
  list.push_back({"levrack", "drag-box-beyond-32-bits", [](m_t& m) {
                    m.put_u32(mouse_rect(m, 1) + field(offsetof(MOUSERECT, box)), 0x7FFFFFF0);
                  }, "beyond the 32-bit pixel range"});
  list.push_back({"levrack", "drag-function-faults", [](m_t& m) {
                    m.put_code(code_at(m, mouse_rect(m, 2) + field(offsetof(MOUSERECT, mouse_function))), read_null);
                  }, "mouse function: access violation reading address 0x00000000", {"--drag", "40,75"}, 4});
  list.push_back({"levrack", "drag-function-illegal-instruction", [](m_t& m) {
                    m.put_code(code_at(m, mouse_rect(m, 11) + field(offsetof(MOUSERECT, mouse_function))), ud2);
                  }, "mouse function: illegal instruction", {"--drag", "240,75:240,10"}, 4});
  return list;
}

// Defects for panelhost validate's checks that the corpus above does not make: of the file as a
// whole, of the records' back-pointers, of the life cycle's calls, and module code that returns
// NaN or hangs. `expected` is a part of the reason validate gives.
inline std::vector<defect> validation_defects() {
  using m_t = module_bytes;
  // The bytes of `from` replaced by `to`, of the same length, wherever they occur.
  auto replace = [](m_t& m, const std::string& from, const std::string& to) {
    bool found = false;
    for (size_t at = 0; at + from.size() <= m.bytes.size(); ++at)
      if (std::memcmp(&m.bytes[at], from.data(), from.size()) == 0)
        std::memcpy(&m.bytes[at], to.data(), to.size()), found = true;
    if (!found) throw std::runtime_error(m.file + ": holds no \"" + from + "\"");
  };
  auto utf16 = [](const std::string& s) {
    std::string out;
    for (char c : s) out += c, out += '\0';
    return out;
  };
  auto section_header = [](const m_t& m, const char* name) {
    std::uint32_t nt = m.u32(0x3C), table = nt + 24 + (m.u32(nt + 20) & 0xFFFF);
    for (std::uint32_t h = table; h + 40 <= m.bytes.size(); h += 40)
      if (std::strncmp(reinterpret_cast<const char*>(&m.bytes[h]), name, 8) == 0) return h;
    throw std::runtime_error(m.file + ": no section " + name);
  };
  std::vector<defect> list;
  list.push_back({"hdgread", "imports-foreign-dll", [=](m_t& m) { replace(m, "USER32.dll", "LIBGCC.dll"); },
                  "imports from LIBGCC.dll"});
  list.push_back({"boostdial", "relocations-stripped", [](m_t& m) {
                    std::uint32_t at = m.u32(0x3C) + 22;  // the file header's characteristics
                    m.put_bytes(at, {std::uint8_t(m.bytes.at(at) | IMAGE_FILE_RELOCS_STRIPPED), m.bytes.at(at + 1)});
                  }, "relocations stripped"});
  list.push_back({"boostdial", "no-relocations", [](m_t& m) {
                    std::uint32_t dir = m.u32(0x3C) + 24 + 96 + 8 * PE_DIR_BASERELOC;
                    m.put_u32(dir, 0), m.put_u32(dir + 4, 0);
                  }, "no base relocations"});
  list.push_back({"boostdial", "version-without-product-name",
                  [=](m_t& m) { replace(m, utf16("ProductName"), utf16("ProductNamf")); }, "no ProductName"});
  list.push_back({"boostdial", "data-read-only", [=](m_t& m) {
                    std::uint32_t at = section_header(m, ".data") + 36;
                    m.put_u32(at, m.u32(at) & ~std::uint32_t(IMAGE_SCN_MEM_WRITE));
                  }, "lies in read-only .data"});
  list.push_back({"boostdial", "child-names-another-header", [](m_t& m) {
                    m.put_pointer(m.at.children.at(0).offset + std::uint32_t(offsetof(ELEMENT_HEADER, gauge_header)), m.at.background);
                  }, "names the gauge header at"});
  // The header's update routine is the draw routine: update calls element_list_plot.
  list.push_back({"boostdial", "update-routine-draws", [](m_t& m) {
                    m.put_pointer(m.at.header + std::uint32_t(offsetof(GAUGEHDR, update_routine)), m.at.routines[5]);
                  }, "update routine called element_list_plot; expected element_list_update"});
  list.push_back({"boostdial", "needle-callback-returns-nan", [](m_t& m) {
                    std::uint32_t cb = m.at.child(ELEMENT_TYPE_NEEDLE) + std::uint32_t(offsetof(ELEMENT_NEEDLE, update_cb));
                    // fldz; fdiv st(0), st(0); ret 4: 0 / 0 on the x87 stack, the result register
                    m.put_code(detail::code_at(m, cb), {0xD9, 0xEE, 0xD8, 0xF0, 0xC2, 0x04, 0x00});
                  }, "nan for the value 0;"});
  list.push_back({"boostdial", "update-routine-hangs",
                  [](m_t& m) { m.put_code(m.at.routines[3], {0xEB, 0xFE}); },  // jmp to itself
                  "the module hangs"});
  // Records moved out of writable, initialised data: a copy of the record put where the file has
  // room and the record's pointer turned to it. Read-only: the zero padding after .rdata's data
  // (as a const record would lie). Uninitialised: past .data's file bytes, in zero fill that
  // .data's virtual size is stretched over.
  auto move_record = [=](m_t& m, std::uint32_t pointer, size_t bytes, bool read_only) {
    std::uint32_t h = section_header(m, read_only ? ".rdata" : ".data");
    std::uint32_t virtual_size = m.u32(h + 8), raw_size = m.u32(h + 16), raw_offset = m.u32(h + 20);
    std::uint32_t from = m.file_offset(m.u32(pointer) - m.image_base());
    if (read_only) {
      std::uint32_t to = raw_offset + ((virtual_size + 15) & ~15u);
      if (to + bytes > raw_offset + raw_size) throw std::runtime_error(m.file + ": no room in .rdata");
      m.put_bytes(to, std::vector<std::uint8_t>(m.bytes.begin() + from, m.bytes.begin() + from + bytes));
      m.put_pointer(pointer, to);
    } else {  // the copy's bytes are zeros there, so the record moved must be all zeros at its end
      m.put_u32(h + 8, raw_size + 0x100);
      m.put_u32(pointer, m.image_base() + m.u32(h + 12) + raw_size + 0x80);
    }
  };
  auto failure_records = [](const m_t& m) { return m.at.child(ELEMENT_TYPE_STRING) + std::uint32_t(offsetof(ELEMENT_HEADER, failure_records)); };
  list.push_back({"hdgread", "failure-records-read-only", [=](m_t& m) { move_record(m, failure_records(m), 16, true); },
                  "read-only data holds the failure records"});
  list.push_back({"boostdial", "gauge-name-read-only",
                  [=](m_t& m) { move_record(m, m.at.header + std::uint32_t(offsetof(GAUGEHDR, gauge_name)), 10, true); },
                  "read-only data holds the gauge name"});
  list.push_back({"hdgread", "failure-records-uninitialised", [=](m_t& m) { move_record(m, failure_records(m), 8, false); },
                  "uninitialised data (the loader's zero fill) holds the failure records"});
  // Module code that leaves the x87 state to the caller: the frame's default_fpu with one of its
  // two steps turned into NOPs. Without fldcw the callback computes in the caller's precision
  // and rounding; without fldenv it returns with its own control word in place of the caller's.
  auto nop_out = [](m_t& m, std::uint32_t from, const std::vector<std::uint8_t>& opcode, size_t length) {
    for (std::uint32_t at = from; at < from + 256; ++at)
      if (std::equal(opcode.begin(), opcode.end(), m.bytes.begin() + at)) {
        m.put_code(at, std::vector<std::uint8_t>(length, 0x90));
        return;
      }
    throw std::runtime_error(m.file + ": no such instruction in the 256 bytes from " + std::to_string(from));
  };
  const std::vector<std::uint8_t> fldcw_absolute = {0xD9, 0x2D}, fldenv_on_stack = {0xD9, 0x64, 0x24};
  auto needle_code = [](const m_t& m) {
    return detail::code_at(m, m.at.child(ELEMENT_TYPE_NEEDLE) + std::uint32_t(offsetof(ELEMENT_NEEDLE, update_cb)));
  };
  list.push_back({"boostdial", "needle-callback-in-callers-precision",
                  [=](m_t& m) { nop_out(m, needle_code(m), fldcw_absolute, 6); }, "under 24-bit precision"});
  list.push_back({"boostdial", "needle-callback-keeps-its-control-word",
                  [=](m_t& m) { nop_out(m, needle_code(m), fldenv_on_stack, 4); }, "changed the caller's x87 control word"});
  // levrack's drags share one routine, the first code of the module
  list.push_back({"levrack", "drags-in-callers-precision", [=](m_t& m) {
                    for (const pe_section& s : m.pe.sections)
                      if (s.code()) return nop_out(m, s.raw_offset, fldcw_absolute, 6);
                  }, "under 24-bit precision"});
  return list;
}

// levrack with an element of a kind this host does not know that carries a child: its left
// throttle knob's element type made `type`, and the right throttle knob moved from the
// background's child list to a child list of the unknown element, put in the unknown element's
// own trailing words (its body means nothing to the host). The tree becomes
//   background -> [unknown -> [right throttle], left propeller, right propeller, left mixture, right mixture]
inline const defect& unknown_element_kind() {
  static const defect d{"levrack", "unknown-element-kind", [](module_bytes& m) {
    const record_offsets& at = m.at;
    const std::uint32_t unknown = at.children.at(0).offset, list = unknown + std::uint32_t(offsetof(ELEMENT_SLIDER, panel_fields));
    m.put_u32(unknown, 9);
    m.put_pointer(list, at.children.at(1).offset);
    m.put_u32(list + 4, 0);
    m.put_pointer(unknown + std::uint32_t(offsetof(ELEMENT_HEADER, child_list)), list);
    for (size_t i = 1; i + 1 < at.children.size(); ++i) m.put_pointer(at.child_list + 4 * std::uint32_t(i), at.children.at(i + 1).offset);
    m.put_null(at.child_list + 4 * std::uint32_t(at.children.size() - 1));
  }, "element at"};
  return d;
}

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
