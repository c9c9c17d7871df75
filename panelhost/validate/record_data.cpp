// validate's record data check: every record the gauge header reaches lies in writable data
// that the file initialises. The panel system writes its own fields into the records and reads
// the module's values from them, so none may be const (read-only data) or left to the loader's
// zero fill. The gauge name is text, not a record: it may be read-only.
#include <cstring>

#include "inspect/inspect.h"
#include "validate/checks.h"

namespace panelhost::validation {
namespace {

// Entries up to and including the terminating NULL (the loader has checked that it comes).
size_t list_bytes(ELEMENT_HEADER** list) {
  size_t n = 0;
  while (list[n]) ++n;
  return (n + 1) * sizeof *list;
}

// Each record checked for its place: writable and initialised in the file.
struct record_places {
  const module_image& m;
  size_t records = 0;

  void place(const void* p, size_t bytes, const std::string& what) {
    ++records;
    if (!m.writable(p, bytes))
      throw failure("read-only data holds " + what + "; the panel system writes into the records, so none may be const");
    if (!m.initialised(p, bytes))
      throw failure("uninitialised data (the loader's zero fill) holds " + what +
                    "; every record must hold its values in the file");
  }

  // Text a record points to, which the panel system reads and never writes (the gauge name):
  // read-only data will do, as compilers put string literals there, but its bytes come from the
  // file.
  void text(const char* p, const std::string& what) {
    if (!m.initialised(p, std::strlen(p) + 1))
      throw failure("uninitialised data (the loader's zero fill) holds " + what + "; it must hold its text in the file");
  }

  void element(const gauge& g, ELEMENT_HEADER* e) {
    const std::string what = element_text(g, e);
    const element_kind* kind = find_element_kind(e->element_type);
    place(e, record_end(e->element_type, g.layout()), what);  // what the host reads of it; of an unknown kind, its header
    if (e->child_list) place(e->child_list, list_bytes(e->child_list), "the child list of " + what);
    if (FAILURE_RECORD* f = e->failure_records) {
      size_t n = 0;
      while (f[n].failure_key || f[n].failure_action) ++n;
      place(f, (n + 1) * sizeof *f, "the failure records of " + what);
    }
    std::vector<owned_record> owned;
    if (kind && kind->owned_records) kind->owned_records(e, g.layout(), m, owned);
    for (const owned_record& r : owned) place(r.at, r.bytes, std::string(r.what) + " of " + what);
  }

  // The mouse rectangle list, which only the install routine names.
  void mouse_list(gauge& g) {
    const MOUSERECT* list = installed_mouse_list(g);
    if (!list) return;
    try {
      read_mouse_list(m, list, g.size());  // inside the module, and ended
    } catch (const host_error&) {
      return;  // the install check reports what is wrong with the list
    }
    size_t n = 0;
    while (list[n].rect_type != MOUSE_RECT_EOL) ++n;
    place(list, (n + 1) * sizeof *list, "the mouse rectangle list");
  }
};

}  // namespace

std::string record_data_check(context& c) {
  gauge& g = *c.g;
  record_places r{g.image()};
  GAUGEHDR* h = g.header();
  r.place(h, sizeof *h, "the gauge header");
  r.text(h->gauge_name, "the gauge name");
  r.place(h->element_list, list_bytes(h->element_list), "the element list");
  for (auto [e, depth] : element_tree(g)) r.element(g, e);
  r.mouse_list(g);
  return counted(r.records, "record") + " (header, lists, elements, failure records, calibration tables, "
                                        "mouse rectangles), all in writable, initialised data; the gauge name "
                                        "in initialised data";
}

}  // namespace panelhost::validation
