// What validate's checks share: the module's file and gauge as the checks go, how a check fails,
// and the checks themselves, grouped by theme (file_checks, record_checks, sweep_checks).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "files/pe_file.h"
#include "host/gauge.h"
#include "validate/validate.h"

namespace panelhost::validation {

// A check's failure: its message is the reason reported.
struct failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A check that cannot be run for what an earlier check found: its message is the reason it is
// reported as not run.
struct not_run : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the checks share: the file, the loaded gauge.
struct context {
  std::string path, name;
  std::optional<pe_file> pe;
  std::unique_ptr<gauge> g;
};

// What a check needs done before it: it is skipped, with the reason, when that is missing.
enum need { nothing, file_read, bound, read_and_bound, installed };

struct check {
  const char* name;
  check_level level;
  need needs;
  const char* summary;           // one line: what it checks, for the help and the README
  std::string (*run)(context&);  // the detail of a pass; throws for a failure
};

// Every check, in the order they run (validate/checks.cpp).
const std::vector<check>& checks();
// Why a check cannot run now, or "" when it can.
std::string unmet(const context& c, need n);

// Words the checks' details share.
std::string number(double v);
std::string counted(size_t n, const std::string& thing);
std::string size_text(PIXPOINT s);
std::string element_text(const gauge& g, const ELEMENT_HEADER* e);
// For a check's detail, what of the elements of kinds the host does not know it could not check
// ("; not checked: the body of element at 0x2120 (type 9), a kind this host does not know"), or "".
std::string not_checked(const gauge& g, const std::string& what = "the body");

// The checks, by theme.
std::string file_check(context&);
std::string exports_check(context&);
std::string imports_check(context&);
std::string relocations_check(context&);
std::string version_check(context&);
std::string product_name_check(context&);
std::string binds_check(context&);
std::string records_check(context&);
std::string record_data_check(context&);  // validate/record_data.cpp
std::string life_cycle_check(context&);
std::string bitmaps_check(context&);
std::string install_check(context&);
std::string callbacks_check(context&);
std::string results_check(context&);
std::string mouse_check(context&);
std::string reinstall_check(context&);
std::string own_threads_check(context&);
std::string threads_check(context&);
std::string fpu_states_check(context&);  // validate/fpu_check.cpp

// Why a module may not import from the DLL named (a compiler's runtime DLL, or one the system
// folder lacks), or "" when it may: the imports check's rule.
std::string import_refusal(const std::string& dll);

// The values the callbacks check hands every callback (NaN, infinities, huge, negative, ...).
std::span<const double> callback_values();

}  // namespace panelhost::validation
