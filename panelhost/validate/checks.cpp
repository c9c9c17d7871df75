// validate's table of checks: each a row of name, what it needs, a one-line summary and the
// function that runs it. The help and the order of the report come from this table.
#include "validate/checks.h"

#include <cstdio>

#include "util/text.h"

namespace panelhost::validation {

// Holds the one ordered list that drives validation: validate_here walks it from the top, asks
// unmet() whether a row's need is met, and then runs or skips that row. The checks pass state
// along through the shared context, so order matters: "file" fills the file that later rows read,
// and rows needing a bound or installed gauge stand after "binds" and "install". The table is
// built on the first call and handed out by reference. The remaining functions word the reasons
// and details that the checks report.
const std::vector<check>& checks() {
  static const std::vector<check> table = {
      {"file", nothing, "a 32-bit x86 DLL", file_check},
      {"exports", file_read, "exactly Linkage and ImportTable, the module's own writable data", exports_check},
      {"imports", file_read, "only Windows system DLLs", imports_check},
      {"relocations", file_read, "base relocations, so that it loads at any address", relocations_check},
      {"binds", nothing, "loads, takes the service table, holds the gauge; its records inside it", binds_check},
      {"version", read_and_bound, "a version resource whose ProductName is the gauge name", version_check},
      {"records", bound, "the background alone in the element list; each element names its header", records_check},
      {"record data", bound, "every record the header reaches in writable data the file initialises",
       record_data_check},
      {"life cycle", bound, "each routine's service calls, order and arguments; the table read each call",
       life_cycle_check},
      {"bitmaps", bound, "every bitmap the records name, in the module and loadable", bitmaps_check},
      {"install", bound, "installs and draws", install_check},
      {"callbacks", installed, "every callback over NaN, infinities, huge and negative values", callbacks_check},
      {"mouse", installed, "every mouse function and event rectangle; drags over the gauge and beyond",
       mouse_check},
      {"fpu states", installed, "every callback and mouse function in 17 other x87 and SSE states: as in the default",
       fpu_states_check},
      {"reinstall", installed, "100 installs and kills, each drawing the same", reinstall_check},
  };
  return table;
}

std::string unmet(const context& c, need n) {
  // Relies on the order of the enum: bound, read_and_bound and installed all compare as at least
  // bound. A stopped gauge therefore blocks these three, while checks of the file alone still run.
  if (n >= bound && c.g && c.g->stopped())
    return c.g->stopped_by() == stop_cause::hang ? "not run: the gauge was stopped: its code did not return in time"
                                                  : "not run: the gauge was stopped by a fault in its code";
  switch (n) {
    case nothing: return "";
    case file_read: return c.pe ? "" : "needs the file read (see file)";
    case bound: return c.g ? "" : "needs the module bound (see binds)";
    // With both missing, the file is the reason given.
    case read_and_bound: return !c.pe ? unmet(c, file_read) : unmet(c, bound);
    case installed: return c.g && c.g->installed() ? "" : "needs the gauge installed (see install)";
  }
  return "";
}

// Six significant digits: 0.25 gives "0.25", 1234567 gives "1.23457e+06". validate_in_child also
// passes the call limit to the child through this, so that is rounded too.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Adds a plain "s" for every count but 1, zero included, so `thing` must be a noun that takes one.
std::string counted(size_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string size_text(PIXPOINT s) { return std::to_string(s.x) + " x " + std::to_string(s.y); }

// The offset from the loaded base stays the same wherever the module loads: base 0x10000000 and
// element 0x10002120 give 0x2120.
std::string element_text(const gauge& g, const ELEMENT_HEADER* e) {
  return std::string(element_type_name(e->element_type)) + " at " +
         hex(UINT32(uintptr_t(e) - uintptr_t(g.image().base)));
}

// The leading "; " lets a caller append the result to its detail without a test of its own.
std::string not_checked(const gauge& g, const std::string& what) {
  const size_t n = g.unknown_elements().size();
  if (n == 0) return "";
  return "; not checked: " + what + " of " + g.unknown_elements_text() + (n == 1 ? ", a kind" : ", kinds") +
         " this host does not know";
}

}  // namespace panelhost::validation
