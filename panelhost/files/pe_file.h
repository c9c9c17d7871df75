// Reads a module file from disk as bytes: headers, sections, exports, imports, relocations,
// resources, the version resource and bitmap resources. It never asks the Windows loader, so it
// can look at a file that would not load, and says in one line what is wrong with a damaged one.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Every defect of a file, named in one line ("export directory: name table at RVA ... outside
// the file"); read() prefixes the path.
struct pe_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr std::uint16_t PE_MACHINE_I386 = 0x14C;
constexpr std::uint16_t PE_FILE_RELOCS_STRIPPED = 0x0001;
constexpr std::uint16_t PE_FILE_EXECUTABLE = 0x0002;
constexpr std::uint16_t PE_FILE_32BIT_MACHINE = 0x0100;
constexpr std::uint16_t PE_FILE_DLL = 0x2000;
constexpr std::uint16_t PE_SUBSYSTEM_WINDOWS_GUI = 2;

// Data directory indexes.
enum : unsigned {
  PE_DIR_EXPORT = 0, PE_DIR_IMPORT = 1, PE_DIR_RESOURCE = 2, PE_DIR_BASERELOC = 5, PE_DIR_TLS = 9,
};

// Numeric resource types.
constexpr std::uint16_t PE_RT_BITMAP = 2;
constexpr std::uint16_t PE_RT_VERSION = 16;

struct pe_version_number {
  std::uint16_t major = 0, minor = 0;
  friend bool operator==(const pe_version_number&, const pe_version_number&) = default;
};

struct pe_directory {
  std::uint32_t rva = 0, size = 0;
  bool present() const { return rva != 0 && size != 0; }
};

struct pe_section {
  static constexpr std::uint32_t CODE = 0x20, INITIALIZED_DATA = 0x40, UNINITIALIZED_DATA = 0x80,
                                 EXECUTE = 0x20000000, READ = 0x40000000, WRITE = 0x80000000;
  std::string name;
  std::uint32_t rva = 0, virtual_size = 0, raw_offset = 0, raw_size = 0, characteristics = 0;

  bool has(std::uint32_t flags) const { return (characteristics & flags) == flags; }
  bool writable() const { return has(WRITE); }
  bool executable() const { return has(EXECUTE); }
  bool code() const { return has(CODE); }
  bool initialized_data() const { return has(INITIALIZED_DATA); }
  // The span the section occupies in memory (at least its file data).
  bool contains(std::uint32_t at) const;
};

struct pe_export {
  std::string name;  // empty for an export by ordinal only
  std::uint32_t ordinal = 0;
  std::uint32_t rva = 0;
  bool forwarder = false;  // rva points into the export directory at "dll.name"
  std::string forward_to;
};

struct pe_import {
  std::string name;  // empty when imported by ordinal
  std::uint16_t ordinal = 0;
  std::uint16_t hint = 0;
};

struct pe_import_dll {
  std::string dll;
  std::vector<pe_import> functions;
};

struct pe_relocations {
  std::uint32_t blocks = 0;
  std::uint32_t entries = 0;  // every entry but padding
  std::uint32_t highlow = 0;  // 32-bit address fixups
};

// A resource type or name: a number, or a string (UTF-8) when `named`.
struct pe_resource_id {
  bool named = false;
  std::uint16_t id = 0;
  std::string name;
  bool is(std::uint16_t number) const { return !named && id == number; }
};

struct pe_resource {
  pe_resource_id type, name;
  std::uint16_t language = 0;
  std::uint32_t code_page = 0;
  std::vector<std::uint8_t> data;
};

struct pe_version_info {
  std::uint16_t file_version[4] = {};  // major, minor, build, revision
  std::uint16_t product_version[4] = {};
  std::uint32_t file_flags = 0, file_os = 0, file_type = 0, file_subtype = 0;
  // StringFileInfo: block ("040904b0") -> key -> value.
  std::map<std::string, std::map<std::string, std::string>> strings;
  // VarFileInfo translation pairs: (language, code page).
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;

  static pe_version_info parse(const std::vector<std::uint8_t>& data);
};

// A bitmap resource, decoded (files/bitmap_file.h).
struct pe_bitmap;

struct pe_file {
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::uint32_t timestamp = 0;
  bool pe32_plus = false;  // 64-bit optional header
  pe_version_number linker_version, os_version, image_version, subsystem_version;
  std::uint16_t subsystem = 0;
  std::uint16_t dll_characteristics = 0;
  std::uint64_t image_base = 0;
  std::uint32_t size_of_image = 0, size_of_headers = 0, entry_point = 0;
  pe_directory directories[16];

  std::vector<pe_section> sections;
  std::string export_name;  // the DLL name stored in the export directory
  std::vector<pe_export> exports;
  std::vector<pe_import_dll> imports;
  pe_relocations relocations;
  std::vector<pe_resource> resources;

  bool is_dll() const { return characteristics & PE_FILE_DLL; }
  bool is_i386() const { return machine == PE_MACHINE_I386 && !pe32_plus; }
  const pe_section* section_at(std::uint32_t rva) const;
  // The first resource of that numeric type and id (any language), or null.
  const pe_resource* resource(std::uint16_t type, std::uint16_t id) const;
  // The version resource (type 16, id 1) and a bitmap resource, parsed; pe_error if absent.
  pe_version_info version() const;
  pe_bitmap bitmap(std::uint16_t id) const;

  static pe_file read(const std::string& path);
  static pe_file parse(const std::vector<std::uint8_t>& bytes);
};
