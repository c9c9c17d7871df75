// damaged_modules.h's module files: reading a module's bytes and finding its records, the
// changes that need more than a few lines, and the damaged copies written out. Compiled once
// into the damaged-module library rather than in every test source that makes a copy.
#include "damaged_modules.h"

namespace damaged {

// Order matters here: pe is parsed first because file_offset searches pe.sections, and both
// find_records and read_relocations go through it. The folder and a final ".gau" are cut from the
// name, so "out/litesw.gau" gives module "litesw".
module_bytes::module_bytes(const std::string& module_file) : file(module_file) {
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

// New code must not be changed by the loader, which adds the load displacement at every listed
// address. Relocations touching the written range are therefore disabled as well.
void module_bytes::put_code(std::uint32_t offset, const std::vector<std::uint8_t>& code) {
  put_bytes(offset, code);
  std::uint32_t from = rva_of(offset), to = from + std::uint32_t(code.size());
  // Each relocation covers four bytes, so one starting before the code can still reach into it:
  // for code at 0x1000, an entry at 0xFFD overlaps and one at 0xFFC does not.
  for (auto [rva, entry] : relocation_entries_)
    if (rva + 4 > from && rva < to) {
      bytes[entry] = bytes[entry + 1] = 0;  // type 0: skipped
      relocated_.erase(std::remove(relocated_.begin(), relocated_.end(), rva), relocated_.end());
    }
}

// Only bytes stored in the file count: an RVA in a section's zero-filled tail, past raw_size,
// throws. With a section at RVA 0x2000 and raw offset 0x600, 0x2010 becomes 0x610.
std::uint32_t module_bytes::file_offset(std::uint32_t rva) const {
  for (const pe_section& s : pe.sections)
    if (rva >= s.rva && rva - s.rva < s.raw_size) return s.raw_offset + (rva - s.rva);
  throw std::runtime_error(file + ": RVA " + std::to_string(rva) + " has no file data");
}

std::uint32_t module_bytes::rva_of(std::uint32_t offset) const {
  for (const pe_section& s : pe.sections)
    if (offset >= s.raw_offset && offset - s.raw_offset < s.raw_size) return s.rva + (offset - s.raw_offset);
  throw std::runtime_error(file + ": file offset " + std::to_string(offset) + " lies in no section");
}

void module_bytes::put_pointer(std::uint32_t offset, std::uint32_t target) {
  put_u32(offset, address_of(target));
  std::uint32_t rva = rva_of(offset);
  // A second relocation for the same slot would make the loader add the displacement twice, so one
  // is added only where none is listed.
  for (std::uint32_t r : relocated_)
    if (r == rva) return;
  add_relocation(rva);
}

std::uint32_t module_bytes::section_header(const std::string& name) const {
  std::uint16_t count, optional_size;
  std::memcpy(&count, &bytes[nt() + 6], 2);
  std::memcpy(&optional_size, &bytes[nt() + 20], 2);
  // The section table follows the optional header, 40 bytes a header. Names fill eight bytes and
  // have no terminator when all eight are used, hence the bounded comparison.
  for (std::uint32_t i = 0, h = optional_header() + optional_size; i < count; ++i, h += 40)
    if (std::strncmp(reinterpret_cast<const char*>(&bytes[h]), name.c_str(), 8) == 0) return h;
  throw std::runtime_error(file + ": no section " + name);
}

void module_bytes::read_relocations() {
  std::uint32_t rva = u32(directory(PE_DIR_BASERELOC)), size = u32(directory(PE_DIR_BASERELOC) + 4);
  if (!rva) return;
  std::uint32_t at = file_offset(rva), end = at + size;
  while (at + 8 <= end) {
    std::uint32_t page = u32(at), block = u32(at + 4);
    // A block size counts its own 8-byte header; a smaller one, such as 0, could keep the walk
    // from advancing.
    if (block < 8) break;
    for (std::uint32_t e = at + 8; e + 2 <= at + block; e += 2) {
      std::uint16_t entry;
      std::memcpy(&entry, &bytes[e], 2);
      // The top four bits are the type and the low twelve the offset in the page: 0x3123 in the
      // block of page 0x5000 is a HIGHLOW entry for RVA 0x5123.
      if (entry >> 12 == IMAGE_REL_BASED_HIGHLOW) {
        relocated_.push_back(page + (entry & 0xFFF));
        relocation_entries_.push_back({page + (entry & 0xFFF), e});
      }
    }
    at += block;
  }
}

// Appends a block of its own after the existing ones, so none of them has to move. The checks come
// before the first write, so a throw leaves the bytes unchanged.
void module_bytes::add_relocation(std::uint32_t rva) {
  std::uint32_t dir = directory(PE_DIR_BASERELOC);
  std::uint32_t size = u32(dir + 4), section = section_header(".reloc");
  std::uint32_t raw_size = u32(section + 16);
  // The directory has to start where the section starts; only then can its size be compared
  // directly with the section's raw size.
  if (u32(dir) != u32(section + 12) || size + 12 > raw_size)
    throw std::runtime_error(file + ": no room for another base relocation");
  std::uint32_t block = file_offset(u32(dir)) + size;
  put_u32(block, rva & ~0xFFFu);
  // Twelve bytes are the 8-byte header and two 2-byte entries; the second, of type 0, is padding
  // that keeps the next block on a 4-byte boundary.
  put_u32(block + 4, 12);
  std::uint16_t entries[2] = {std::uint16_t(IMAGE_REL_BASED_HIGHLOW << 12 | (rva & 0xFFF)), 0};
  std::memcpy(&bytes[block + 8], entries, 4);
  // The loader walks no further than the directory's size, so the block takes effect only once
  // this grows.
  put_u32(dir + 4, size + 12);
  put_u32(section + 8, std::max(u32(section + 8), size + 12));  // VirtualSize
  relocated_.push_back(rva);
}

// Walks the three levels of the resource tree: type, id, language. Returns the file offsets of the
// id's directory entry and of the bitmap's data.
std::pair<std::uint32_t, std::uint32_t> module_bytes::resource_entry(std::uint16_t id) const {
  std::uint32_t root = file_offset(u32(directory(PE_DIR_RESOURCE)));
  auto find = [&](std::uint32_t dir, std::uint16_t wanted) -> std::uint32_t {
    std::uint16_t named, numbered;
    std::memcpy(&named, &bytes[dir + 12], 2);
    std::memcpy(&numbered, &bytes[dir + 14], 2);
    // Entries start after a 16-byte directory header and take 8 bytes each. Those with the high
    // bit set are named by a string and cannot match a number.
    for (std::uint32_t i = 0, e = dir + 16; i < std::uint32_t(named + numbered); ++i, e += 8)
      if (!(u32(e) & 0x80000000) && (u32(e) & 0xFFFF) == wanted) return e;
    throw std::runtime_error(file + ": no resource " + std::to_string(wanted));
  };
  auto subdirectory = [&](std::uint32_t entry) { return root + (u32(entry + 4) & 0x7FFFFFFF); };
  std::uint32_t types = find(root, PE_RT_BITMAP);
  std::uint32_t name = find(subdirectory(types), id);
  std::uint32_t languages = subdirectory(name);
  // Offsets inside the tree count from its root, but the data entry it leads to holds an RVA,
  // which is why the return line converts that with file_offset.
  std::uint32_t data_entry = root + u32(languages + 16 + 4);  // the first language
  return {name, file_offset(u32(data_entry))};
}

// Loads the module into this process and follows its own pointers from the two exports, turning
// each into a file offset. Install and kill really run, against a recorder in place of the host.
void module_bytes::find_records() {
  HMODULE h = LoadLibraryA(file.c_str());
  if (!h) throw std::runtime_error(file + ": cannot be loaded");
  struct unload {
    HMODULE h;
    ~unload() { FreeLibrary(h); }
  } unloading{h};
  auto base = reinterpret_cast<const BYTE*>(h);
  // Subtracting the load base gives an RVA, so the result does not depend on where the module was
  // loaded.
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
  // The recorder ended with the block above, so the module gets its earlier table back before
  // anything else can use it.
  imports->panels.table = saved;
  background->image = nullptr;  // the recorder's image record is gone
  if (!list) throw std::runtime_error(file + ": install names no mouse rectangle list");
  at.mouse_list = offset(list);
  for (const MOUSERECT* r = list;; ++r) {
    // Counted before the test, so the end record is included: two rectangles and the terminator
    // give 3.
    ++at.mouse_count;
    if (r->rect_type == MOUSE_RECT_EOL) break;
  }
}

std::string output_path(const std::string& name) {
  std::filesystem::create_directories("../test-output");
  return "../test-output/" + name;
}

// Parsing loads the module, so results are cached by path and reused while the file's bytes are
// the same. The caller gets a copy, and damage done to it never reaches the cache.
module_bytes original(const std::string& module_file) {
  static std::map<std::string, module_bytes> found;
  std::ifstream in(module_file, std::ios::binary);
  std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  auto at = found.find(module_file);
  if (at == found.end() || at->second.bytes != bytes) at = found.insert_or_assign(module_file, module_bytes(module_file)).first;
  return at->second;
}

std::string damaged_copy(const std::string& module_file, const std::string& defect,
                         const std::function<void(module_bytes&)>& damage) {
  module_bytes m = original(module_file);
  damage(m);
  std::string name = output_path(defect + "-" + m.module + ".gau");
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(m.bytes.data()), std::streamsize(m.bytes.size()));
  if (!out) throw std::runtime_error(name + ": cannot be written");
  return name;
}

// The copy keeps the module's own file name inside a folder named for the defect, so it can still
// be found by module name; damaged_copy puts the defect in the file name instead.
std::string damaged_copy_in(const std::string& directory, const defect& d) {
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
