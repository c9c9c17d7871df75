// Reading a module's element records where the gauge format leaves their layout open
// (frame/gauge_format.h: layout_choices, RECORD_LAYOUT; docs/record-format.md). Every open
// choice that moves a field the host reads is tried, with the same values for every record of a
// kind in the module: a record is well formed under a layout when what the host reads of it
// there is what such a record can hold (its pointers inside the module, or null where the format
// allows; counts 1 to 256; a box of 1 to 4096 pixels a side; colours that are COLORREFs; the face
// name printable, not empty and ended within its 32 bytes; the weight 0 to 1000; a Windows
// character set; DrawText bits alone), and degenerate when it would show nothing move (a needle
// or slider that names no variable, a zero scale, a calibration of one value; a string element
// with no callback). Ours is read when it is the only layout that fits; where exactly one other
// fits, that one, with a warning; where none or several fit, the records cannot be told, and say
// so. A field the panel system fills (a text buffer's address) may hold what another gauge of the
// same module was given: outside the module.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "files/module_image.h"
#include "gauge_format.h"

namespace panelhost {

// A field of a record at a byte offset (a layout's NEEDLE_FIELDS, SLIDER_FIELDS, STRING_FIELDS).
template <class T> T* field_at(ELEMENT_HEADER* e, size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(e) + offset);
}
template <class T> const T* field_at(const ELEMENT_HEADER* e, size_t offset) {
  return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(e) + offset);
}

// The row of layout_choices for an open choice; the values tried for it, ours first.
const LAYOUT_CHOICE& layout_choice_row(OPEN_CHOICE c);
std::span<const size_t> open_choice_values(OPEN_CHOICE c);
// The bytes of an element record that the host reads under a layout: from its start to its last
// field's end (the panel system's words after that are not read, and a module may leave them
// out); the element header's for a kind the host does not know.
size_t record_end(UINT32 element_type, const RECORD_LAYOUT& l);

// What is wrong with a record under a layout ("" when it is well formed), and why it would show
// nothing move ("" when it is not degenerate).
std::string ill_formed(const module_image& m, const ELEMENT_HEADER* e, const RECORD_LAYOUT& l);
std::string degenerate(const ELEMENT_HEADER* e, const RECORD_LAYOUT& l);

// The values --layout CHOICE=N sets, by open choice.
using layout_pins = std::map<OPEN_CHOICE, size_t>;
// "needle_words_after_callback=3" (or several, joined by commas) into `pins`: an unknown name, a
// choice that moves no field the host reads or a value it does not take is a host_error naming
// the names and values there are.
void add_layout_pins(const std::string& text, layout_pins& pins);
// "needle_words_after_callback=3", the choices of a kind's layout that are not ours, joined by
// spaces; "our layout" for ours.
std::string layout_text(UINT32 element_type, const RECORD_LAYOUT& l);

// How a module's element records are read: a layout, and for each kind with open choices what
// fits it.
struct layout_reading {
  RECORD_LAYOUT layout = our_layout;
  struct kind {
    UINT32 element_type;
    std::vector<RECORD_LAYOUT> fits;  // the layouts its records fit, ours first if it is one
    std::string ours;                 // why ours does not fit them; "" when it does
    bool pinned = false;              // read as --layout set it
  };
  std::vector<kind> kinds;
  std::vector<std::string> warnings;  // a layout other than ours read, each in one line
  std::string refusal;                // a kind whose records fit no layout or several, in one line
};

// The layout the module's elements (every element of the tree) are read under: for each kind,
// the pinned values where set, else the one layout that fits (ours if it does and no other
// does). `what` begins each line ("boostdial.gau: gauge \"boostdial\"").
layout_reading read_record_layout(const module_image& m, const std::vector<ELEMENT_HEADER*>& elements,
                                  const layout_pins& pins, const std::string& what);

}  // namespace panelhost
