// The damaged-module corpus of damaged_modules.h, compiled once for every test program that
// uses it rather than in each of their sources.
#include "damaged_modules.h"

#include "listed_gauges.h"

namespace damaged {

// Builds the list in three stages: cuts and loader failures, then damage to records that each
// listed gauge has, then damage to one kind of element in the modules that contain it. Nothing is
// damaged here. An entry stores a function that edits a module's bytes later, so the lambdas copy
// what they use from this function's locals. corpus_defect finds an entry by module and name and
// takes the first match, so a repeated pair would hide the later one.
std::vector<defect> defects() {
  using namespace detail;
  using m_t = module_bytes;
  std::vector<defect> list;
  const auto& all = listed_gauges;  // the defects every gauge is given

  // -- the file --
  struct cut {
    const char* name;
    // The length is worked out from the module at hand, before it is cut, because header and
    // section offsets differ from one module to another.
    std::function<size_t(const m_t&)> length;
    const char* expected;
  };
  // The cuts move deeper into the file. 60 bytes fall short of the 64-byte DOS header. 40 bytes
  // past the PE offset leave the 4-byte signature, the 20-byte file header and 16 bytes of the
  // optional header. From there on the headers can be read, but they describe section data that
  // the file no longer holds.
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
  // The length function is copied into the closure because the table of cuts is local and gone by
  // the time the damage is applied.
  for (const char* mod : all)
    for (const cut& c : cuts)
      list.push_back({mod, c.name, [length = c.length](m_t& m) { m.truncate(length(m)); }, c.expected});

  for (const char* mod : all) {
    // The whole content gives way to a panel configuration in plain text. It starts with "[W"
    // where a module has "MZ", and the offsets recorded for the module no longer describe its
    // bytes.
    list.push_back({mod, "not-a-module", [](m_t& m) {
                      std::string text = "[Window00]\nsize_mm=400,300\ngauge00=boostdial!boostdial, 10, 10, 108, 108\n"
                                         "gauge01=levrack!levrack, 130, 10, 277, 150\n";
                      m.bytes.assign(text.begin(), text.end());
                    }, "not a module: no MZ signature"});
    // DllMain returning FALSE (xor eax, eax; ret 12): the loader refuses the module.
    list.push_back({mod, "entry-point-refuses", [](m_t& m) { m.put_code(m.at.entry_point, {0x31, 0xC0, 0xC2, 0x0C, 0x00}); },
                    "cannot be loaded as a 32-bit Windows module"});
    // The entry point runs while the module is being loaded, so this fault comes before the host
    // can look up any export. The expected message names both DllMain and a TLS callback, since
    // both run at that stage.
    list.push_back({mod, "entry-point-faults", [](m_t& m) { m.put_code(m.at.entry_point, detail::read_null); },
                    "loading it, its DllMain or a TLS callback faulted: access violation reading address 0x00000000", {}, 4, true});
    // The machine field follows the 4-byte PE signature. The bytes 64 86 are stored low byte first
    // and read back as 0x8664, the number for x64.
    list.push_back({mod, "wrong-machine", [](m_t& m) { m.put_bytes(m.u32(0x3C) + 4, {0x64, 0x86}); }, "is not a 32-bit x86 module (machine 0x8664)"});
    // "Linkage" spelt otherwise; the export names stay in sorted order.
    list.push_back({mod, "no-linkage-export", [](m_t& m) {
                      // The eight bytes compared include the closing NUL, so a longer name that
                      // merely begins with Linkage is left alone. Index 6 is the last letter, and
                      // every occurrence becomes "Linkagf".
                      for (std::uint32_t at = 0; at + 8 <= m.bytes.size(); ++at)
                        if (std::memcmp(&m.bytes[at], "Linkage\0", 8) == 0) m.bytes[at + 6] = 'f';
                    }, "exports no Linkage"});
  }

  // -- Linkage, ImportTable and the gauge header: every module --
  for (const char* mod : all) {
    list.push_back({mod, "wrong-identifier", [](m_t& m) { m.put_u32(m.at.linkage, 0x14); }, "Linkage identifier is 0x14, expected 0x13"});
    // put_u32 stores the address exactly as given, which is what a pointer out of the module
    // needs. put_pointer, used for targets inside the file, takes a file offset instead.
    list.push_back({mod, "gauge-header-outside", [](m_t& m) { m.put_u32(m.at.linkage + field(offsetof(LINKAGE, gauge_table)), m.outside()); }, "gauge header 1 at"});
    // The first entry's identifier is overwritten, so the table is still there but no longer asks
    // for the service the host looks for.
    list.push_back({mod, "no-panel-service-entry", [](m_t& m) { m.put_u32(m.at.import_table, 0x5); }, "asks for no panel service table"});
    list.push_back({mod, "wrong-header-version", [](m_t& m) { m.put_u32(m.at.header, 600); }, "header version 600, expected 610"});
    // Another name, not the same in another case (names match without regard to case).
    list.push_back({mod, "wrong-gauge-name", [](m_t& m) { m.bytes[m.at.gauge_name] = 'x'; }, "holds no gauge named"});
    list.push_back({mod, "gauge-name-outside", [](m_t& m) { m.put_u32(m.at.header + field(offsetof(GAUGEHDR, gauge_name)), m.outside()); }, "name at"});
    list.push_back({mod, "element-list-outside", [](m_t& m) { m.put_u32(m.at.header + field(offsetof(GAUGEHDR, element_list)), m.outside()); }, "element list at"});
    // A zero in the first slot is the list's end marker, so the list is readable and holds
    // nothing, not even a background.
    list.push_back({mod, "empty-element-list", [](m_t& m) { m.put_u32(m.at.element_list, 0); }, "empty element list"});
    list.push_back({mod, "install-routine-outside", [](m_t& m) { m.put_u32(m.at.header + field(offsetof(GAUGEHDR, install_routine)), m.outside()); }, "install routine at"});
    list.push_back({mod, "background-outside", [](m_t& m) { m.put_u32(m.at.element_list, m.outside()); }, "background element at"});
    // An element's type is its first field, so this write changes the kind and leaves the rest of
    // the header as it was.
    list.push_back({mod, "background-not-an-image", [](m_t& m) { m.put_u32(m.at.background, ELEMENT_TYPE_NEEDLE); }, "expected a static image"});

    // -- the element tree --
    list.push_back({mod, "child-list-outside", [](m_t& m) { m.put_u32(m.at.background + field(offsetof(ELEMENT_HEADER, child_list)), m.outside()); }, "child list at"});
    // Here the list itself is sound and its first entry is bad, whereas in the defect before it
    // the pointer to the list is bad.
    list.push_back({mod, "child-outside", [](m_t& m) { m.put_u32(m.at.child_list, m.outside()); }, "lies outside the module"});
    // An element of a kind the host does not know is walked by its header, which must hold.
    list.push_back({mod, "unknown-kind-child-list-outside", [](m_t& m) {
                      // Damage through children.at(0) throws for a gauge without children, so a
                      // gauge added to the common list needs at least one.
                      m.put_u32(m.at.children.at(0).offset, 9);
                      m.put_u32(m.at.children.at(0).offset + field(offsetof(ELEMENT_HEADER, child_list)), m.outside());
                    }, "child list at"});
    // The list's NULL end replaced by its first entry again: it never ends.
    list.push_back({mod, "child-list-no-end", [](m_t& m) {
                      // The end marker sits one 4-byte slot past the last child: with three
                      // children it is at offset 12 of the list.
                      std::uint32_t end = m.at.child_list + 4 * std::uint32_t(m.at.children.size());
                      m.put_pointer(end, m.at.children.at(0).offset);
                    }, "appears twice in the element tree"});
    // A child's own child list leads back to the gauge's element list: a cycle.
    list.push_back({mod, "child-list-cycle", [](m_t& m) {
                      // The element list begins with the background, so walking down from this
                      // child arrives at the background a second time.
                      m.put_pointer(m.at.children.at(0).offset + field(offsetof(ELEMENT_HEADER, child_list)), m.at.element_list);
                    }, "appears twice in the element tree"});
    list.push_back({mod, "failure-records-outside", [](m_t& m) { m.put_u32(m.at.background + field(offsetof(ELEMENT_HEADER, failure_records)), m.outside()); }, "failure records at"});

    // -- the mouse rectangle list --
    list.push_back({mod, "mouse-list-outside", [](m_t& m) {
                      // The list is reached through addresses held in the module's code, not
                      // through a field of the gauge header, so every reference found there is
                      // turned to the outside address.
                      for (std::uint32_t at : code_references(m, m.address_of(m.at.mouse_list))) m.put_u32(at, m.outside());
                    }, "mouse rectangle list at"});
    list.push_back({mod, "mouse-list-no-opening-parent", [](m_t& m) { m.put_u32(mouse_rect(m, 0), MOUSE_RECT_CHILD); }, "does not open with a parent"});
    // mouse_rect counts records from 0 and the host's messages count from 1, so index 1 is
    // reported as mouse rectangle 2.
    list.push_back({mod, "mouse-list-unknown-type", [](m_t& m) { m.put_u32(mouse_rect(m, 1), 7); }, "mouse rectangle 2 has unknown type 7"});
    // The end-of-list record turned into a child: the list runs on into whatever follows.
    list.push_back({mod, "mouse-list-no-end", [](m_t& m) {
                      // The last two records are the one that closes the outermost parent and the
                      // one that ends the list. Both must go for the list to run on. What follows
                      // it in memory decides which complaint comes first, so the expected text is
                      // only the part they share.
                      m.put_u32(mouse_rect(m, m.at.mouse_count - 2), MOUSE_RECT_CHILD);
                      m.put_u32(mouse_rect(m, m.at.mouse_count - 1), MOUSE_RECT_CHILD);
                    }, "mouse rectangle"});
    // The record before this one has already closed the outermost parent, so a parent placed here
    // opens outside it.
    list.push_back({mod, "mouse-list-parent-after-end", [](m_t& m) { m.put_u32(mouse_rect(m, m.at.mouse_count - 1), MOUSE_RECT_PARENT); }, "lies after the outermost parent was closed"});
    // With the closing record turned into a child, the end of the list arrives while the outermost
    // parent is still open.
    list.push_back({mod, "mouse-list-unclosed-parent", [](m_t& m) { m.put_u32(mouse_rect(m, m.at.mouse_count - 2), MOUSE_RECT_CHILD); }, "ends inside an open parent"});
    list.push_back({mod, "mouse-list-extra-end-parent", [](m_t& m) { m.put_u32(mouse_rect(m, m.at.mouse_count - 1), MOUSE_RECT_END_PARENT); }, "closes a parent that is not open"});
    list.push_back({mod, "mouse-function-outside", [](m_t& m) { m.put_u32(mouse_rect(m, 0) + field(offsetof(MOUSERECT, mouse_function)), m.outside()); }, "mouse function at"});

    // -- bitmaps --
    list.push_back({mod, "missing-background-bitmap", [](m_t& m) { m.put_u32(m.bitmap_id_entry(0x1000), 0x1001); }, "bitmap 0x1000 is not among the module's resources"});
    list.push_back({mod, "background-bitmap-id-changed", [](m_t& m) { m.put_u32(m.at.background + field(offsetof(ELEMENT_HEADER, resource_id)), 0x1001); }, "bitmap 0x1001 is not among the module's resources"});
    // One overwritten field of the background's bitmap header, with the message that value must
    // bring.
    struct dib_defect {
      const char* name;
      std::uint32_t field;  // offset in BITMAPINFOHEADER
      std::uint32_t size;   // 2 or 4 bytes
      std::uint32_t value;
      const char* expected;
    };
    // Offset 14 is the bit count, 16 the compression, 0 the header's own size, 4 the width, 8 the
    // height and 32 the palette count. A negative height is legal and means rows stored from the
    // top, but 0x80000000 has no positive counterpart in 32 bits. 4000 rows is a believable height
    // that needs more data than the resource holds.
    const dib_defect dibs[] = {
        {"bitmap-24-bit", 14, 2, 24, "has 24 bits per pixel; gauge bitmaps are 8 bits a pixel, uncompressed"},
        {"bitmap-4-bit", 14, 2, 4, "has 4 bits per pixel"},
        {"bitmap-1-bit", 14, 2, 1, "has 1 bits per pixel"},
        {"bitmap-32-bit", 14, 2, 32, "has 32 bits per pixel"},
        {"bitmap-rle8", 16, 4, BI_RLE8, "is compressed (method 1); gauge bitmaps are 8 bits a pixel, uncompressed"},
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
                        // The bit count is a 2-byte field with the compression right behind it at
                        // offset 16. A 4-byte write at 14 would change both, so 24 goes in as the
                        // bytes 18 00 alone.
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
  // Works in two steps: the field is chosen now, and its file offset is found when a module is
  // given, because the needle record lies at a different place in each module.
  auto needle_field = [needle](size_t f) { return [needle, f](const m_t& m) { return needle(m) + field(f); }; };
  // This is where the pointer to the table is stored, not where the table is. Defects that change
  // an entry must follow the pointer first.
  auto calibration = needle_field(offsetof(ELEMENT_NEEDLE, nonlinearity));
  auto calibration_count = needle_field(offsetof(ELEMENT_NEEDLE, nonlinearity_count));
  list.push_back({"boostdial", "calibration-table-outside", [=](m_t& m) { m.put_u32(calibration(m), m.outside()); }, "calibration table at"});
  // The target is inside the module, so a range check alone would accept it. What is wrong is the
  // kind of section it lies in.
  list.push_back({"boostdial", "calibration-table-in-code", [=](m_t& m) { m.put_pointer(calibration(m), m.at.routines[0]); }, "calibration table lies in read-only data"});
  // The field is signed, so 0xFFFFFFFF reads as -1 and 0x7FFFFFFF as the largest count. The last
  // branch of the name takes whatever is left, so a further count needs a branch of its own or it
  // would share the name for 100000.
  for (std::uint32_t count : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 100000u})
    list.push_back({"boostdial", count == 0 ? "calibration-count-zero" : count == 0xFFFFFFFF ? "calibration-count-negative"
                                 : count == 0x7FFFFFFF ? "calibration-count-huge" : "calibration-count-100000",
                    [=](m_t& m) { m.put_u32(calibration_count(m), count); }, "calibration table has"});
  // At 24 bytes an entry, 200 entries claim 4800 bytes from the start of a table that has seven.
  list.push_back({"boostdial", "calibration-count-past-data", [=](m_t& m) { m.put_u32(calibration_count(m), 200); }, "calibration table"});
  list.push_back({"boostdial", "calibration-value-not-a-number", [=](m_t& m) {
                    // The stored pointer is an address: taking off the image base gives an offset
                    // in the image, and file_offset turns that into a position in the file. An
                    // entry is 24 bytes with its value 8 bytes in, so index 2 is written at 56 and
                    // reported as entry 3.
                    m.put_f64(m.file_offset(m.u32(calibration(m)) - m.image_base()) + 2 * 24 + 8,
                              std::numeric_limits<double>::quiet_NaN());
                  }, "entry 3 is not a number"});
  list.push_back({"boostdial", "calibration-values-out-of-order", [=](m_t& m) {
                    // Index 3 holds 25 in a rising table. With 12 there the values run 10, 15, 20,
                    // 12, and the order breaks at the fourth entry.
                    m.put_f64(m.file_offset(m.u32(calibration(m)) - m.image_base()) + 3 * 24 + 8, 12.0);
                  }, "not in one order at entry 4"});
  list.push_back({"boostdial", "needle-callback-outside", [=](m_t& m) { m.put_u32(needle_field(offsetof(ELEMENT_NEEDLE, update_cb))(m), m.outside()); }, "needle callback at"});
  list.push_back({"boostdial", "missing-needle-bitmap", [=](m_t& m) { m.put_u32(needle(m) + field(offsetof(ELEMENT_HEADER, resource_id)), 0x2001); }, "bitmap 0x2001 is not among the module's resources"});
  list.push_back({"boostdial", "needle-bitmap-24-bit", [](m_t& m) { m.put_bytes(m.bitmap_data(0x2000) + 14, {24, 0}); }, "has 24 bits per pixel"});
  // code_at follows the callback pointer to the code it names. The pointer itself stays good, so
  // the module loads and fails when the needle is updated.
  list.push_back({"boostdial", "needle-callback-faults", [=](m_t& m) {
                    m.put_code(code_at(m, needle_field(offsetof(ELEMENT_NEEDLE, update_cb))(m)), read_null);
                  }, "needle callback: access violation reading address 0x00000000", {}, 4});
  list.push_back({"boostdial", "needle-callback-breakpoint", [=](m_t& m) {
                    m.put_code(code_at(m, needle_field(offsetof(ELEMENT_NEEDLE, update_cb))(m)), breakpoint);
                  }, "needle callback: breakpoint", {}, 4});
  // call to itself, for ever: the stack runs out
  list.push_back({"boostdial", "needle-callback-recurses", [=](m_t& m) {
                    // The displacement is -5, counted from the end of this 5-byte call, which
                    // leads back to its own first byte. Each round pushes another return address.
                    m.put_code(code_at(m, needle_field(offsetof(ELEMENT_NEEDLE, update_cb))(m)), {0xE8, 0xFB, 0xFF, 0xFF, 0xFF});
                  }, "needle callback: stack overflow", {}, 4});
  // mov eax, <outside>; jmp eax: code that leaves the module for nowhere
  list.push_back({"boostdial", "needle-callback-jumps-outside", [=](m_t& m) {
                    // The address is split low byte first, as mov eax takes it. The jump goes
                    // through a register because a relative jump would depend on where the module
                    // was loaded.
                    std::uint32_t to = m.outside();
                    m.put_code(code_at(m, needle_field(offsetof(ELEMENT_NEEDLE, update_cb))(m)),
                                {0xB8, std::uint8_t(to), std::uint8_t(to >> 8), std::uint8_t(to >> 16), std::uint8_t(to >> 24), 0xFF, 0xE0});
                  }, "outside every module", {}, 4});

  for (const char* mod : {"hdgread", "tachread"}) {
    // Gives the file offset of a field in the module's string element, so both modules can share
    // the defects below.
    auto text = [](const m_t& m, size_t f) { return m.at.child(ELEMENT_TYPE_STRING) + field(f); };
    for (std::uint32_t count : {0u, 0xFFFFFFFFu, 100000u})
      list.push_back({mod, count == 0 ? "max-chars-zero" : count == 100000 ? "max-chars-100000" : "max-chars-huge",
                      [=](m_t& m) { m.put_u32(text(m, offsetof(ELEMENT_STRING, max_chars)), count); }, "declares a maximum of"});
    // A maximum of 1 is an acceptable declaration, so this shows only once the callback has run
    // and written more than that.
    list.push_back({mod, "max-chars-too-small", [=](m_t& m) { m.put_u32(text(m, offsetof(ELEMENT_STRING, max_chars)), 1); }, "wrote past its text buffer of 1 characters", {}, 4});
    // The pointer must be empty in the file. The background's address is a valid one inside the
    // module, so the sole thing wrong is that the field is already set.
    list.push_back({mod, "text-buffer-preset", [=](m_t& m) { m.put_pointer(text(m, offsetof(ELEMENT_STRING, string)), m.at.background); }, "already holds a text buffer pointer"});
    list.push_back({mod, "text-box-absurd", [=](m_t& m) { m.put_u32(text(m, offsetof(ELEMENT_STRING, box_size)), 0x80000000); }, "unusable box size"});
    list.push_back({mod, "font-name-unterminated", [=](m_t& m) {
                      // All 32 bytes of the name become letters, leaving no zero byte to end it.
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
    // A third image is claimed where the module has two. Images two and three are looked up as
    // 0x2003 and 0x2006, so the ids go up in steps of 3.
    list.push_back({mod, "icon-image-missing", [=](m_t& m) { m.put_u32(icon(m, offsetof(ELEMENT_ICON, image_count)), 3); }, "image 3 of 3: bitmap 0x2006 is not among"});
    list.push_back({mod, "icon-on-image-missing", [](m_t& m) { m.put_u32(m.bitmap_id_entry(0x2003), 0x2004); }, "image 2 of 2: bitmap 0x2003 is not among"});
    list.push_back({mod, "icon-on-image-8-to-24-bit", [](m_t& m) { m.put_bytes(m.bitmap_data(0x2003) + 14, {24, 0}); }, "has 24 bits per pixel"});
    // Windows resource ids have 16 bits, so this value cannot name a resource whatever the module
    // holds.
    list.push_back({mod, "icon-resource-id-absurd", [=](m_t& m) { m.put_u32(icon(m, offsetof(ELEMENT_HEADER, resource_id)), 0xFFFFFFF0); }, "outside the resource ids"});
  }

  // levrack's knobs and drags.
  list.push_back({"levrack", "missing-knob-bitmap", [](m_t& m) { m.put_u32(m.bitmap_id_entry(0x3000), 0x3001); }, "bitmap 0x3000 is not among the module's resources"});
  list.push_back({"levrack", "knob-bitmap-24-bit", [](m_t& m) { m.put_bytes(m.bitmap_data(0x4000) + 14, {24, 0}); }, "has 24 bits per pixel"});
  list.push_back({"levrack", "drag-function-outside", [](m_t& m) { m.put_u32(mouse_rect(m, 2) + field(offsetof(MOUSERECT, mouse_function)), m.outside()); }, "mouse rectangle 3 mouse function at"});
  // This rectangle already has a mouse function, so giving it an event id as well makes the record
  // name two actions for one click area.
  list.push_back({"levrack", "drag-names-event-and-function", [](m_t& m) { m.put_u32(mouse_rect(m, 2) + field(offsetof(MOUSERECT, event_id)), 0x1011C); }, "names both event 0x1011C and a mouse function"});
  list.push_back({"levrack", "drag-box-beyond-32-bits", [](m_t& m) {
                    // 0x7FFFFFF0 is 15 below the largest signed 32-bit number. The coordinate fits
                    // by itself, but adding a width or an offset of 16 or more to it does not.
                    m.put_u32(mouse_rect(m, 1) + field(offsetof(MOUSERECT, box)), 0x7FFFFFF0);
                  }, "beyond the 32-bit pixel range"});
  // A mouse function runs only in answer to the mouse, so this entry and the next carry the
  // arguments that perform a drag. Without them the damaged code would not be reached.
  list.push_back({"levrack", "drag-function-faults", [](m_t& m) {
                    m.put_code(code_at(m, mouse_rect(m, 2) + field(offsetof(MOUSERECT, mouse_function))), read_null);
                  }, "mouse function: access violation reading address 0x00000000", {"--drag", "40,75"}, 4});
  list.push_back({"levrack", "drag-function-illegal-instruction", [](m_t& m) {
                    m.put_code(code_at(m, mouse_rect(m, 11) + field(offsetof(MOUSERECT, mouse_function))), ud2);
                  }, "mouse function: illegal instruction", {"--drag", "240,75:240,10"}, 4});
  return list;
}

// A separate list that corpus_defect does not search. The helpers come first and are copied into
// the closures that use them. Those that search the file throw when they do not find their target,
// so an entry cannot pass for damaged while its module is unchanged.
std::vector<defect> validation_defects() {
  using m_t = module_bytes;
  // The bytes of `from` replaced by `to`, of the same length, wherever they occur.
  auto replace = [](m_t& m, const std::string& from, const std::string& to) {
    // Every occurrence is replaced, not just the first. Both strings must have the same length: a
    // longer one would overwrite the bytes behind the match, a shorter one would leave part of the
    // old text.
    bool found = false;
    for (size_t at = 0; at + from.size() <= m.bytes.size(); ++at)
      if (std::memcmp(&m.bytes[at], from.data(), from.size()) == 0)
        std::memcpy(&m.bytes[at], to.data(), to.size()), found = true;
    if (!found) throw std::runtime_error(m.file + ": holds no \"" + from + "\"");
  };
  // Version resources hold their text as UTF-16, low byte first, so "ab" becomes 61 00 62 00. This
  // simple widening holds for ASCII only.
  auto utf16 = [](const std::string& s) {
    std::string out;
    for (char c : s) out += c, out += '\0';
    return out;
  };
  auto section_header = [](const m_t& m, const char* name) {
    // The section table follows the 4-byte signature, the 20-byte file header and the optional
    // header, whose size is the 16-bit field at nt + 20. The mask drops the characteristics read
    // along with it. A size of 0xE0 puts the table at nt + 248.
    std::uint32_t nt = m.u32(0x3C), table = nt + 24 + (m.u32(nt + 20) & 0xFFFF);
    // Section headers are 40 bytes apart. The name field is 8 bytes and has no NUL when full, so
    // the comparison stops at 8.
    for (std::uint32_t h = table; h + 40 <= m.bytes.size(); h += 40)
      if (std::strncmp(reinterpret_cast<const char*>(&m.bytes[h]), name, 8) == 0) return h;
    throw std::runtime_error(m.file + ": no section " + name);
  };
  std::vector<defect> list;
  // Both names have ten characters, as replace requires.
  list.push_back({"hdgread", "imports-foreign-dll", [=](m_t& m) { replace(m, "USER32.dll", "LIBGCC.dll"); },
                  "imports from LIBGCC.dll"});
  list.push_back({"boostdial", "relocations-stripped", [](m_t& m) {
                    std::uint32_t at = m.u32(0x3C) + 22;  // the file header's characteristics
                    // The flag is in the low byte of the 16-bit field, and the high byte is
                    // written back as it was.
                    m.put_bytes(at, {std::uint8_t(m.bytes.at(at) | IMAGE_FILE_RELOCS_STRIPPED), m.bytes.at(at + 1)});
                  }, "relocations stripped"});
  list.push_back({"boostdial", "no-relocations", [](m_t& m) {
                    // The data directories start 96 bytes into a 32-bit optional header, 8 bytes
                    // each. Clearing address and size removes the relocation table while the
                    // stripped flag stays unset, so this is told apart from the defect above.
                    std::uint32_t dir = m.u32(0x3C) + 24 + 96 + 8 * PE_DIR_BASERELOC;
                    m.put_u32(dir, 0), m.put_u32(dir + 4, 0);
                  }, "no base relocations"});
  list.push_back({"boostdial", "version-without-product-name",
                  [=](m_t& m) { replace(m, utf16("ProductName"), utf16("ProductNamf")); }, "no ProductName"});
  // ProductName (and the names beginning with the gauge's) naming another gauge, the rest NULs.
  list.push_back({"boostdial", "product-name-another-gauge",
                  [=](m_t& m) { replace(m, utf16("boostdial"), utf16(std::string("hdgread\0\0", 9))); },
                  "has ProductName \"hdgread\", expected the gauge name \"boostdial\""});
  list.push_back({"boostdial", "data-read-only", [=](m_t& m) {
                    // The characteristics are the last field of a section header, at offset 36.
                    // Only the write bit is cleared, so the records keep their place and content.
                    std::uint32_t at = section_header(m, ".data") + 36;
                    m.put_u32(at, m.u32(at) & ~std::uint32_t(IMAGE_SCN_MEM_WRITE));
                  }, "lies in read-only .data"});
  list.push_back({"boostdial", "child-names-another-header", [](m_t& m) {
                    // The background is a valid address in the module, so only a comparison with
                    // the gauge's own header shows the mistake.
                    m.put_pointer(m.at.children.at(0).offset + std::uint32_t(offsetof(ELEMENT_HEADER, gauge_header)), m.at.background);
                  }, "names the gauge header at"});
  // The header's update routine is the draw routine: update calls element_list_plot.
  list.push_back({"boostdial", "update-routine-draws", [](m_t& m) {
                    m.put_pointer(m.at.header + std::uint32_t(offsetof(GAUGEHDR, update_routine)), m.at.routines[5]);
                  }, "update routine called element_list_plot; expected element_list_update"});
  list.push_back({"boostdial", "needle-callback-returns-nan", [](m_t& m) {
                    // ret 4 takes the single pointer argument off the stack as the caller expects,
                    // so the call itself is in order and only the returned value is wrong.
                    std::uint32_t cb = m.at.child(ELEMENT_TYPE_NEEDLE) + std::uint32_t(offsetof(ELEMENT_NEEDLE, update_cb));
                    // fldz; fdiv st(0), st(0); ret 4: 0 / 0 on the x87 stack, the result register
                    m.put_code(detail::code_at(m, cb), {0xD9, 0xEE, 0xD8, 0xF0, 0xC2, 0x04, 0x00});
                  }, "nan for the value 0;"});
  list.push_back({"boostdial", "needle-callback-returns-infinity", [](m_t& m) {
                    // The division gives infinity only while the x87 division-by-zero exception is
                    // masked. Unmasked, it would fault instead of returning a value.
                    std::uint32_t cb = m.at.child(ELEMENT_TYPE_NEEDLE) + std::uint32_t(offsetof(ELEMENT_NEEDLE, update_cb));
                    // fld1; fldz; fdivp: 1 / 0 on the x87 stack, the result register; ret 4
                    m.put_code(detail::code_at(m, cb), {0xD9, 0xE8, 0xD9, 0xEE, 0xDE, 0xF9, 0xC2, 0x04, 0x00});
                  }, "inf for the value 0;"});
  // The routine neither returns nor faults, so only a limit on its running time can reveal it.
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
    // Follows the pointer to the record's present place in the file, from which the read-only case
    // makes its copy.
    std::uint32_t from = m.file_offset(m.u32(pointer) - m.image_base());
    if (read_only) {
      // The copy starts at the next multiple of 16 after the section's data: a virtual size of
      // 0x1234 gives 0x1240. It must end within the section's bytes in the file, or it would
      // overwrite the section behind, hence the check below.
      std::uint32_t to = raw_offset + ((virtual_size + 15) & ~15u);
      if (to + bytes > raw_offset + raw_size) throw std::runtime_error(m.file + ": no room in .rdata");
      m.put_bytes(to, std::vector<std::uint8_t>(m.bytes.begin() + from, m.bytes.begin() + from + bytes));
      m.put_pointer(pointer, to);
    } else {  // the copy's bytes are zeros there, so the record moved must be all zeros at its end
      // The section is made 0x100 bytes longer in memory than in the file, and the pointer goes to
      // the middle of that stretch. With 0x200 bytes in the file, the size becomes 0x300 and the
      // record lies at 0x280, with 0x80 bytes of room. That place has no file offset, so the
      // address is computed and stored by put_u32.
      m.put_u32(h + 8, raw_size + 0x100);
      m.put_u32(pointer, m.image_base() + m.u32(h + 12) + raw_size + 0x80);
    }
  };
  auto failure_records = [](const m_t& m) { return m.at.child(ELEMENT_TYPE_STRING) + std::uint32_t(offsetof(ELEMENT_HEADER, failure_records)); };
  list.push_back({"hdgread", "failure-records-read-only", [=](m_t& m) { move_record(m, failure_records(m), 16, true); },
                  "read-only data holds the failure records"});
  // Ten bytes are the nine letters of the name and its NUL.
  list.push_back({"boostdial", "gauge-name-read-only",
                  [=](m_t& m) { move_record(m, m.at.header + std::uint32_t(offsetof(GAUGEHDR, gauge_name)), 10, true); },
                  "read-only data holds the gauge name"});
  list.push_back({"hdgread", "failure-records-uninitialised", [=](m_t& m) { move_record(m, failure_records(m), 8, false); },
                  "uninitialised data (the loader's zero fill) holds the failure records"});
  // Module code that leaves the x87 state to the caller: the frame's default_fpu with one of its
  // two steps turned into NOPs. Without fldcw the callback computes in the caller's precision
  // and rounding; without fldenv it returns with its own control word in place of the caller's.
  auto nop_out = [](m_t& m, std::uint32_t from, const std::vector<std::uint8_t>& opcode, size_t length) {
    // The bytes are compared at every position without decoding instructions, and the first match
    // is taken. The pattern must therefore not turn up earlier inside another instruction.
    for (std::uint32_t at = from; at < from + 256; ++at)
      if (std::equal(opcode.begin(), opcode.end(), m.bytes.begin() + at)) {
        // The length covers the operand too. If only the opcode were blanked, the operand's bytes
        // would be run as code.
        m.put_code(at, std::vector<std::uint8_t>(length, 0x90));
        return;
      }
    throw std::runtime_error(m.file + ": no such instruction in the 256 bytes from " + std::to_string(from));
  };
  // Only the fixed leading bytes are listed, since the operands vary. fldcw with a 32-bit address
  // is 6 bytes in all, and fldenv with a one-byte offset from esp is 4, the lengths passed to
  // nop_out below.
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
                    // The search starts at the first code section and the return ends the loop
                    // there, so the shared routine's fldcw has to lie in that section's first 256
                    // bytes.
                    for (const pe_section& s : m.pe.sections)
                      if (s.code()) return nop_out(m, s.raw_offset, fldcw_absolute, 6);
                  }, "under 24-bit precision"});
  return list;
}

// Turns the first child into an element of unknown kind that is otherwise well formed, and hangs
// the second child beneath it. Each element is still reached exactly once, so the tree itself is
// sound. The entry is built on the first call and the reference stays valid until the program
// ends.
const defect& unknown_element_kind() {
  static const defect d{"levrack", "unknown-element-kind", [](module_bytes& m) {
    const record_offsets& at = m.at;
    // The record's slider fields provide the room for the new child list, which takes 8 bytes: one
    // entry and its NULL.
    const std::uint32_t unknown = at.children.at(0).offset, list = unknown + std::uint32_t(offsetof(ELEMENT_SLIDER, panel_fields));
    m.put_u32(unknown, 9);
    m.put_pointer(list, at.children.at(1).offset);
    m.put_u32(list + 4, 0);
    m.put_pointer(unknown + std::uint32_t(offsetof(ELEMENT_HEADER, child_list)), list);
    // Closes the gap left by the second child, which would otherwise appear twice in the tree.
    // With children a, b, c, d the slots become a, c, d, and the last one is then set to NULL.
    for (size_t i = 1; i + 1 < at.children.size(); ++i) m.put_pointer(at.child_list + 4 * std::uint32_t(i), at.children.at(i + 1).offset);
    m.put_null(at.child_list + 4 * std::uint32_t(at.children.size() - 1));
  }, "element at"};
  return d;
}

// The corpus is built on the first call and kept, so the returned reference stays valid. Both
// names must match, because the same defect name is used for many modules. A pair that is not
// found throws, so a misspelt name cannot go unnoticed.
const defect& corpus_defect(const std::string& module, const std::string& name) {
  static const std::vector<defect> corpus = defects();
  for (const defect& d : corpus)
    if (d.module == module && d.name == name) return d;
  throw std::runtime_error("no defect " + name + " of " + module + " in the corpus");
}

}  // namespace damaged
