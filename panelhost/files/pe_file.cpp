// Module file reader. Every read goes through a bounds check that names the structure being
// read, so a damaged file ends in one pe_error instead of a read past the buffer. Structures that
// can point at each other (resource directories, import lookup tables) are walked with a visited
// set or a size budget, so a cyclic or self-sharing file cannot loop or explode.
#include "files/pe_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "files/bitmap_file.h"
#include "util/errors.h"
#include "util/file_io.h"
#include "util/text.h"

namespace {

using bytes = std::vector<std::uint8_t>;

using panelhost::hex;

[[noreturn]] void fail(const std::string& what) { throw pe_error(what); }

// A name from the file as a message quotes it: control characters escaped, cut short, so that
// the message stays one line.
std::string shown(const std::string& name) { return panelhost::printable(name, 64); }

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
std::uint64_t align4(std::uint64_t v) { return (v + 3) & ~std::uint64_t{3}; }

// Little-endian reads over a buffer; every one checked against its end.
struct view {
  const bytes& data;

  bool fits(std::uint64_t offset, std::uint64_t length) const {
    // The length is compared with what is left after the offset, never added to it, so a huge
    // offset or length from the file cannot wrap round and pass. Zero bytes exactly at the end do
    // fit.
    return offset <= data.size() && length <= data.size() - offset;
  }
  void need(std::uint64_t offset, std::uint64_t length, const std::string& what) const {
    if (!fits(offset, length))
      fail(what + ": " + std::to_string(length) + " bytes at offset " + hex(offset) +
           " beyond the end (" + std::to_string(data.size()) + " bytes)");
  }
  std::uint16_t u16(std::uint64_t at, const std::string& what) const {
    need(at, 2, what);
    return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
  }
  std::uint32_t u32(std::uint64_t at, const std::string& what) const {
    need(at, 4, what);
    // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more moved
    // up 24 bits does not fit a signed int.
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | std::uint32_t{data[at + 3]} << 24;
  }
  std::uint64_t u64(std::uint64_t at, const std::string& what) const {
    return u32(at, what) | std::uint64_t{u32(at + 4, what)} << 32;
  }
};

// UTF-16LE code units at `p` to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8(const std::uint8_t* p, std::size_t units) {
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = p[2 * i] | p[2 * i + 1] << 8;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      std::uint32_t low = p[2 * i + 2] | p[2 * i + 3] << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        // Each half of the pair carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. The extra step of i skips the low half, which would otherwise be
        // decoded again as unpaired.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A joined pair is now at least 0x10000, so only a lone half is still in this range. The unit
    // after a lone high half was not consumed and is decoded in its own turn.
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

constexpr std::size_t MAX_NAME = 4096;  // longest import/export/section name accepted

// Walks one file's bytes and fills the caller's pe_file as it goes. It holds both by reference, so
// they must outlive it, and an error thrown midway leaves the pe_file partly filled.
class parser {
 public:
  parser(const bytes& data, pe_file& pe) : file{data}, pe{pe} {}

  void run() {
    // The order matters: headers() finds the section table and the data directories, and
    // section_table() fills the sections through which offset_of resolves each later RVA. A
    // directory with a zero address or size is skipped, and its part of the result stays empty.
    headers();
    section_table();
    if (pe.directories[PE_DIR_EXPORT].present()) exports();
    if (pe.directories[PE_DIR_IMPORT].present()) imports();
    if (pe.directories[PE_DIR_BASERELOC].present()) relocations();
    if (pe.directories[PE_DIR_RESOURCE].present()) resource_directory(0, 0, {}, {});
  }

 private:
  view file;
  pe_file& pe;
  // Kept from the file header because section_name needs both to find the string table that holds
  // long section names.
  std::uint64_t symbol_table = 0, symbol_count = 0;
  std::uint64_t table_at = 0, table_count = 0;  // the section table
  std::set<std::uint32_t> seen_directories;
  // Running total of the resource sizes met so far; resource_data holds it to the size of the
  // file.
  std::uint64_t resource_bytes = 0;

  void headers() {
    if (file.data.size() < 64)
      fail("not a module: " + std::to_string(file.data.size()) + " bytes, too short for a DOS header");
    if (file.u16(0, "DOS header") != 0x5A4D) fail("not a module: no MZ signature");
    std::uint64_t nt = file.u32(0x3C, "DOS header");
    // 24 bytes are the 4-byte signature and the 20-byte file header, so the field reads up to the
    // optional header lie inside the file.
    file.need(nt, 24, "PE header");
    if (file.u32(nt, "PE header") != 0x4550) fail("not a module: no PE signature at " + hex(nt));
    std::uint64_t coff = nt + 4;
    const std::string h = "file header";
    pe.machine = file.u16(coff, h);
    std::uint16_t section_count = file.u16(coff + 2, h);
    pe.timestamp = file.u32(coff + 4, h);
    symbol_table = file.u32(coff + 8, h);
    symbol_count = file.u32(coff + 12, h);
    std::uint16_t optional_size = file.u16(coff + 16, h);
    pe.characteristics = file.u16(coff + 18, h);

    std::uint64_t opt = coff + 20;
    const std::string o = "optional header";
    // With the stated size proved to lie in the file and to cover the fixed part, the linker
    // version below can index the bytes directly.
    file.need(opt, optional_size, o);
    if (optional_size < 2) fail("optional header: missing");
    std::uint16_t magic = file.u16(opt, o);
    if (magic != 0x10B && magic != 0x20B) fail("optional header: unknown magic " + hex(magic));
    pe.pe32_plus = magic == 0x20B;
    // Where the data directories begin, after the fixed fields. The 64-bit form drops one 4-byte
    // field and widens five others by 4 bytes each, hence 16 bytes more.
    std::uint64_t directories_at = pe.pe32_plus ? 112 : 96;
    if (optional_size < directories_at)
      fail("optional header: " + std::to_string(optional_size) + " bytes, too short");
    pe.linker_version = {file.data[opt + 2], file.data[opt + 3]};
    pe.entry_point = file.u32(opt + 16, o);
    // The 64-bit form stores an 8-byte base at 24; the 32-bit form has another field there and its
    // 4-byte base at 28.
    pe.image_base = pe.pe32_plus ? file.u64(opt + 24, o) : file.u32(opt + 28, o);
    pe.os_version = {file.u16(opt + 40, o), file.u16(opt + 42, o)};
    pe.image_version = {file.u16(opt + 44, o), file.u16(opt + 46, o)};
    pe.subsystem_version = {file.u16(opt + 48, o), file.u16(opt + 50, o)};
    pe.size_of_image = file.u32(opt + 56, o);
    pe.size_of_headers = file.u32(opt + 60, o);
    pe.subsystem = file.u16(opt + 68, o);
    pe.dll_characteristics = file.u16(opt + 70, o);
    // The directory count is the last word of the fixed part, at 92 or 108 depending on the form.
    std::uint32_t count = file.u32(opt + directories_at - 4, o);
    if (count > 16) count = 16;  // the loader looks at no more
    // A 32-bit header with all 16 directories needs 96 + 8 * 16 = 224 bytes. Directories beyond
    // the count keep their zeros and so read as not present.
    if (directories_at + 8 * std::uint64_t{count} > optional_size)
      fail("optional header: " + std::to_string(count) + " data directories do not fit in " +
           std::to_string(optional_size) + " bytes");
    for (std::uint32_t i = 0; i < count; ++i)
      pe.directories[i] = {file.u32(opt + directories_at + 8 * i, o),
                           file.u32(opt + directories_at + 8 * i + 4, o)};

    // The section table follows the optional header's stated size, not its last directory, so any
    // extra bytes between the two are stepped over.
    table_at = opt + optional_size;
    table_count = section_count;
  }

  void section_table() {
    file.need(table_at, 40 * table_count, "section table");
    for (std::uint64_t i = 0; i < table_count; ++i) {
      std::uint64_t at = table_at + 40 * i;
      pe_section s;
      s.name = section_name(at);
      const std::string what = "section " + shown(s.name);
      s.virtual_size = file.u32(at + 8, what);
      s.rva = file.u32(at + 12, what);
      s.raw_size = file.u32(at + 16, what);
      s.raw_offset = file.u32(at + 20, what);
      s.characteristics = file.u32(at + 36, what);
      // offset_of hands out offsets into this range without testing them against the file again,
      // so the whole range is proved here. A section without file data may hold any offset, which
      // is then not used.
      if (s.raw_size != 0) file.need(s.raw_offset, s.raw_size, what + " file data");
      pe.sections.push_back(s);
    }
  }

  // Eight bytes, NUL-padded; "/n" names the n-th byte of the symbol string table.
  std::string section_name(std::uint64_t at) {
    std::string name;
    // Indexes the bytes unchecked, because section_table has already proved that the whole table
    // lies in the file. A name that fills all eight bytes has no NUL.
    for (int i = 0; i < 8 && file.data[at + i]; ++i) name += static_cast<char>(file.data[at + i]);
    if (name.size() < 2 || name[0] != '/' || symbol_table == 0) return name;
    std::uint64_t offset = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      // A slash followed by anything but digits is an ordinary name and is returned as stored.
      // With at most seven digits the offset cannot overflow.
      if (name[i] < '0' || name[i] > '9') return name;
      offset = offset * 10 + (name[i] - '0');
    }
    // The string table comes straight after the symbols, 18 bytes each. With the symbols at 0x400
    // and ten of them it begins at 0x4B4, so "/4" names the string at 0x4B8.
    std::uint64_t strings = symbol_table + 18 * symbol_count;
    return c_string(strings + offset, file.data.size(), "section name " + name);
  }

  // NUL-terminated string at a file offset, before `end`.
  std::string c_string(std::uint64_t at, std::uint64_t end, const std::string& what) {
    std::string s;
    // The caller's end must not pass the end of the file, since the bytes are indexed unchecked. A
    // start at or beyond end fails at once; 4096 characters and their NUL are accepted, one
    // character more is not.
    for (std::uint64_t i = at; i < end && s.size() <= MAX_NAME; ++i) {
      if (file.data[i] == 0) return s;
      s += static_cast<char>(file.data[i]);
    }
    fail(what + ": string at offset " + hex(at) + " not terminated within its section and " +
         std::to_string(MAX_NAME) + " bytes");
  }

  // File data of an RVA: the headers or one section's file data, which must hold all `length`
  // bytes. Sets `end` to where that section's file data stops.
  std::uint64_t offset_of(std::uint64_t rva, std::uint64_t length, const std::string& what,
                          std::uint64_t* end = nullptr) {
    for (const pe_section& s : pe.sections) {
      // Only bytes that are both in the file and in memory count: past the virtual size lies file
      // padding, past the raw size lies zero fill. With RVA 0x1000, virtual size 0x234, raw size
      // 0x400 and raw offset 0x600, RVA 0x1010 gives 0x610 and end becomes 0x834.
      std::uint64_t size = s.virtual_size ? std::min(s.virtual_size, s.raw_size) : s.raw_size;
      if (rva >= s.rva && rva - s.rva < size) {
        // The start is in this section but the run leaves it. Neighbours in memory need not be
        // neighbours in the file, so the run is not carried on into the next section.
        if (length > size - (rva - s.rva)) break;
        if (end) *end = s.raw_offset + size;
        return s.raw_offset + (rva - s.rva);
      }
    }
    // The headers are mapped at the very offset they have in the file, so here the RVA is the
    // offset. The stated header size may exceed the file, hence the check against both.
    if (rva < pe.size_of_headers && length <= pe.size_of_headers - rva && file.fits(rva, length)) {
      if (end) *end = std::min<std::uint64_t>(pe.size_of_headers, file.data.size());
      return rva;
    }
    fail(what + ": " + std::to_string(length) + " bytes at RVA " + hex(rva) +
         " outside the file data of the sections");
  }

  std::string string_at(std::uint64_t rva, const std::string& what) {
    std::uint64_t end = 0;
    // Asks for one byte only, as the length is not yet known; end then keeps the search for the
    // NUL within the same section's file data.
    std::uint64_t at = offset_of(rva, 1, what, &end);
    return c_string(at, end, what);
  }

  void exports() {
    const pe_directory dir = pe.directories[PE_DIR_EXPORT];
    const std::string e = "export directory";
    std::uint64_t at = offset_of(dir.rva, 40, e);
    std::uint32_t ordinal_base = file.u32(at + 16, e);
    std::uint64_t function_count = file.u32(at + 20, e);
    std::uint64_t name_count = file.u32(at + 24, e);
    pe.export_name = string_at(file.u32(at + 12, e), e + ": DLL name");
    // The counts are held in 64 bits so that multiplying them cannot wrap. Since the whole table
    // must lie in file data, this also limits function_count before the vector below is sized by
    // it.
    std::uint64_t functions = offset_of(file.u32(at + 28, e), 4 * function_count, e + ": address table");
    std::uint64_t names = 0, ordinals = 0;
    // A module that exports by ordinal alone may leave the name tables' addresses zero, so they
    // are resolved only when there are names.
    if (name_count) {
      names = offset_of(file.u32(at + 32, e), 4 * name_count, e + ": name table");
      ordinals = offset_of(file.u32(at + 36, e), 2 * name_count, e + ": ordinal table");
    }

    std::vector<bool> named(function_count);
    auto entry = [&](std::uint64_t index, std::string name) {
      pe_export x;
      x.name = std::move(name);
      // Table indexes count from zero and the ordinal adds the base: index 2 with base 5 is
      // ordinal 7.
      x.ordinal = static_cast<std::uint32_t>(ordinal_base + index);
      x.rva = file.u32(functions + 4 * index, e);
      // An address inside the export directory itself is no code or data but the text of a
      // forwarder, so the directory's size decides how the entry is read.
      x.forwarder = x.rva >= dir.rva && x.rva - dir.rva < dir.size;
      if (x.forwarder) x.forward_to = string_at(x.rva, e + ": forwarder of " + shown(x.name));
      pe.exports.push_back(std::move(x));
    };
    // Named exports come first, in the order of the name table. Several names may share one
    // address index; each then gives an entry of its own.
    for (std::uint64_t i = 0; i < name_count; ++i) {
      std::string name = string_at(file.u32(names + 4 * i, e), e + ": name " + std::to_string(i));
      std::uint16_t index = file.u16(ordinals + 2 * i, e);
      if (index >= function_count)
        fail(e + ": " + shown(name) + " has address index " + std::to_string(index) + " beyond the " +
             std::to_string(function_count) + " addresses");
      named[index] = true;
      entry(index, std::move(name));
    }
    // What no name claimed is exported by ordinal only. A zero address is a gap in the ordinal
    // range and gives no entry.
    for (std::uint64_t i = 0; i < function_count; ++i)
      if (!named[i] && file.u32(functions + 4 * i, e) != 0) entry(i, {});
  }

  void imports() {
    const std::string d = "import directory";
    const std::uint64_t width = pe.pe32_plus ? 8 : 4;
    // Shared by the lookup tables of all DLLs, so that many descriptors pointing at one table
    // cannot multiply the result. A 4000-byte 32-bit file may give 1000 entries in total.
    std::uint64_t budget = file.data.size() / width;  // lookup entries a file can really hold
    // The list ends at an empty descriptor, not at the directory's size. Without one the walk runs
    // on until offset_of finds no file data and fails.
    for (std::uint64_t rva = pe.directories[PE_DIR_IMPORT].rva;; rva += 20) {
      std::uint64_t at = offset_of(rva, 20, d + " (no empty entry ending it)");
      std::uint32_t lookup = file.u32(at, d), name = file.u32(at + 12, d), thunks = file.u32(at + 16, d);
      if (lookup == 0 && name == 0 && thunks == 0) break;
      pe_import_dll dll;
      dll.dll = string_at(name, d + ": DLL name");
      const std::string what = d + ": " + shown(dll.dll);
      // Some linkers leave out the lookup table; the address table then serves, as in the file it
      // holds the same entries until a loader overwrites them.
      for (std::uint64_t t = lookup ? lookup : thunks;; t += width) {
        std::uint64_t entry_at = offset_of(t, width, what + " lookup table");
        std::uint64_t value = width == 8 ? file.u64(entry_at, what) : file.u32(entry_at, what);
        if (value == 0) break;
        if (budget-- == 0) fail(what + ": lookup tables longer than the file");
        pe_import f;
        // The top bit, 31 or 63 by width, marks an import by ordinal, with the number in the low
        // 16 bits: 0x80000011 is ordinal 17. Otherwise the value is the RVA of a two-byte hint
        // followed by the name.
        if (value >> (8 * width - 1)) {
          f.ordinal = static_cast<std::uint16_t>(value);
        } else {
          std::uint64_t hint_rva = value & 0x7FFFFFFF;
          f.hint = file.u16(offset_of(hint_rva, 2, what + " hint"), what);
          f.name = string_at(hint_rva + 2, what + " function name");
        }
        dll.functions.push_back(std::move(f));
      }
      pe.imports.push_back(std::move(dll));
    }
  }

  void relocations() {
    const pe_directory dir = pe.directories[PE_DIR_BASERELOC];
    const std::string r = "base relocations";
    std::uint64_t at = offset_of(dir.rva, dir.size, r);
    for (std::uint64_t pos = 0; dir.size - pos >= 8;) {
      std::uint32_t page = file.u32(at + pos, r), size = file.u32(at + pos + 4, r);
      // A block counts its own 8-byte header, so a smaller size would stall the walk. The upper
      // limit keeps pos from passing dir.size, on which the subtraction in the loop condition
      // relies.
      if (size < 8 || size > dir.size - pos)
        fail(r + ": block for page " + hex(page) + " has size " + std::to_string(size) +
             ", outside 8.." + std::to_string(dir.size - pos));
      ++pe.relocations.blocks;
      // Entries are two bytes each, the type in the top four bits and the place within the page in
      // the rest: 0x3A10 is type 3. A block of size 12 holds two entries.
      for (std::uint64_t i = 8; i + 2 <= size; i += 2) {
        unsigned type = file.u16(at + pos + i, r) >> 12;
        if (type == 0) continue;  // padding to a 32-bit boundary
        ++pe.relocations.entries;
        if (type == 3) ++pe.relocations.highlow;
      }
      pos += size;
    }
  }

  // One level of the resource tree: 0 types, 1 names, 2 languages. Offsets are from the start
  // of the resource directory.
  void resource_directory(std::uint32_t offset, int level, pe_resource_id type, pe_resource_id name) {
    const std::uint64_t base = pe.directories[PE_DIR_RESOURCE].rva;
    const std::string r = "resource directory";
    // Offsets stay in the set after a directory is finished, so one that two parents share is
    // refused just like a cycle. The total work is thus bounded by the distinct directories in the
    // file.
    if (!seen_directories.insert(offset).second)
      fail(r + ": directory at offset " + hex(offset) + " reached twice (cyclic or shared)");
    std::uint64_t at = offset_of(base + offset, 16, r);
    // Entries with names and entries with ids have separate counts but form one continuous array,
    // read here in a single pass.
    std::uint64_t count = std::uint64_t{file.u16(at + 12, r)} + file.u16(at + 14, r);
    std::uint64_t entries = offset_of(base + offset + 16, 8 * count, r + " entries");
    for (std::uint64_t i = 0; i < count; ++i) {
      std::uint32_t id_field = file.u32(entries + 8 * i, r), target = file.u32(entries + 8 * i + 4, r);
      pe_resource_id id;
      if (id_field & 0x80000000) {
        // A counted UTF-16 string, not NUL-terminated.
        std::uint64_t name_rva = base + (id_field & 0x7FFFFFFF);
        std::uint64_t units = file.u16(offset_of(name_rva, 2, r + ": name"), r);
        // The length word is read first, then the range is resolved again with the text included,
        // so the whole string is proved to lie in one section before utf8 reads it unchecked.
        std::uint64_t text = offset_of(name_rva, 2 + 2 * units, r + ": name") + 2;
        id = {true, 0, utf8(&file.data[text], units)};
      } else {
        if (id_field > 0xFFFF) fail(r + ": id " + hex(id_field) + " wider than 16 bits");
        id = {false, static_cast<std::uint16_t>(id_field), {}};
      }
      bool subdirectory = target & 0x80000000;
      // The top bit of the target marks a directory. Requiring it at levels 0 and 1 and refusing
      // it at level 2 also keeps the recursion to three levels.
      if (subdirectory != (level < 2))
        fail(r + ": entry " + std::to_string(i) + " at level " + std::to_string(level) + " is " +
             (subdirectory ? "a directory where data belongs" : "data where a directory belongs"));
      if (level == 0) {
        resource_directory(target & 0x7FFFFFFF, 1, id, {});
      } else if (level == 1) {
        resource_directory(target & 0x7FFFFFFF, 2, type, id);
      } else {
        if (id.named) fail(r + ": language given by name");
        resource_data(target, type, name, id.id);
      }
    }
  }

  void resource_data(std::uint32_t offset, const pe_resource_id& type, const pe_resource_id& name,
                     std::uint16_t language) {
    const std::string r = "resource data";
    std::uint64_t at = offset_of(pe.directories[PE_DIR_RESOURCE].rva + offset, 16, r + " entry");
    // The entry itself is found by an offset from the resource directory, but the address stored
    // in it is an RVA of the module, so the base must not be added again.
    std::uint32_t rva = file.u32(at, r), size = file.u32(at + 4, r);
    resource_bytes += size;
    // Tested before the copy is made. Entries may all point at the same bytes, and each copy
    // counts, so the memory taken stays within the size of the file.
    if (resource_bytes > file.data.size()) fail(r + ": more in total than the file holds");
    std::uint64_t data = offset_of(rva, size, r);
    pe_resource res{type, name, language, file.u32(at + 8, r), {}};
    res.data.assign(file.data.begin() + data, file.data.begin() + data + size);
    pe.resources.push_back(std::move(res));
  }
};

// One block of a version resource: length, value length, type (1 text), key, value, children.
struct version_block {
  // Positions here are byte offsets from the start of the whole resource, not from the block; the
  // 32-bit alignment is worked out on them as they stand.
  std::uint64_t begin = 0, end = 0;
  std::string key;
  std::uint64_t value = 0, value_end = 0;
  bool text = false;
  std::uint64_t children = 0;
};

version_block block_at(const view& v, std::uint64_t at, std::uint64_t parent_end) {
  const std::string w = "version resource";
  version_block b;
  b.begin = at;
  std::uint16_t length = v.u16(at, w), value_length = v.u16(at + 2, w);
  b.text = v.u16(at + 4, w) == 1;
  // The three words just read take 6 bytes, so a shorter length is impossible, and a child may not
  // reach past its parent. As the root's limit is the data's size, offsets below b.end can then be
  // indexed directly.
  if (length < 6 || length > parent_end - at)
    fail(w + ": block at byte " + std::to_string(at) + " has length " + std::to_string(length) +
         ", outside its parent");
  b.end = at + length;
  std::uint64_t key = at + 6, i = key;
  while (i + 2 <= b.end && (v.data[i] | v.data[i + 1])) i += 2;
  if (i + 2 > b.end) fail(w + ": key of block at byte " + std::to_string(at) + " not terminated");
  b.key = utf8(&v.data[key], (i - key) / 2);
  // The value starts on a 32-bit boundary, but a block without one may end before it: a one-letter
  // key's NUL ends at byte 10, which aligns to 12, and in a block of length 10 the value is held
  // at 10.
  b.value = std::min(align4(i + 2), b.end);
  // A text length counts 16-bit units, so 10 stands for 20 bytes; a binary length is already in
  // bytes.
  std::uint64_t value_bytes = b.text ? 2 * std::uint64_t{value_length} : value_length;
  // Text lengths are not always counted in characters: a text value ends at its block's end.
  if (value_bytes > b.end - b.value) {
    if (!b.text) fail(w + ": value of \"" + shown(b.key) + "\" longer than its block");
    value_bytes = b.end - b.value;
  }
  b.value_end = b.value + value_bytes;
  // May lie past b.end when nothing follows the value; for_children then finds no room for a
  // header and makes no call.
  b.children = align4(b.value_end);
  return b;
}

// Calls `each` with every child block of `parent`; zero padding after the last child ends it.
template <class F>
void for_children(const view& v, const version_block& parent, F each) {
  for (std::uint64_t at = parent.children; at + 6 <= parent.end;) {
    if (v.u16(at, "version resource") == 0) break;
    version_block child = block_at(v, at, parent.end);
    each(child);
    // Each child is at least 6 bytes long, so the walk always moves on. The next one starts on a
    // 32-bit boundary: after an end at 42 it is read at 44.
    at = align4(child.end);
  }
}

std::string text_value(const view& v, const version_block& b) {
  // Stops at the first NUL or at the value's end, whichever comes first, so a value stretched to
  // its block's end does not bring in what follows the NUL.
  std::uint64_t i = b.value;
  while (i + 2 <= b.value_end && (v.data[i] | v.data[i + 1])) i += 2;
  return utf8(&v.data[b.value], (i - b.value) / 2);
}

}  // namespace

bool pe_section::contains(std::uint32_t at) const {
  // Measures memory, not the file: an RVA in the zero fill past the raw data is contained here,
  // though offset_of refuses it. Subtracting after the comparison avoids a sum that could wrap.
  return at >= rva && at - rva < (virtual_size ? virtual_size : raw_size);
}

const pe_section* pe_file::section_at(std::uint32_t rva) const {
  for (const pe_section& s : sections)
    if (s.contains(rva)) return &s;
  return nullptr;
}

const pe_resource* pe_file::resource(std::uint16_t type, std::uint16_t id) const {
  for (const pe_resource& r : resources)
    if (r.type.is(type) && r.name.is(id)) return &r;
  return nullptr;
}

pe_version_info pe_file::version() const {
  const pe_resource* r = resource(PE_RT_VERSION, 1);
  if (!r) fail("no version resource (type 16, id 1)");
  return pe_version_info::parse(r->data);
}

pe_bitmap pe_file::bitmap(std::uint16_t id) const {
  const pe_resource* r = resource(PE_RT_BITMAP, id);
  if (!r) fail("no bitmap resource " + hex(id));
  try {
    return pe_bitmap::parse(r->data);
  } catch (const pe_error& e) {
    // Raised again as the same type with the resource's id in front, since the decoder sees only
    // the bytes and cannot say which bitmap they were.
    fail("bitmap " + hex(id) + ": " + e.what());
  }
}

pe_file pe_file::parse(const std::vector<std::uint8_t>& bytes) {
  pe_file pe;
  parser{bytes, pe}.run();
  // Names and resource data were copied out of the buffer, so the result does not depend on the
  // caller keeping the bytes.
  return pe;
}

pe_file pe_file::read(const std::string& path) {
  bytes data;
  try {
    std::string read = panelhost::read_file(path);
    data.assign(read.begin(), read.end());
  } catch (const panelhost::host_error& e) {
    // Turns the reader's error into pe_error, so a caller has one type to catch whether the file
    // cannot be read or is damaged.
    fail(e.what());
  }
  try {
    return parse(data);
  } catch (const pe_error& e) {
    fail(path + ": " + e.what());
  }
}

pe_version_info pe_version_info::parse(const std::vector<std::uint8_t>& data) {
  const view v{data};
  const std::string w = "version resource";
  version_block root = block_at(v, 0, data.size());
  if (root.key != "VS_VERSION_INFO") fail(w + ": root key is \"" + shown(root.key) + "\"");
  pe_version_info info;
  // The fixed information takes 52 bytes. A root value shorter than that is not an error: the
  // numbers stay zero and the strings are still read.
  if (root.value_end - root.value >= 52) {
    std::uint64_t f = root.value;
    if (v.u32(f, w) != 0xFEEF04BD) fail(w + ": fixed file information without its signature");
    auto split = [&](std::uint64_t at, std::uint16_t* out) {
      std::uint32_t ms = v.u32(at, w), ls = v.u32(at + 4, w);
      // Each version is two 32-bit words, the high half of each first: 0x00010002 and 0x00030004
      // give 1, 2, 3, 4.
      out[0] = ms >> 16, out[1] = ms & 0xFFFF, out[2] = ls >> 16, out[3] = ls & 0xFFFF;
    };
    split(f + 8, info.file_version);
    split(f + 16, info.product_version);
    info.file_flags = v.u32(f + 28, w);
    info.file_os = v.u32(f + 32, w);
    info.file_type = v.u32(f + 36, w);
    info.file_subtype = v.u32(f + 40, w);
  }
  for_children(v, root, [&](const version_block& group) {
    if (group.key == "StringFileInfo") {
      for_children(v, group, [&](const version_block& table) {
        // Tables with the same key share one map, and a key repeated within it keeps its last
        // value.
        auto& strings = info.strings[table.key];
        for_children(v, table, [&](const version_block& s) { strings[s.key] = text_value(v, s); });
      });
    } else if (group.key == "VarFileInfo") {
      for_children(v, group, [&](const version_block& var) {
        // Other variables are passed over. The value is a run of 4-byte pairs, and a remainder
        // shorter than four bytes is ignored.
        if (var.key != "Translation") return;
        for (std::uint64_t at = var.value; at + 4 <= var.value_end; at += 4)
          info.translations.emplace_back(v.u16(at, w), v.u16(at + 2, w));
      });
    }
  });
  return info;
}
