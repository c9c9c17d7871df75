// What the host keeps for an installed element, and the kinds of element it handles.
#pragma once

#include <memory>

#include "gauge_format.h"
#include "util/canvas.h"

namespace panelhost {

class gauge;

// One element of the installed tree: the host's own state for it.
struct element {
  ELEMENT_HEADER* record;
  virtual ~element() = default;
  virtual void update(gauge&) {}
  virtual void draw(gauge&, canvas&) {}
  virtual void kill(gauge&) {}  // releases what install attached to the record
  explicit element(ELEMENT_HEADER* r) : record(r) {}
};

// How the host handles one element type.
struct element_kind {
  UINT32 type;
  const char* name;
  size_t record_size;
  std::unique_ptr<element> (*install)(gauge&, ELEMENT_HEADER*);
};
const element_kind* find_element_kind(UINT32 type);
const char* element_type_name(UINT32 type);

// Copies the token variable's value into the record's current value field.
void fill_source_var(gauge& g, MODULE_VAR& var);
// The font the host draws a string element's text in: the declared face, weight and character
// set, anti-aliased, with a cell height of the box's height less 2 pixels (the records declare
// no height).
HFONT string_font(const ELEMENT_STRING& record);

}  // namespace panelhost
