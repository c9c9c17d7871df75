// validate's table of checks: each a row of name, what it needs, a one-line summary and the
// function that runs it. The help and the order of the report come from this table.
#include "validate/checks.h"

#include <cstdio>

#include "util/text.h"

namespace panelhost::validation {

// The checks of the format's level first: a host contract check after them that stops the gauge
// (a fault under a floating-point state) leaves none of them unrun; but threads, the last, which
// unloads the module (whatever stopped the gauge).
const std::vector<check>& checks() {
  // The level decides what a failure counts as: validate_in_child turns a failed host_contract row
  // into a warning unless strict is set, while a failed format row stays a failure.
  constexpr check_level format = check_level::format, host_contract = check_level::host_contract;
  // Built once, on the first call, so the reference handed out stays good for later callers. Rows
  // run from top to bottom, so a row that fills in the context must stand above the rows that need
  // it: install before callbacks, for one. The names are also keys: the child prints them and the
  // parent looks its results up by them, so two rows with one name would share a single result.
  static const std::vector<check> table = {
      {"file", format, nothing, "a 32-bit x86 DLL", file_check},
      {"exports", format, file_read, "exactly Linkage and ImportTable, the module's own writable data", exports_check},
      {"imports", format, file_read, "only DLLs of the system folder (the C runtime msvcrt.dll among them)",
       imports_check},
      {"relocations", format, file_read, "base relocations, so that it loads at any address", relocations_check},
      {"binds", format, nothing, "loads, takes the service table, holds the gauge; its records inside it", binds_check},
      {"version", format, read_and_bound, "a version resource with a ProductName", version_check},
      {"records", format, bound, "the background alone in the element list; each element names its header",
       records_check},
      {"record data", format, bound, "every record the header reaches in writable data the file initialises",
       record_data_check},
      {"life cycle", format, bound, "each routine's service calls, order and arguments; the table read each call",
       life_cycle_check},
      {"bitmaps", format, bound, "every bitmap the records name, in the module and loadable", bitmaps_check},
      {"install", format, bound, "installs and draws", install_check},
      {"callbacks", format, installed, "every callback over NaN, infinities, huge and negative values", callbacks_check},
      {"mouse", format, installed, "every mouse function and event rectangle; drags over the gauge and beyond",
       mouse_check},
      {"reinstall", format, installed, "100 installs and kills, each drawing the same", reinstall_check},
      {"product name", host_contract, read_and_bound, "the version resource's ProductName is the gauge name",
       product_name_check},
      {"results", host_contract, installed, "every callback's result a finite number, over the same values",
       results_check},
      {"fpu states", host_contract, installed,
       "every callback and mouse function in 17 other x87 and SSE states: as in the default", fpu_states_check},
      {"own threads", host_contract, nothing, "starts no thread of its own, not even one that ends",
       own_threads_check},
      {"threads", format, nothing, "no thread of its own runs when it is unloaded (last: it unloads it)",
       threads_check},
  };
  return table;
}

// validate_here asks this just before each check, so the answer reflects what the checks before it
// left in the context.
std::string unmet(const context& c, need n) {
  // The comparison relies on the order of the enum need: bound, read_and_bound and installed come
  // after nothing and file_read. Once the gauge is stopped, rows that need only the file, or
  // nothing, still run, threads among them.
  if (n >= bound && c.g && c.g->stopped())
    return c.g->stopped_by() == stop_cause::hang ? "not run: the gauge was stopped: its code did not return in time"
                                                  : "not run: the gauge was stopped by a fault in its code";
  switch (n) {
    case nothing: return "";
    case file_read: return c.pe ? "" : "needs the file read (see file)";
    case bound: return c.g ? "" : "needs the module bound (see binds)";
    // With both missing, the reason given is the file's.
    case read_and_bound: return !c.pe ? unmet(c, file_read) : unmet(c, bound);
    case installed: return c.g && c.g->installed() ? "" : "needs the gauge installed (see install)";
  }
  return "";
}

// %g keeps six significant digits, so 25.0 gives "25" and 1234567.0 gives "1.23457e+06".
// validate_in_child also writes the child's --timeout with it, so the child gets the limit rounded
// that way.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The thing is given in the singular and must take a plain s: 1 gives "1 callback", 0 gives "0
// callbacks".
std::string counted(size_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string size_text(PIXPOINT s) { return std::to_string(s.x) + " x " + std::to_string(s.y); }

std::string element_text(const gauge& g, const ELEMENT_HEADER* e) {
  // The address is given as an offset from the module's base, so it reads the same wherever the
  // module was loaded: an element at 0x10002120 in a module based at 0x10000000 is at offset
  // 0x2120.
  return std::string(element_type_name(e->element_type)) + " at " +
         hex(UINT32(uintptr_t(e) - uintptr_t(g.image().base)));
}

// The text opens with "; " because it is joined to the end of a detail, and being empty when every
// kind is known, it can be added without a test.
std::string not_checked(const gauge& g, const std::string& what) {
  const size_t n = g.unknown_elements().size();
  if (n == 0) return "";
  return "; not checked: " + what + " of " + g.unknown_elements_text() + (n == 1 ? ", a kind" : ", kinds") +
         " this host does not know";
}

}  // namespace panelhost::validation
