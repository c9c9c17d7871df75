// panelhost validate: every module of the gauge list passes every check; damaged copies of them fail the check
// their defect belongs to, for the right reason, with the checks after a crash or a hang not
// run; the program's report and exit status are what a script can use. The JSON and JUnit
// writers: validate_report_test.cpp, a second source of the same program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "damaged_modules.h"
#include "listed_gauges.h"
#include "util/errors.h"
#include "util/process.h"
#include "test_support.h"
#include "validate/checks.h"
#include "validate/validate.h"

namespace {

using panelhost::check_level;
using panelhost::check_result;

const std::string panelhost_exe = "../panelhost.exe";
constexpr double generous = 30;  // seconds for one call into a module that does return

std::string gau(const std::string& name) { return name + ".gau"; }

std::string all_listed_modules() {
  std::string list;
  for (const char* g : listed_gauges) list += " " + gau(g);
  return list;
}

// Each file's report from a child validating it, every child at once.
std::vector<panelhost::module_report> reports_of(const std::vector<std::string>& files, double limit) {
  std::vector<panelhost::module_report> reports(files.size());
  std::vector<std::thread> running;
  for (size_t i = 0; i < files.size(); ++i)
    running.emplace_back([&, i] { reports[i] = panelhost::validate_in_child(panelhost_exe, files[i], limit); });
  for (std::thread& t : running) t.join();
  return reports;
}

TEST(validate, our_modules_pass_every_check) {
  std::vector<std::string> files;
  for (const char* g : listed_gauges) files.push_back(gau(g));
  std::vector<panelhost::module_report> reports = reports_of(files, generous);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(listed_gauges[i]);
    ASSERT_TRUE(module_built(listed_gauges[i]));
    const panelhost::module_report& report = reports[i];
    ASSERT_EQ(report.checks.size(), panelhost::validation_checks().size());
    for (const check_result& c : report.checks)
      EXPECT_EQ(c.status, check_result::pass) << c.name << ": " << c.detail;
    EXPECT_TRUE(report.passed());
  }
}

// A child that cannot be started is the command's error, given to its caller on its own thread,
// not an end of the whole program: the children run on threads of their own.
TEST(validate, a_child_that_cannot_be_started_is_an_error_of_the_command) {
  std::vector<std::string> files;
  for (const gauge_size& g : our_gauges) files.push_back(gau(g.name));
  size_t taken = 0;
  try {
    panelhost::validate_modules("no_such_panelhost.exe", files, "", generous, false,
                                [&](std::vector<panelhost::module_report>) { ++taken; });
    FAIL() << "no error";
  } catch (const panelhost::host_error& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_panelhost.exe"), std::string::npos) << e.what();
  }
  EXPECT_EQ(taken, 0u);
}

// The README's list of checks and the program's help are the table of checks, line for line.
TEST(validate, readme_and_help_list_the_table_of_checks) {
  const std::string table = panelhost::validation_checks_help();
  std::istringstream lines(table);
  size_t count = 0;
  for (std::string l; std::getline(lines, l);) ++count;
  EXPECT_EQ(count, panelhost::validation_checks().size());
  std::ifstream readme(std::string(SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(readme) << SOURCE_DIR << "/README.md";
  std::string text{std::istreambuf_iterator<char>(readme), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("```\n" + table + "```\n"), std::string::npos) << "README.md lacks the checks:\n" << table;
  panelhost::process_result help = panelhost::run_process(panelhost_exe + " help validate");
  help.out.erase(std::remove(help.out.begin(), help.out.end(), '\r'), help.out.end());  // text mode
  EXPECT_NE(help.out.find(table), std::string::npos) << help.out;
}

struct broken {
  const char* module;
  const char* defect;  // in the damaged-module corpus or validate's own defects
  const char* check;   // the first check that does not hold
  const char* reason;  // a part of its reason
  check_result::status_t found = check_result::fail;  // warn: a host contract check
};
constexpr check_result::status_t warns = check_result::warn;

const broken broken_modules[] = {
    // The file.
    {"boostdial", "truncated-half", "file", "beyond the end"},
    {"boostdial", "no-linkage-export", "exports", "exports ImportTable, Linkagf"},
    {"boostdial", "data-read-only", "exports", "lies in read-only .data"},
    {"hdgread", "imports-foreign-dll", "imports", "imports from LIBGCC.dll, not in the system folder ("},
    {"boostdial", "relocations-stripped", "relocations", "relocations stripped"},
    {"boostdial", "no-relocations", "relocations", "no base relocations"},
    {"boostdial", "version-without-product-name", "version", "no ProductName"},
    {"boostdial", "product-name-another-gauge", "product name",
     "version resource block 040904b0 has ProductName \"hdgread\", expected the gauge name \"boostdial\"", warns},
    // Binding and the records.
    {"boostdial", "wrong-identifier", "binds", "Linkage identifier is 0x14, expected 0x13"},
    {"levrack", "child-list-cycle", "binds", "appears twice in the element tree"},
    {"lampbtn", "unknown-kind-child-list-outside", "binds", "child list at"},
    {"boostdial", "child-names-another-header", "records", "names the gauge header at"},
    {"hdgread", "failure-records-read-only", "record data", "read-only data holds the failure records of string at 0x2100"},
    {"hdgread", "failure-records-uninitialised", "record data",
     "uninitialised data (the loader's zero fill) holds the failure records of string at 0x2100"},
    // The life cycle, bitmaps, install and the sweeps.
    {"boostdial", "update-routine-draws", "life cycle",
     "update routine called element_list_plot; expected element_list_update"},
    // A bitmap not of the format's form: what it must be, and the tool that makes one.
    {"boostdial", "needle-bitmap-24-bit", "bitmaps",
     "has 24 bits per pixel; gauge bitmaps are 8 bits a pixel, uncompressed, with a palette of at most 256 colours, "
     "pure black transparent (scripts/convert-picture makes one from a PNG or any BMP)"},
    {"lampbtn", "bitmap-rle8", "binds",
     "background: bitmap 0x1000 is compressed (method 1); gauge bitmaps are 8 bits a pixel, uncompressed, with a "
     "palette of at most 256 colours, pure black transparent (scripts/convert-picture makes one from a PNG or any BMP)"},
    {"litesw", "icon-on-image-missing", "bitmaps", "image 2 of 2: bitmap 0x2003 is not among"},
    // Records that fit no layout: the records check says so, with what ours reads.
    {"boostdial", "calibration-count-huge", "records",
     "its needle records fit no layout the gauge format allows: not ours (the needle at 0x2100: calibration table has "
     "2147483647 entries), nor another of needle_words_after_callback=0 to 4"},
    {"levrack", "mouse-list-unclosed-parent", "install", "ends inside an open parent"},
    {"hdgread", "max-chars-too-small", "install", "wrote past its text buffer of 1 characters"},
    {"boostdial", "needle-callback-returns-nan", "results", "needle at 0x2100 callback returned nan for the value 0;", warns},
    {"boostdial", "needle-callback-returns-infinity", "results", "needle at 0x2100 callback returned inf for the value 0;",
     warns},
    // Floating-point states: a callback that computes in the caller's precision, one that leaves
    // its own control word behind, drags in the caller's precision (at a large image height).
    {"boostdial", "needle-callback-in-callers-precision", "fpu states",
     "under 24-bit precision (x87 control word 0x007F, MXCSR 0x1F80), needle at 0x2100 callback with the value ", warns},
    {"boostdial", "needle-callback-keeps-its-control-word", "fpu states",
     "callback with the value 0 changed the caller's x87 control word from 0x007F to 0x027F", warns},
    {"levrack", "drags-in-callers-precision", "fpu states", "under 24-bit precision (x87 control word 0x007F", warns},
    // Module code that faults: the check it was in fails, those after it do not run.
    {"boostdial", "needle-callback-faults", "install",
     "needle callback: access violation reading address 0x00000000"},
    {"hdgread", "string-callback-faults", "install", "string callback: illegal instruction"},
    {"levrack", "drag-function-faults", "mouse",
     "mouse function: access violation reading address 0x00000000"},
};

const damaged::defect& find_defect(const std::string& module, const std::string& name) {
  static const std::vector<damaged::defect> all = [] {
    std::vector<damaged::defect> list = damaged::defects(), own = damaged::validation_defects();
    list.insert(list.end(), own.begin(), own.end());
    return list;
  }();
  for (const damaged::defect& d : all)
    if (d.module == module && d.name == name) return d;
  throw std::runtime_error("no defect " + name + " of " + module);
}

// Under a directory of each test's own, so that tests run at once never write a copy another
// has loaded.
std::string broken_copy(const std::string& test, const std::string& module, const std::string& defect) {
  return damaged::damaged_copy_in("validate-" + test, find_defect(module, defect));
}

// The first check that failed or warned.
const check_result* first_finding(const panelhost::module_report& r) {
  for (const check_result& c : r.checks)
    if (c.status == check_result::fail || c.status == check_result::warn) return &c;
  return nullptr;
}

// A defect of the format fails its check; one of the host contract warns there, the module passing
// with it, and fails it under --strict.
TEST(validate, a_broken_module_fails_the_check_of_its_defect_for_the_right_reason) {
  std::vector<std::string> files;
  for (const broken& b : broken_modules) files.push_back(broken_copy("broken", b.module, b.defect));
  std::vector<panelhost::module_report> reports = reports_of(files, generous);
  for (size_t i = 0; i < files.size(); ++i) {
    const broken& b = broken_modules[i];
    SCOPED_TRACE(std::string(b.defect) + "-" + b.module);
    const panelhost::module_report& report = reports[i];
    EXPECT_EQ(report.passed(), b.found == check_result::warn);
    const check_result* found = first_finding(report);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, b.check) << found->detail;
    EXPECT_EQ(found->status, b.found) << found->detail;
    EXPECT_EQ(found->level, b.found == check_result::warn ? check_level::host_contract : check_level::format);
    EXPECT_NE(found->detail.find(b.reason), std::string::npos) << found->detail;
  }
}

const check_result& result_of(const panelhost::module_report& r, const std::string& check) {
  for (const check_result& c : r.checks)
    if (c.name == check) return c;
  throw std::runtime_error("no check " + check);
}

// What the format leaves open passes: a gauge name in read-only data (compilers put string
// literals there), a module linked with the C runtime (msvcrt.dll and the system folder's DLLs).
// A module that imports a compiler's runtime DLL, as a compiler's defaults link it, fails.
TEST(validate, a_module_made_otherwise_within_the_format_passes_every_check) {
  const std::vector<std::string> files = {broken_copy("within", "boostdial", "gauge-name-read-only"),
                                          "../test-modules/runtime/runtime.gau", "../test-modules/runtime/runtime_dll.gau"};
  std::vector<panelhost::module_report> reports = reports_of(files, generous);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(files[i]);
    for (const check_result& c : reports[i].checks) EXPECT_EQ(c.status, check_result::pass) << c.name << ": " << c.detail;
  }
  EXPECT_THAT(result_of(reports[0], "record data").detail, testing::HasSubstr("the gauge name in initialised data"));
  EXPECT_THAT(result_of(reports[1], "imports").detail, testing::HasSubstr("; msvcrt.dll (_amsg_exit, "));
  const check_result* found = first_finding(reports[2]);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "imports");
  EXPECT_THAT(found->detail, testing::HasSubstr("imports from libgcc_s_dw2-1.dll, a compiler's runtime DLL"));
}

// The imports check's rule: the system folder's DLLs (the C runtime msvcrt.dll among them) and
// no compiler's runtime DLL, wherever it lies.
TEST(validate, imports_come_from_the_system_folder_and_never_from_a_compilers_runtime) {
  for (const char* dll : {"KERNEL32.dll", "user32.dll", "msvcrt.dll", "GDI32.DLL"})
    EXPECT_EQ(panelhost::validation::import_refusal(dll), "") << dll;
  for (const char* dll : {"libgcc_s_dw2-1.dll", "libgcc_s_sjlj-1.dll", "libstdc++-6.dll", "LIBSTDC++-6.DLL",
                          "libwinpthread-1.dll"})
    EXPECT_THAT(panelhost::validation::import_refusal(dll), testing::HasSubstr("a compiler's runtime DLL")) << dll;
  for (const char* dll : {"nosuch.dll", "..\\kernel32.dll", "c:\\windows\\system32\\kernel32.dll", ""})
    EXPECT_THAT(panelhost::validation::import_refusal(dll), testing::HasSubstr("not in the system folder")) << dll;
}

TEST(validate, checks_after_a_fault_or_a_hang_are_reported_as_not_run) {
  struct stop {
    const char* defect;
    double call_limit;
    const char* check;
    const char* reason;
    const char* not_run;  // the reason of every check after it
  };
  const stop stops[] = {
      {"needle-callback-faults", generous, "install", "access violation",
       "not run: the gauge was stopped by a fault in its code"},
      // The update routine loops for ever and is stopped in the child; a short limit keeps the
      // test short. No time is measured: the loop never ends, whatever the limit.
      {"update-routine-hangs", 0.5, "life cycle", "update routine: did not return within 0.5 s",
       "not run: the gauge was stopped: its code did not return in time"},
  };
  for (const stop& s : stops) {
    SCOPED_TRACE(s.defect);
    panelhost::module_report report =
        panelhost::validate_in_child(panelhost_exe, broken_copy("stops", "boostdial", s.defect), s.call_limit);
    bool after = false;
    for (const check_result& c : report.checks) {
      if (c.name == s.check) {
        EXPECT_EQ(c.status, check_result::fail);
        EXPECT_NE(c.detail.find(s.reason), std::string::npos) << c.detail;
        after = true;
      } else if (after && (c.name == "threads" || c.name == "own threads")) {  // whatever stopped the gauge
        EXPECT_EQ(c.status, check_result::pass) << c.detail;
      } else if (after) {
        EXPECT_EQ(c.status, check_result::skip) << c.name;
        EXPECT_EQ(c.detail, s.not_run);
      } else {
        EXPECT_NE(c.status, check_result::fail) << c.name << ": " << c.detail;
      }
    }
    EXPECT_TRUE(after);
  }
}

// The program: exit status 0, 1 or 2, a line per check, and --only-failed.
TEST(validate, program_reports_each_check_and_exits_with_a_status_scripts_can_use) {
  std::string broken = broken_copy("program", "boostdial", "wrong-identifier");
  const std::string listed = std::to_string(std::size(listed_gauges));
  const std::string every_module_passed = listed + " modules: " + listed + " passed, 0 failed, 0 warnings\n";
  std::string warned = broken_copy("program", "boostdial", "needle-callback-returns-infinity");
  struct line {
    std::string args;
    DWORD exit_code;
    std::vector<std::string> present, absent;
  };
  const line lines[] = {
      {" --strict" + all_listed_modules(),
       0,
       {every_module_passed, "\n  pass  life cycle   "},
       {"  FAIL  ", "  skip  "}},
      {" boostdial.gau " + broken,
       1,
       {"\n" + broken + "\n",
        "\n  FAIL  binds        " + broken + ": Linkage identifier is 0x14, expected 0x13\n",
        "\n  skip  records      needs the module bound (see binds)\n", "2 modules: 1 passed, 1 failed, 0 warnings\n"},
       {}},
      // A host contract check that does not hold warns, and the module passes; under --strict it fails.
      {" boostdial.gau " + warned,
       0,
       {"\n  WARN  results      host contract: needle at 0x2100 callback returned inf for the value 0;",
        "\n  WARN  fpu states   host contract: under zero-divide unmasked", "\n  " + std::to_string(panelhost::validation_checks().size() - 2) + " passed, 2 warned, 0 failed, 0 skipped\n",
        "2 modules: 2 passed, 0 failed, 2 warnings\n"},
       {"FAIL"}},
      {" --strict " + warned,
       1,
       {"\n  FAIL  results      host contract: needle at 0x2100 callback returned inf",
        "\n  " + std::to_string(panelhost::validation_checks().size() - 2) + " passed, 0 warned, 2 failed, 0 skipped\n"},
       {"WARN"}},
      {" --only-failed " + warned, 0, {"\n  WARN  results "}, {"pass  "}},
      {" --only-failed boostdial.gau " + broken, 1, {"\n  FAIL  binds "}, {"pass  ", "skip  "}},
      {"", 2, {}, {"FAIL"}},
      {" --bogus boostdial.gau", 2, {}, {"FAIL"}},
      {" --timeout 0 boostdial.gau", 2, {}, {"FAIL"}},
      {" --junit \"\" boostdial.gau", 2, {}, {"FAIL"}},
  };
  std::vector<panelhost::process_result> runs(std::size(lines));  // all at once
  std::vector<std::thread> running;
  for (size_t i = 0; i < runs.size(); ++i)
    running.emplace_back([&, i] { runs[i] = panelhost::run_process(panelhost_exe + " validate" + lines[i].args); });
  for (std::thread& t : running) t.join();
  for (size_t i = 0; i < runs.size(); ++i) {
    const line& l = lines[i];
    SCOPED_TRACE("validate" + l.args);
    panelhost::process_result& run = runs[i];
    run.out.erase(std::remove(run.out.begin(), run.out.end(), '\r'), run.out.end());  // text mode
    EXPECT_EQ(run.exit_code, l.exit_code) << run.out << run.err;
    for (const std::string& p : l.present)
      EXPECT_NE(run.out.find(p), std::string::npos) << p << " in\n" << run.out;
    for (const std::string& a : l.absent)
      EXPECT_EQ(run.out.find(a), std::string::npos) << a << " in\n" << run.out;
  }
  // All checked at once, reported in the command line's order whichever ends first.
  size_t at = 0;
  for (const char* g : listed_gauges) {
    size_t found = runs[0].out.find(gau(g) + "\n  pass  file ", at);
    ASSERT_NE(found, std::string::npos) << g << " after " << at << " in\n" << runs[0].out;
    at = found + 1;
  }
}

}  // namespace
