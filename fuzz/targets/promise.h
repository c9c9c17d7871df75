// What the fuzz targets check beyond "does not crash": the promises each reader makes. A broken
// one calls broken_promise(), which aborts in a fuzz program and fails the case in reader_test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/bitmap_file.h"

[[noreturn]] void broken_promise(const std::string& what);

#define PROMISE(condition, what)                                                     \
  do {                                                                               \
    if (!(condition)) broken_promise(std::string(what) + ": not (" #condition ")"); \
  } while (0)

// A refusal: one line of plain text, not empty and not endless (a file's own text in it is
// made printable and cut short).
void check_refusal(const std::string& message);

// Whether `part` occurs in `whole` (a resource's bytes, copied out of the file).
bool occurs_in(const std::vector<std::uint8_t>& whole, const std::vector<std::uint8_t>& part);

// What an accepted bitmap or version resource of `bytes` bytes promises about itself.
void check_bitmap_resource(const pe_bitmap& bitmap, std::size_t bytes);
void check_version_resource(const pe_version_info& version, std::size_t bytes);

// The targets, one per reader.
void fuzz_module_file(const std::uint8_t* data, std::size_t size);
void fuzz_version_resource(const std::uint8_t* data, std::size_t size);
void fuzz_module_bitmap(const std::uint8_t* data, std::size_t size);
void fuzz_background_bitmap(const std::uint8_t* data, std::size_t size);
void fuzz_panel_config(const std::uint8_t* data, std::size_t size);
void fuzz_scenario(const std::uint8_t* data, std::size_t size);
void fuzz_aircraft_model(const std::uint8_t* data, std::size_t size);
