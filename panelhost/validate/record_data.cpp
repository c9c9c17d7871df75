// validate's record data check: every record the gauge header reaches lies in writable data
// that the file initialises. The panel system writes its own fields into the records and reads
// the module's values from them, so none may be const (read-only data) or left to the loader's
// zero fill.
#include <cstring>

#include "host/recorder.h"
#include "inspect/inspect.h"
#include "validate/checks.h"

namespace panelhost::validation {

std::string record_data_check(context& c) {
  gauge& g = *c.g;
  const module_image& m = g.image();
  size_t records = 0;
  auto place = [&](const void* p, size_t bytes, const std::string& what) {
    ++records;
    if (!m.writable(p, bytes))
      throw failure("read-only data holds " + what + "; the panel system writes into the records, so none may be const");
    if (!m.initialised(p, bytes))
      throw failure("uninitialised data (the loader's zero fill) holds " + what +
                    "; every record must hold its values in the file");
  };
  // Entries up to and including the terminating NULL (the loader has checked that it comes).
  auto list_bytes = [](ELEMENT_HEADER** list) {
    size_t n = 0;
    while (list[n]) ++n;
    return (n + 1) * sizeof *list;
  };
  GAUGEHDR* h = g.header();
  place(h, sizeof *h, "the gauge header");
  place(h->gauge_name, std::strlen(h->gauge_name) + 1, "the gauge name");
  place(h->element_list, list_bytes(h->element_list), "the element list");
  for (auto [e, depth] : element_tree(g)) {
    const std::string what = element_text(g, e);
    place(e, find_element_kind(e->element_type)->record_size, what);
    if (e->child_list) place(e->child_list, list_bytes(e->child_list), "the child list of " + what);
    if (FAILURE_RECORD* f = e->failure_records) {
      size_t n = 0;
      while (f[n].failure_key || f[n].failure_action) ++n;
      place(f, (n + 1) * sizeof *f, "the failure records of " + what);
    }
    if (e->element_type == ELEMENT_TYPE_NEEDLE) {
      auto& needle = *reinterpret_cast<ELEMENT_NEEDLE*>(e);
      // A table that does not fit the module is the install check's to report.
      if (needle.nonlinearity_count > 0 && needle.nonlinearity_count <= m.size / sizeof(NONLINEARITY) &&
          m.contains(needle.nonlinearity, needle.nonlinearity_count * sizeof(NONLINEARITY)))
        place(needle.nonlinearity, needle.nonlinearity_count * sizeof(NONLINEARITY), "the calibration table of " + what);
    }
  }
  // The mouse rectangle list, which only the install routine names: install and kill once under
  // a recording table.
  recorder rec(g.size());
  with_recorder(g, rec, [&] {
    g.call("install routine", [&] { h->install_routine(UINT32(uintptr_t(g.handle()))); });
    g.call("kill routine", [&] { h->kill_routine(); });
  });
  for (const recorded_call& call : rec.calls) {
    if (call.position != service::mouse_list_install) continue;
    auto list = reinterpret_cast<const MOUSERECT*>(call.args[0]);
    try {
      read_mouse_list(m, list, g.size());  // inside the module, and ended
    } catch (const host_error&) {
      break;  // the install check reports what is wrong with the list
    }
    size_t n = 0;
    while (list[n].rect_type != MOUSE_RECT_EOL) ++n;
    place(list, (n + 1) * sizeof *list, "the mouse rectangle list");
    break;
  }
  return counted(records, "record") + " (header, name, lists, elements, failure records, calibration tables, "
                                      "mouse rectangles), all in writable, initialised data";
}

}  // namespace panelhost::validation
