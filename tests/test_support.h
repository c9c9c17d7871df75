// Shared by the test programs: a module loaded with the Windows loader alone (no panel system
// bound), and the list of our modules.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "gauge_format.h"
#include "util/errors.h"
#include "validate/validate.h"

// A folder for the files of the running test, made empty: build/test-output/<program>_<suite>_<test>
// (beside the working directory, where the modules are), so that tests CTest runs at the same
// time keep apart. Its path from the working directory.
inline std::string test_folder(const std::string& program) {
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = program + "_" + t->test_suite_name() + "_" + t->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  const std::string folder = "../test-output/" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// The end of validate's report of a gauge that passed every check: "19 passed, 0 warned, 0 failed, 0 skipped".
inline std::string every_check_passed() {
  return std::to_string(panelhost::validation_checks().size()) + " passed, 0 warned, 0 failed, 0 skipped";
}

struct raw_module {
  HMODULE handle = nullptr;
  LINKAGE* linkage = nullptr;
  IMPORT_TABLE* import_table = nullptr;

  explicit raw_module(const std::string& file) {
    handle = LoadLibraryA(file.c_str());
    if (!handle) return;
    linkage = reinterpret_cast<LINKAGE*>(GetProcAddress(handle, "Linkage"));
    import_table = reinterpret_cast<IMPORT_TABLE*>(GetProcAddress(handle, "ImportTable"));
  }
  ~raw_module() {
    if (handle) FreeLibrary(handle);
  }
  raw_module(const raw_module&) = delete;
  raw_module& operator=(const raw_module&) = delete;

  GAUGEHDR* header() const { return linkage->gauge_table[0]; }
  ELEMENT_HEADER* background() const { return header()->element_list[0]; }
  bool contains(const void* p) const {
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        reinterpret_cast<const BYTE*>(handle) + reinterpret_cast<const IMAGE_DOS_HEADER*>(handle)->e_lfanew);
    auto offset = reinterpret_cast<const BYTE*>(p) - reinterpret_cast<const BYTE*>(handle);
    return offset >= 0 && size_t(offset) < nt->OptionalHeader.SizeOfImage;
  }
  BOOL(__stdcall* entry_point() const)(HINSTANCE, DWORD, LPVOID) {
    auto base = reinterpret_cast<const BYTE*>(handle);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    return reinterpret_cast<BOOL(__stdcall*)(HINSTANCE, DWORD, LPVOID)>(base + nt->OptionalHeader.AddressOfEntryPoint);
  }
};

// Our six gauges and their background sizes.
struct gauge_size {
  const char* name;
  SINT32 width, height;
};
inline constexpr gauge_size our_gauges[] = {
    {"boostdial", 108, 108}, {"levrack", 277, 150}, {"hdgread", 60, 30},
    {"tachread", 72, 65},    {"lampbtn", 34, 20},   {"litesw", 40, 61},
};

inline void PrintTo(const gauge_size& g, std::ostream* os) { *os << g.name; }

inline bool module_built(const std::string& name) {
  return GetFileAttributesA((name + ".gau").c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every byte the module could write: its writable sections, to show that its code writes none.
inline std::vector<BYTE> writable_data(HMODULE module) {
  auto base = reinterpret_cast<const BYTE*>(module);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
  std::vector<BYTE> bytes;
  for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s)
    if (s->Characteristics & IMAGE_SCN_MEM_WRITE)
      bytes.insert(bytes.end(), base + s->VirtualAddress, base + s->VirtualAddress + s->Misc.VirtualSize);
  return bytes;
}

// A file's bytes, whole.
inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Where the header of the dial's needle bitmap (40 bytes: 51 x 37, one plane, 8 bits) starts in
// the bytes of the built boostdial.gau; npos unless it is there exactly once.
inline size_t needle_bitmap_at(const std::string& module) {
  const std::string header("\x28\0\0\0\x33\0\0\0\x25\0\0\0\x01\0\x08\0", 16);
  size_t at = module.find(header);
  return at != std::string::npos && module.find(header, at + 1) == std::string::npos ? at : std::string::npos;
}

// The host's error that `f` ends with, or "(no error)".
inline std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const panelhost::host_error& e) {
    return e.what();
  }
  return "(no error)";
}
