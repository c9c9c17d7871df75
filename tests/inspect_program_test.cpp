// panelhost inspect, the third source of inspect_test (with inspect_test.cpp and
// inspect_elements_test.cpp): a module it cannot read and a wrong command line end it with one
// line and a non-zero status.
#include <gtest/gtest.h>

#include <thread>

#include "damaged_modules.h"
#include "in_process.h"
#include "util/process.h"
#include "test_support.h"

namespace {

const std::string panelhost_exe = "../panelhost.exe";

// --- Modules it cannot read, and wrong command lines ---------------------------------------------

struct unreadable {
  const char* module;
  const char* defect;  // of the damaged-module corpus
  DWORD exit_code;
  const char* expected;  // in the one line on stderr, or for exit status 0 in the description
};


TEST(inspect, names_what_is_wrong_with_a_damaged_module_in_one_line) {
  const unreadable cases[] = {
      {"boostdial", "truncated-half", 1, "beyond the end"},
      {"boostdial", "not-a-module", 1, "no MZ signature"},
      {"boostdial", "wrong-identifier", 1, "Linkage identifier is 0x14, expected 0x13"},
      {"hdgread", "wrong-header-version", 1, "header version 600, expected 610"},
      {"levrack", "child-list-cycle", 1, "appears twice in the element tree"},
      {"lampbtn", "child-outside", 1, "lies outside the module"},
      {"litesw", "install-routine-faults", 4, "install routine: illegal instruction at module offset"},
      // Parts that cannot be read are shown as such; the rest is still described.
      {"boostdial", "mouse-list-unknown-type", 0, "tree: unreadable: mouse rectangle 2 has unknown type 7"},
      {"boostdial", "calibration-count-huge", 0, "calibration: unreadable: 2147483647 entries"},
      {"boostdial", "calibration-table-outside", 0, "calibration: unreadable: calibration table at"},
  };
  auto expect_described = [](const unreadable& c, const panelhost::process_result& run) {
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.exit_code == 0) {
      EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
      return;
    }
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  };
  // Each through panelhost's own inspect command in this process; two of them (a file panelhost
  // cannot read, module code that faults) also as runs of panelhost.exe, at the same time. Every
  // copy is written first: a process started while a file is open for writing would inherit it.
  std::vector<std::string> files;
  for (const unreadable& c : cases) files.push_back(damaged::damaged_copy_in("inspect", damaged::corpus_defect(c.module, c.defect)));
  std::vector<panelhost::process_result> runs(2);
  std::vector<std::thread> running;
  for (size_t k : {0, 1})
    running.emplace_back([&, k] { runs[k] = panelhost::run_process(panelhost_exe + " inspect " + files[k == 0 ? 0 : 6]); });
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].defect) + "-" + cases[i].module);
    expect_described(cases[i], in_process::run_line("inspect " + files[i]));
  }
  for (std::thread& t : running) t.join();
  expect_described(cases[0], runs[0]);
  expect_described(cases[6], runs[1]);
}

TEST(inspect, refuses_a_wrong_command_line_with_status_2) {
  const char* lines[] = {"inspect", "inspect boostdial.gau levrack.gau", "inspect --bogus boostdial.gau"};
  panelhost::process_result runs[std::size(lines)];  // all at once
  std::vector<std::thread> running;
  for (size_t i = 0; i < std::size(lines); ++i)
    running.emplace_back([&, i] { runs[i] = panelhost::run_process(panelhost_exe + " " + lines[i]); });
  for (std::thread& t : running) t.join();
  for (size_t i = 0; i < std::size(lines); ++i) {
    const char* line = lines[i];
    const panelhost::process_result& run = runs[i];
    EXPECT_EQ(run.exit_code, 2u) << line;
    EXPECT_EQ(run.out, "") << line;
  }
}

}  // namespace
