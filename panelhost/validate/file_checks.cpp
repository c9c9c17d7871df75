// Checks of the module file as it lies on disk, read by the module file reader.
#include "validate/checks.h"

#include <windows.h>

#include <algorithm>
#include <set>

#include "util/text.h"

namespace panelhost::validation {

// The system folder: Windows' own DLLs, and the C runtime every Windows has (msvcrt.dll), are
// there on every machine the simulator runs on.
std::string system_folder() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  return n && n < MAX_PATH ? narrow(dir) : "";
}

std::string import_refusal(const std::string& dll) {
  // A compiler's runtime DLLs: a program ships them beside itself, a gauge module cannot, and a
  // user's machine has none of them, in the system folder or elsewhere.
  for (const char* runtime : {"libgcc_s", "libstdc++", "libwinpthread"})
    if (lower(dll).rfind(runtime, 0) == 0)
      return "a compiler's runtime DLL: a user's machine lacks it (link the runtime into the module, or do without)";
  static const std::string folder = system_folder();
  const bool plain_name = dll.find_first_of("\\/:") == std::string::npos && !dll.empty();
  if (plain_name && !folder.empty() && GetFileAttributesW(widen(folder + "\\" + dll).c_str()) != INVALID_FILE_ATTRIBUTES)
    return "";
  return "not in the system folder (" + folder + "): a user's machine may not have it";
}

// The file is stored in the context before it is judged. A 64-bit DLL fails here, yet the checks
// that need only the file read still run on it; if the read itself throws, c.pe stays empty and
// they are skipped.
std::string file_check(context& c) {
  c.pe = pe_file::read(c.path);
  if (!c.pe->is_i386()) throw failure("not a 32-bit i386 module (machine " + hex(c.pe->machine) + ")");
  if (!c.pe->is_dll()) throw failure("not a DLL: the file's characteristics lack the DLL flag");
  return "32-bit DLL, " + std::to_string(c.pe->sections.size()) + " sections";
}

std::string exports_check(context& c) {
  const pe_file& pe = *c.pe;
  std::vector<std::string> names;
  for (const pe_export& e : pe.exports) names.push_back(e.name.empty() ? by_ordinal(e.ordinal) : e.name);
  // Sorting makes the file's export order irrelevant, while the exact comparison still refuses a
  // missing, extra or repeated name. An export without a name appears as "#12" and so fails too.
  std::sort(names.begin(), names.end());
  if (names != std::vector<std::string>{"ImportTable", "Linkage"})
    throw failure("exports " + (names.empty() ? std::string("nothing") : join(names)) +
                  "; a gauge module exports exactly Linkage and ImportTable");
  std::set<std::string> sections;
  for (const pe_export& e : pe.exports) {
    // Tested before the section lookup, because a forwarder's address leads to the text naming its
    // target and not to a record.
    if (e.forwarder)
      throw failure(e.name + " is forwarded to " + e.forward_to + "; it must be the module's own data");
    const pe_section* s = pe.section_at(e.rva);
    if (!s) throw failure(e.name + " at " + hex(e.rva) + " lies in no section");
    if (s->executable() || s->code())
      throw failure(e.name + " lies in code (" + s->name + "); it is a data record");
    if (!s->writable())
      throw failure(e.name + " lies in read-only " + s->name + "; the panel system writes into it");
    // Only two names can get this far, so whatever is not Linkage is ImportTable.
    std::uint32_t size = e.name == "Linkage" ? sizeof(LINKAGE) : sizeof(IMPORT_TABLE);
    // The whole record must fit, not just its first byte: at offset 0xFF0 in a section of 0x1000
    // bytes, a record of 0x20 bytes ends at 0x1010 and fails. The larger size counts, since a
    // zero-filled tail makes the virtual size exceed the raw one and file alignment can do the
    // reverse.
    if (e.rva - s->rva + size > std::max(s->virtual_size, s->raw_size))
      throw failure(e.name + " runs past the end of " + s->name);
    // A set, so a section that holds both records is named once.
    sections.insert(s->name);
  }
  return "Linkage and ImportTable, data in writable " + join({sections.begin(), sections.end()});
}

std::string imports_check(context& c) {
  std::vector<std::string> found, refused;
  for (const pe_import_dll& d : c.pe->imports) {
    std::vector<std::string> functions;
    for (const pe_import& f : d.functions)
      functions.push_back(f.name.empty() ? by_ordinal(f.ordinal) : f.name);
    found.push_back(d.dll + " (" + join(functions) + ")");
    if (std::string why = import_refusal(d.dll); !why.empty()) refused.push_back("imports from " + d.dll + ", " + why);
  }
  if (!refused.empty()) throw failure(join(refused, "; "));
  return found.empty() ? "none" : join(found, "; ") + ", all in the system folder";
}

std::string relocations_check(context& c) {
  const pe_file& pe = *c.pe;
  const std::string why = "; several modules share one process, so each must load at any address";
  // The flag and the table are tested separately: a file can lack the stripped flag and still have
  // no relocation directory, or one without entries.
  if (pe.characteristics & PE_FILE_RELOCS_STRIPPED) throw failure("relocations stripped" + why);
  if (!pe.directories[PE_DIR_BASERELOC].present() || pe.relocations.entries == 0)
    throw failure("no base relocations" + why);
  return std::to_string(pe.relocations.entries) + " fixups in " + std::to_string(pe.relocations.blocks) +
         " blocks";
}

// A version resource, and a ProductName in one of its string blocks.
std::string version_check(context& c) {
  pe_version_info v = c.pe->version();
  std::vector<std::string> products;
  for (const auto& [block, strings] : v.strings)
    if (strings.count("ProductName")) products.push_back(block);
  if (products.empty()) throw failure("version resource has no ProductName");
  const std::uint16_t* f = v.file_version;
  return "ProductName " + printable(v.strings.at(products.front()).at("ProductName"), 64) + " (" + join(products) +
         "), file version " + std::to_string(f[0]) + "." + std::to_string(f[1]) + "." + std::to_string(f[2]) + "." +
         std::to_string(f[3]);
}

// Every ProductName is the gauge's name, in any case; in a table of several gauges, the name of one
// of them. The panel system loads a gauge by the name in its header alone, but a host or an
// installer that names the module by its version resource meets another gauge.
std::string product_name_check(context& c) {
  pe_version_info v = c.pe->version();
  const std::vector<std::string>& table = c.g->table_names();
  std::string expected = table.size() == 1 ? "the gauge name \"" + c.g->name() + "\""
                                           : "a gauge name of its table (" + join(table) + ")";
  std::vector<std::string> products;
  for (const auto& [block, strings] : v.strings) {
    auto it = strings.find("ProductName");
    if (it == strings.end()) continue;
    if (std::none_of(table.begin(), table.end(), [&](const std::string& n) { return lower(n) == lower(it->second); }))
      throw failure("version resource block " + block + " has ProductName \"" + printable(it->second, 64) +
                    "\", expected " + expected);
    products.push_back(block);
  }
  if (products.empty()) throw not_run("not run: the version resource has no ProductName (see version)");
  return "ProductName " + printable(v.strings.at(products.front()).at("ProductName"), 64) + " is " +
         (table.size() == 1 ? "the gauge name" : "a gauge name of its table");
}

}  // namespace panelhost::validation
