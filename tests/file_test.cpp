// The built module files as Windows and the panel system see them on disk: a relocatable 32-bit
// DLL with exactly the two data exports, no runtime imports, no start-up code, 8-bit bitmaps, a
// version resource naming the gauge, and every record the gauge header reaches in writable data
// that the file initialises. Modules are read from the working directory (the build's
// gauges directory); one not built yet is skipped. The reader's own handling of damaged files and
// of bitmap row order is checked on altered copies of a built module and on small made-up DIBs.
#include <gtest/gtest.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "damaged_modules.h"
#include "files/bitmap_file.h"
#include "util/text.h"
#include "project_version.h"
#include "util/process.h"

void PrintTo(const pe_version_number& v, std::ostream* os) { *os << v.major << '.' << v.minor; }
void PrintTo(const pe_rgb& c, std::ostream* os) { *os << '(' << +c.r << ", " << +c.g << ", " << +c.b << ')'; }

namespace {

struct module_case {
  const char* name;
  std::set<std::uint16_t> bitmaps;  // every bitmap id the module holds, no more
  bool formats_text;                // the readouts import USER32 wsprintfA; the others nothing
};

const module_case modules[] = {
    {"boostdial", {0x1000, 0x2000}, false},
    {"levrack", {0x1000, 0x2000, 0x3000, 0x4000}, false},
    {"hdgread", {0x1000}, true},
    {"tachread", {0x1000}, true},
    {"lampbtn", {0x1000, 0x2000, 0x2003}, false},
    {"litesw", {0x1000, 0x2000, 0x2003}, false},
};

void PrintTo(const module_case& m, std::ostream* os) { *os << m.name; }

std::string module_path(const module_case& m) { return std::string(m.name) + ".gau"; }

class module_file : public testing::TestWithParam<module_case> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(module_path(GetParam())))
      GTEST_SKIP() << module_path(GetParam()) << " is not built yet";
    pe = pe_file::read(module_path(GetParam()));
  }
  pe_file pe;
};

TEST_P(module_file, is_a_relocatable_32bit_dll_for_windows_4) {
  EXPECT_EQ(pe.machine, PE_MACHINE_I386);
  EXPECT_FALSE(pe.pe32_plus);
  EXPECT_TRUE(pe.characteristics & PE_FILE_DLL);
  EXPECT_TRUE(pe.characteristics & PE_FILE_EXECUTABLE);
  EXPECT_TRUE(pe.characteristics & PE_FILE_32BIT_MACHINE);
  EXPECT_EQ(pe.os_version, (pe_version_number{4, 0}));
  EXPECT_EQ(pe.subsystem_version, (pe_version_number{4, 0}));
  EXPECT_EQ(pe.subsystem, PE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(pe.timestamp, 0u) << "a link timestamp makes every build differ";

  // Several modules share one process: each must be movable, and on i386 every fixup is a
  // 32-bit address.
  EXPECT_FALSE(pe.characteristics & PE_FILE_RELOCS_STRIPPED);
  EXPECT_TRUE(pe.directories[PE_DIR_BASERELOC].present());
  EXPECT_GT(pe.relocations.highlow, 0u);
  EXPECT_EQ(pe.relocations.entries, pe.relocations.highlow);

  const pe_section* entry = pe.section_at(pe.entry_point);
  ASSERT_NE(entry, nullptr) << "entry point outside every section";
  EXPECT_TRUE(entry->executable());
}

TEST_P(module_file, exports_exactly_its_two_records_as_writable_data) {
  EXPECT_EQ(pe.export_name, module_path(GetParam()));

  // The loader looks names up by binary search, so the table must be in this order.
  std::vector<std::string> names;
  for (const pe_export& e : pe.exports) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ImportTable", "Linkage"}));

  // The panel system writes into both records, so they must lie whole in initialised, writable,
  // non-executable data. Sizes: two entries of two words, eight words.
  for (const pe_export& e : pe.exports) {
    SCOPED_TRACE(e.name);
    EXPECT_FALSE(e.forwarder) << "forwarded to " << e.forward_to;
    const pe_section* s = pe.section_at(e.rva);
    ASSERT_NE(s, nullptr) << "outside every section";
    SCOPED_TRACE("section " + s->name);
    EXPECT_TRUE(s->writable());
    EXPECT_TRUE(s->initialized_data());
    EXPECT_FALSE(s->executable());
    EXPECT_FALSE(s->code());
    std::uint32_t size = e.name == "Linkage" ? 32 : 16;
    EXPECT_LE(e.rva + size, s->rva + std::min(s->virtual_size, s->raw_size))
        << "record runs past the section's file data";
  }
}

TEST_P(module_file, imports_nothing_but_wsprintfA_in_the_readouts) {
  // A user's machine has no compiler runtime DLLs: anything beyond this list would keep the
  // module from loading there.
  std::vector<std::string> imported;
  for (const pe_import_dll& dll : pe.imports)
    for (const pe_import& f : dll.functions)
      imported.push_back(panelhost::lower(dll.dll) + "!" +
                         (f.name.empty() ? "#" + std::to_string(f.ordinal) : f.name));
  std::vector<std::string> expected;
  if (GetParam().formats_text) expected = {"user32.dll!wsprintfA"};
  EXPECT_EQ(imported, expected);
}

TEST_P(module_file, has_no_start_up_code) {
  // Records are constant-initialised and nothing runs before DllMain: no thread-local data and
  // no constructor tables for a runtime to walk.
  EXPECT_FALSE(pe.directories[PE_DIR_TLS].present());
  for (const pe_section& s : pe.sections)
    for (const char* forbidden : {".CRT", ".tls", ".ctors", ".dtors", ".init_array", ".fini_array"})
      EXPECT_NE(s.name, forbidden);
}

TEST_P(module_file, holds_its_bitmaps_as_8bit_uncompressed_images) {
  std::set<std::uint16_t> ids;
  for (const pe_resource& r : pe.resources) {
    EXPECT_FALSE(r.type.named) << "resource type \"" << r.type.name << "\"";
    EXPECT_TRUE(r.type.is(PE_RT_BITMAP) || r.type.is(PE_RT_VERSION))
        << "stray resource of type " << r.type.id;
    if (!r.type.is(PE_RT_BITMAP)) continue;
    SCOPED_TRACE("bitmap " + std::to_string(r.name.id));
    EXPECT_FALSE(r.name.named) << "named \"" << r.name.name << "\"";
    EXPECT_TRUE(ids.insert(r.name.id).second) << "held twice";
    EXPECT_EQ(r.language, 0x409);
    pe_bitmap bm = pe_bitmap::parse(r.data);
    EXPECT_EQ(bm.bits_per_pixel, 8);
    EXPECT_EQ(bm.compression, 0u);
    EXPECT_EQ(bm.palette.size(), 256u);
  }
  EXPECT_EQ(ids, GetParam().bitmaps);
}

TEST_P(module_file, version_resource_names_the_gauge) {
  std::vector<const pe_resource*> versions;
  for (const pe_resource& r : pe.resources)
    if (r.type.is(PE_RT_VERSION)) versions.push_back(&r);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_TRUE(versions[0]->name.is(1));
  EXPECT_EQ(versions[0]->language, 0x409);

  pe_version_info v = pe_version_info::parse(versions[0]->data);
  using quad = std::vector<std::uint16_t>;
  // The gauge format's version, which is the project's.
  EXPECT_EQ(quad(std::begin(v.file_version), std::end(v.file_version)), (quad{1, 0, 0, 0}));
  EXPECT_EQ(quad(std::begin(v.product_version), std::end(v.product_version)), (quad{1, 0, 0, 0}));
  EXPECT_EQ(quad(std::begin(v.file_version), std::end(v.file_version)), (quad{PROJECT_VERSION_QUAD}));
  ASSERT_EQ(v.strings.count("040904b0"), 1u);
  EXPECT_EQ(v.strings["040904b0"]["ProductName"], GetParam().name);
  EXPECT_EQ(v.strings["040904b0"]["FileVersion"], PROJECT_VERSION_TEXT);
  EXPECT_EQ(v.strings["040904b0"]["ProductVersion"], PROJECT_VERSION_TEXT);
  EXPECT_EQ(v.translations, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x409, 1200}}));
}

// panelhost carries the same version: in its own version resource and in --version.
TEST(panelhost_file, version_resource_and_option_give_the_project_version) {
  pe_file pe = pe_file::read("../panelhost.exe");
  std::vector<const pe_resource*> versions;
  for (const pe_resource& r : pe.resources)
    if (r.type.is(PE_RT_VERSION)) versions.push_back(&r);
  ASSERT_EQ(versions.size(), 1u);
  pe_version_info v = pe_version_info::parse(versions[0]->data);
  using quad = std::vector<std::uint16_t>;
  EXPECT_EQ(quad(std::begin(v.file_version), std::end(v.file_version)), (quad{PROJECT_VERSION_QUAD}));
  EXPECT_EQ(quad(std::begin(v.product_version), std::end(v.product_version)), (quad{PROJECT_VERSION_QUAD}));
  EXPECT_EQ(v.strings["040904b0"]["ProductName"], "panelhost");
  EXPECT_EQ(v.strings["040904b0"]["FileVersion"], PROJECT_VERSION_TEXT);
  EXPECT_EQ(v.strings["040904b0"]["ProductVersion"], PROJECT_VERSION_TEXT);

  panelhost::process_result run = panelhost::run_process("../panelhost.exe --version", 60000);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.out, std::string("panelhost ") + PROJECT_VERSION + "\r\n");  // a text-mode line
  EXPECT_EQ(run.err, "");
}

// panelhost's manifest runs it as the user who starts it (asInvoker): Windows then refuses it a
// protected folder rather than redirect its writes (install's refusal says to run it as
// administrator there). It asks for nothing else: no code page of its own, no other DLLs. Wine
// starts it with it (the run above).
TEST(panelhost_file, manifest_runs_it_as_the_user_who_starts_it) {
  pe_file pe = pe_file::read("../panelhost.exe");
  std::vector<const pe_resource*> manifests;
  for (const pe_resource& r : pe.resources)
    if (r.type.is(24)) manifests.push_back(&r);  // RT_MANIFEST
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_TRUE(manifests[0]->name.is(1));  // CREATEPROCESS_MANIFEST_RESOURCE_ID
  std::string text(manifests[0]->data.begin(), manifests[0]->data.end());
  EXPECT_THAT(text, testing::HasSubstr("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("activeCodePage")));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("<dependency")));
}

// Every record the gauge header reaches, from the file: the header, its name, the element list,
// each element, child list, failure record list and calibration table, and the mouse rectangle
// list. module_bytes finds the records from a loaded copy; the rest is followed through the
// pointers the file holds.
struct record_place {
  std::string what;
  std::uint32_t rva, size;
};

// "" when every record lies in a writable section's file data, else the first that does not.
std::string misplaced_record(const damaged::module_bytes& m) {
  std::vector<record_place> records;
  auto record = [&](const std::string& what, std::uint32_t offset, std::uint32_t size) {
    records.push_back({what, m.rva_of(offset), size});
  };
  auto pointee = [&](std::uint32_t field) { return m.u32(field) - m.image_base(); };  // an RVA
  const damaged::record_offsets& at = m.at;
  record("the gauge header", at.header, sizeof(GAUGEHDR));
  std::uint32_t name = pointee(at.header + offsetof(GAUGEHDR, gauge_name));
  records.push_back({"the gauge name", name, std::uint32_t(std::strlen(m.module.c_str()) + 1)});
  record("the element list", at.element_list, 2 * sizeof(ELEMENT_HEADER*));
  record("the background", at.background, sizeof(ELEMENT_STATIC_IMAGE));
  record("the child list", at.child_list, std::uint32_t((at.children.size() + 1) * sizeof(ELEMENT_HEADER*)));
  std::vector<damaged::record_offsets::element> elements = at.children;
  elements.insert(elements.begin(), {at.background, ELEMENT_TYPE_STATIC_IMAGE});
  for (const auto& e : elements) {
    const std::string what = "element at file offset " + std::to_string(e.offset);
    const std::uint32_t sizes[] = {sizeof(ELEMENT_STATIC_IMAGE), sizeof(ELEMENT_NEEDLE), sizeof(ELEMENT_STRING),
                                   sizeof(ELEMENT_SLIDER), sizeof(ELEMENT_ICON)};
    record(what, e.offset, sizes[e.type]);
    if (m.u32(e.offset + offsetof(ELEMENT_HEADER, failure_records))) {
      std::uint32_t list = pointee(e.offset + offsetof(ELEMENT_HEADER, failure_records)), pairs = 1;
      try {
        for (std::uint32_t at_pair = m.file_offset(list); m.u32(at_pair) || m.u32(at_pair + 4); at_pair += 8) ++pairs;
      } catch (const std::runtime_error&) {  // no file data there: reported below
      }
      records.push_back({"the failure records of the " + what, list, pairs * std::uint32_t(sizeof(FAILURE_RECORD))});
    }
    if (e.type == ELEMENT_TYPE_NEEDLE)
      records.push_back({"the calibration table", pointee(e.offset + offsetof(ELEMENT_NEEDLE, nonlinearity)),
                         m.u32(e.offset + offsetof(ELEMENT_NEEDLE, nonlinearity_count)) * std::uint32_t(sizeof(NONLINEARITY))});
  }
  record("the mouse rectangle list", at.mouse_list, at.mouse_count * sizeof(MOUSERECT));
  for (const record_place& r : records) {
    auto s = std::find_if(m.pe.sections.begin(), m.pe.sections.end(), [&](const pe_section& s) {
      return r.rva >= s.rva && r.rva + r.size <= s.rva + s.raw_size;  // within its file data
    });
    if (s == m.pe.sections.end() || !s->writable() || !s->initialized_data()) return r.what;
  }
  return "";
}

TEST_P(module_file, keeps_every_record_the_header_reaches_in_writable_initialised_data) {
  EXPECT_EQ(misplaced_record(damaged::module_bytes(module_path(GetParam()))), "");
}

// The same reading finds a record moved to read-only data (as a const one would be) or into
// the loader's zero fill.
TEST(module_records, a_record_out_of_writable_initialised_data_is_found) {
  const std::pair<const char*, const char*> moved[] = {
      {"failure-records-read-only", "the failure records of the element at file offset "},
      {"gauge-name-read-only", "the gauge name"},
      {"failure-records-uninitialised", "the failure records of the element at file offset "},
  };
  for (auto [name, what] : moved) {
    SCOPED_TRACE(name);
    for (const damaged::defect& d : damaged::validation_defects())
      if (std::strcmp(d.name, name) == 0) {
        damaged::module_bytes m(std::string(d.module) + ".gau");
        d.damage(m);
        EXPECT_EQ(misplaced_record(m).rfind(what, 0), 0u) << misplaced_record(m);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(gauges, module_file, testing::ValuesIn(modules),
                         [](const testing::TestParamInfo<module_case>& p) { return p.param.name; });

// --- The reader on damaged files ----------------------------------------------------------------

std::vector<std::uint8_t> contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t{b.at(at + 3)} << 24;
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> 8 * i);
}
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

// Where things are in an intact module, for altering them.
struct layout {
  std::vector<std::uint8_t> bytes;
  pe_file pe;
  std::size_t nt = 0, optional = 0, section_table = 0;

  explicit layout(const std::string& path) : bytes(contents(path)), pe(pe_file::parse(bytes)) {
    nt = get32(bytes, 0x3C);
    optional = nt + 24;
    section_table = optional + (bytes.at(nt + 20) | bytes.at(nt + 21) << 8);
  }
  std::size_t at(std::uint32_t rva) const {
    const pe_section* s = pe.section_at(rva);
    if (!s) throw std::runtime_error("test layout: RVA outside the sections");
    return s->raw_offset + (rva - s->rva);
  }
  std::size_t directory(unsigned i) const { return at(pe.directories[i].rva); }
  // The first data entry of the resource tree: first type, first name, first language.
  std::size_t first_resource_entry() const {
    std::size_t root = directory(PE_DIR_RESOURCE), dir = root;
    for (int level = 0; level < 3; ++level) dir = root + (get32(bytes, dir + 20) & 0x7FFFFFFF);
    return dir;
  }
  std::size_t data_of(std::uint16_t type, std::uint16_t id) const {
    const std::vector<std::uint8_t>& data = pe.resource(type, id)->data;
    return std::search(bytes.begin(), bytes.end(), data.begin(), data.end()) - bytes.begin();
  }
};

const module_case* first_built_module() {
  for (const module_case& m : modules)
    if (std::filesystem::exists(module_path(m))) return &m;
  return nullptr;
}

// Everything the reader offers on a file: headers and directories, then the version and bitmaps.
void read_everything(const std::vector<std::uint8_t>& bytes) {
  pe_file pe = pe_file::parse(bytes);
  pe.version();
  for (const pe_resource& r : pe.resources)
    if (r.type.is(PE_RT_BITMAP)) pe.bitmap(r.name.id);
}

TEST(pe_reader, rejects_every_truncation_of_a_module) {
  const module_case* m = first_built_module();
  if (!m) GTEST_SKIP() << "no module built yet";
  const layout file(module_path(*m));
  std::size_t end = 0;
  for (const pe_section& s : file.pe.sections) end = std::max<std::size_t>(end, s.raw_offset + s.raw_size);

  std::vector<std::size_t> accepted;
  for (std::size_t length = 0; length < end; ++length) {
    try {
      read_everything({file.bytes.begin(), file.bytes.begin() + length});
      accepted.push_back(length);
    } catch (const pe_error&) {
    }
  }
  EXPECT_TRUE(accepted.empty()) << accepted.size() << " truncations accepted, the first of "
                                << accepted.front() << " bytes";
}

struct damage {
  const char* what;
  std::function<void(std::vector<std::uint8_t>&, const layout&)> apply;
  const char* error;  // part of the message naming what is wrong
};

const damage damages[] = {
    {"no MZ signature", [](auto& b, auto&) { b[0] = 'Z'; }, "no MZ signature"},
    {"PE header beyond the end", [](auto& b, auto&) { put32(b, 0x3C, 0xFFFFFFF0); }, "PE header"},
    {"no PE signature", [](auto& b, auto& f) { b[f.nt] = 'X'; }, "no PE signature"},
    {"section table beyond the end", [](auto& b, auto& f) { put16(b, f.nt + 6, 0xFFFF); },
     "section table"},
    {"section data beyond the end", [](auto& b, auto& f) { put32(b, f.section_table + 20, 0x7FFFFFFF); },
     "file data"},
    {"export name table outside the sections",
     [](auto& b, auto& f) { put32(b, f.directory(PE_DIR_EXPORT) + 32, 0x7FFFFFF0); },
     "export directory: name table"},
    {"export name past the address table",
     [](auto& b, auto& f) { put16(b, f.at(get32(b, f.directory(PE_DIR_EXPORT) + 36)), 0x7FFF); },
     "beyond the 2 addresses"},
    {"import directory outside the sections",
     [](auto& b, auto& f) { put32(b, f.optional + 96 + 8 * PE_DIR_IMPORT, 0x7FFFFF00); },
     "import directory"},
    {"relocation block of no size",
     [](auto& b, auto& f) { put32(b, f.directory(PE_DIR_BASERELOC) + 4, 0); }, "base relocations"},
    {"resource directory holding itself",
     [](auto& b, auto& f) { put32(b, f.directory(PE_DIR_RESOURCE) + 20, 0x80000000); },
     "reached twice"},
    {"resource type holding data, not names",
     [](auto& b, auto& f) {
       std::size_t root = f.directory(PE_DIR_RESOURCE);
       put32(b, root + 20, f.first_resource_entry() - root);
     },
     "data where a directory belongs"},
    {"resource data past its section",
     [](auto& b, auto& f) { put32(b, f.first_resource_entry() + 4, 0x00FFFFFF); }, "resource data"},
    {"version block longer than the resource",
     [](auto& b, auto& f) { put16(b, f.data_of(PE_RT_VERSION, 1), 0xFFFF); }, "version resource"},
    {"bitmap palette past the data",
     [](auto& b, auto& f) { put32(b, f.data_of(PE_RT_BITMAP, 0x1000) + 32, 0x00FFFFFF); },
     "bitmap palette"},
    {"bitmap rows past the data",
     [](auto& b, auto& f) { put32(b, f.data_of(PE_RT_BITMAP, 0x1000) + 8, 0x7FFFFFFF); },
     "bitmap pixels"},
};

TEST(pe_reader, names_what_is_wrong_in_a_damaged_module) {
  const module_case* m = first_built_module();
  if (!m) GTEST_SKIP() << "no module built yet";
  const layout file(module_path(*m));
  ASSERT_NO_THROW(read_everything(file.bytes));
  for (const damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<std::uint8_t> bytes = file.bytes;
    d.apply(bytes, file);
    try {
      read_everything(bytes);
      ADD_FAILURE() << "accepted";
    } catch (const pe_error& e) {
      EXPECT_NE(std::string(e.what()).find(d.error), std::string::npos) << e.what();
      EXPECT_EQ(std::strchr(e.what(), '\n'), nullptr) << e.what();
    }
  }
}

TEST(pe_reader, read_names_the_file) {
  try {
    pe_file::read("no such module.gau");
    ADD_FAILURE() << "accepted";
  } catch (const pe_error& e) {
    EXPECT_EQ(std::string(e.what()), "no such module.gau: no such file");
  }
}

// The loader of the running Windows resolves every export the reader finds, and to the same
// address: a check of the export directory parse on a large real DLL with forwarders.
TEST(pe_reader, agrees_with_the_windows_loader_on_exports) {
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(kernel32, path, sizeof path), 0u);
  pe_file pe = pe_file::read(path);
  auto base = reinterpret_cast<std::uintptr_t>(kernel32);
  std::size_t forwarders = 0;
  for (const pe_export& e : pe.exports) {
    if (e.name.empty()) continue;
    SCOPED_TRACE(e.name);
    FARPROC found = GetProcAddress(kernel32, e.name.c_str());
    if (!e.forwarder) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(found), base + e.rva);
    } else if (GetModuleHandleA(e.forward_to.substr(0, e.forward_to.find('.')).c_str())) {
      ++forwarders;  // resolved elsewhere, never into kernel32's own image
      EXPECT_NE(found, nullptr) << e.forward_to;
      EXPECT_FALSE(pe.section_at(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(found) - base)))
          << e.forward_to;
    }
  }
  EXPECT_GT(pe.exports.size(), 500u);
  EXPECT_GT(forwarders, 0u);
}

// --- Bitmap rows, palettes and headers ----------------------------------------------------------

struct dib_case {
  const char* what;
  std::uint32_t header;    // 12 core, 40 info, 124 fifth version
  bool top_down;
  std::uint32_t colours;   // colours used, 0 for all 256
};

const std::uint8_t rows[2][3] = {{1, 2, 3}, {4, 5, 6}};  // top row first

pe_rgb colour(unsigned i) {
  return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i ^ 0x55)};
}

// A 3 x 2 8-bit DIB holding `rows`, each row padded to 4 bytes with 0xEE.
std::vector<std::uint8_t> make_dib(const dib_case& c) {
  std::vector<std::uint8_t> b(c.header);
  put32(b, 0, c.header);
  std::size_t entry = 4;
  if (c.header == 12) {
    put16(b, 4, 3), put16(b, 6, 2), put16(b, 8, 1), put16(b, 10, 8);
    entry = 3;
  } else {
    put32(b, 4, 3), put32(b, 8, static_cast<std::uint32_t>(c.top_down ? -2 : 2)), put16(b, 12, 1), put16(b, 14, 8);
    put32(b, 32, c.colours);
  }
  for (unsigned i = 0; i < (c.colours ? c.colours : 256); ++i) {
    pe_rgb rgb = colour(i);
    b.insert(b.end(), {rgb.b, rgb.g, rgb.r});
    if (entry == 4) b.push_back(0);
  }
  for (int k = 0; k < 2; ++k) {
    const std::uint8_t* row = rows[c.top_down ? k : 1 - k];
    b.insert(b.end(), {row[0], row[1], row[2], 0xEE});
  }
  return b;
}

const dib_case dibs[] = {
    {"bottom-up", 40, false, 0},
    {"top-down", 40, true, 0},
    {"16-colour palette", 40, false, 16},
    {"fifth-version header", 124, false, 0},
    {"core header", 12, false, 0},
};

TEST(pe_bitmap_reader, gives_colours_top_row_first_whatever_the_row_order) {
  for (const dib_case& c : dibs) {
    SCOPED_TRACE(c.what);
    pe_bitmap bm = pe_bitmap::parse(make_dib(c));
    EXPECT_EQ(bm.width, 3);
    EXPECT_EQ(bm.height, 2);
    EXPECT_EQ(bm.top_down, c.top_down);
    EXPECT_EQ(bm.palette.size(), c.colours ? c.colours : 256u);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(bm.pixel(x, y), colour(rows[y][x])) << x << ", " << y;
    for (auto [x, y] : {std::pair{3, 0}, {0, 2}, {-1, 0}, {0, -1}})
      EXPECT_THROW(bm.pixel(x, y), pe_error) << x << ", " << y;
  }
}

TEST(pe_bitmap_reader, rejects_a_pixel_outside_a_short_palette) {
  dib_case c{"4-colour palette", 40, false, 4};
  EXPECT_THROW(pe_bitmap::parse(make_dib(c)), pe_error);  // rows use colours 4 to 6
}

}  // namespace
