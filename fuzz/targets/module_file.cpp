// The module file reader: headers, sections, exports, imports, relocations, resources, and
// through them the version resource and every bitmap resource.
#include "files/bitmap_file.h"
#include "promise.h"

namespace {

constexpr std::size_t longest_name = 4096;  // the reader's bound on a name it reads

// What an accepted bitmap resource promises about itself and the bytes it came from.
void check_bitmap(const pe_bitmap& bm, std::size_t bytes) {
  PROMISE(bm.width > 0 && bm.height > 0, "a bitmap has a size");
  // Three bytes is the smallest palette entry a DIB can have, so the bound also holds for the
  // usual four-byte entries.
  PROMISE(bm.palette.size() * 3 <= bytes, "every palette entry was in the resource");
  if (bm.indexes.empty()) return;  // pixels are read only from 8-bit uncompressed images
  PROMISE(bm.bits_per_pixel == 8 && bm.compression == 0, "pixels only of 8-bit uncompressed images");
  // Both sides are widened before multiplying, as 65536 by 65536 already overflows 32 bits.
  std::uint64_t count = std::uint64_t(bm.width) * std::uint64_t(bm.height);
  PROMISE(bm.indexes.size() == count && count <= bytes, "one index per pixel, each from the resource");
  for (std::uint8_t i : bm.indexes) PROMISE(i < bm.palette.size(), "every index names a palette entry");
  bm.pixel(bm.width - 1, bm.height - 1);  // the far corner reads
}

void check_version(const pe_version_info& v, std::size_t bytes) {
  // UTF-16 to UTF-8 at most triples a code unit's two bytes into three; blocks do not overlap.
  std::uint64_t text = 0;
  // Block names, keys and values all count, in UTF-8 bytes.
  for (const auto& [block, strings] : v.strings) {
    text += block.size();
    for (const auto& [key, value] : strings) text += key.size() + value.size();
  }
  // For example, 200 bytes hold at most 100 code units, which become at most 300 bytes of text: 2
  // * 300 is just within 3 * 200.
  PROMISE(2 * text <= 3 * bytes, "the version strings came from the resource");
  // A translation is a language and a code page of two bytes each.
  PROMISE(4 * v.translations.size() <= bytes, "every translation came from the resource");
}

}  // namespace

// A refusal of the file itself ends the check, but one of its version resource or of a bitmap does
// not: the remaining resources are still read.
void check_module(const std::vector<std::uint8_t>& bytes) {
  pe_file pe;
  try {
    pe = pe_file::parse(bytes);
  } catch (const pe_error& e) {
    check_refusal(e.what());
    return;
  }
  const std::uint64_t size = bytes.size();
  for (const pe_section& s : pe.sections) {
    PROMISE(s.name.size() <= longest_name, "a section name of bounded length");
    // The subtraction is reached only once raw_offset is known to be within the file, so it cannot
    // wrap, and no sum of two values from the file is needed. A section without raw data may have
    // any offset.
    if (s.raw_size) PROMISE(s.raw_offset <= size && s.raw_size <= size - s.raw_offset, "section data in the file");
  }
  PROMISE(pe.export_name.size() <= longest_name, "an export name of bounded length");
  for (const pe_export& e : pe.exports) {
    PROMISE(e.name.size() <= longest_name && e.forward_to.size() <= longest_name, "export names of bounded length");
    PROMISE(e.forwarder || e.forward_to.empty(), "only a forwarder forwards");
  }
  std::uint64_t functions = 0;
  for (const pe_import_dll& dll : pe.imports) {
    PROMISE(dll.dll.size() <= longest_name, "a DLL name of bounded length");
    functions += dll.functions.size();
    for (const pe_import& f : dll.functions) PROMISE(f.name.size() <= longest_name, "import names of bounded length");
  }
  // A look-up entry takes at least four bytes. The total runs over all DLLs, so tables that reuse
  // the same bytes again and again would exceed it.
  PROMISE(functions <= size / 4, "import lookup entries the file can hold");
  const pe_directory relocs = pe.directories[PE_DIR_BASERELOC];
  PROMISE(pe.relocations.highlow <= pe.relocations.entries, "address fixups are relocation entries");
  // A relocation block has an eight-byte header and two-byte entries: one block of four entries
  // needs 16 bytes.
  PROMISE(8 * std::uint64_t(pe.relocations.blocks) + 2 * std::uint64_t(pe.relocations.entries) <= relocs.size,
          "relocation blocks and entries inside their directory");
  std::uint64_t resource_bytes = 0;
  for (const pe_resource& r : pe.resources) {
    resource_bytes += r.data.size();
    PROMISE(occurs_in(bytes, r.data), "a resource's bytes are the file's own");
  }
  // The check on each resource cannot see overlaps: many resources that share the same bytes would
  // each pass it, and only their total shows it.
  PROMISE(resource_bytes <= size, "resources hold no more than the file");

  try {
    check_version(pe.version(), pe.resource(PE_RT_VERSION, 1)->data.size());
  } catch (const pe_error& e) {
    check_refusal(e.what());
  }
  for (const pe_resource& r : pe.resources) {
    // Bitmaps are fetched by numeric id, so a resource with a name instead of an id is passed
    // over.
    if (!r.type.is(PE_RT_BITMAP) || r.name.named) continue;
    // Each bitmap has its own try, so a refused one does not keep the next from being read.
    try {
      const pe_bitmap bm = pe.bitmap(r.name.id);
      check_bitmap(bm, pe.resource(PE_RT_BITMAP, r.name.id)->data.size());
    } catch (const pe_error& e) {
      check_refusal(e.what());
    }
  }
}

// These two give the checks above, which are local to this file, a name that the targets for a
// single resource can call.
void check_bitmap_resource(const pe_bitmap& bm, std::size_t bytes) { check_bitmap(bm, bytes); }
void check_version_resource(const pe_version_info& v, std::size_t bytes) { check_version(v, bytes); }

void fuzz_module_file(const std::uint8_t* data, std::size_t size) { check_module({data, data + size}); }
