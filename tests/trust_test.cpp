// panelhost's trust boundaries, against tests/hostile_module: the one built module copied under
// the name of each misbehaviour (it reads its own file name when it is loaded), run through
// panelhost.exe, since most of them end the process, with a short time limit. What is contained
// stops its gauge alone; what cannot be is named, and panelhost ends with a status of its own.
// (What a module found beside panelhost or in the system folder does, and the window's side of
// all this, are tests/view_test.py's trust cases.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "damaged_modules.h"
#include "host/gauge.h"
#include "host/services.h"
#include "test_support.h"
#include "util/exit_status.h"
#include "util/process.h"
#include "util/text.h"

namespace {

using panelhost::process_result;
using testing::HasSubstr;

// This program's folder of copies: test programs run at the same time.
const std::string folder = [] {
  std::string f = damaged::output_path("trust-" + std::to_string(GetCurrentProcessId()));
  CreateDirectoryA(f.c_str(), nullptr);
  return f;
}();

// The hostile module as <folder>/<name>.gau: the build with a C++ runtime for "throws".
std::string hostile(const std::string& name) {
  const std::string file = folder + "/" + name + ".gau";
  const char* built = name == "throws" ? "../test-modules/hostile_cxx.gau" : "../test-modules/hostile.gau";
  if (!CopyFileA(built, file.c_str(), FALSE)) ADD_FAILURE() << "cannot copy " << built << " to " << file;
  return file;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Far beyond what any of these runs takes: a run that reaches it hangs.
constexpr unsigned run_limit_ms = 60000;

// Command lines of panelhost.exe (from the gauges folder, the tests' working directory), all at
// once, each a process of its own.
std::vector<process_result> run_all(const std::vector<std::string>& lines) {
  std::vector<process_result> results(lines.size());
  std::vector<std::thread> running;
  for (size_t i = 0; i < lines.size(); ++i)
    running.emplace_back([&, i] { results[i] = panelhost::run_process("../panelhost.exe " + lines[i], run_limit_ms); });
  for (std::thread& t : running) t.join();
  return results;
}

std::string last_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.substr(text.find_last_of('\n') + 1);
}

struct misbehaviour {
  const char* name;
  const char* options;  // render's, beside the time limit
  int status;
  const char* said;  // in the last line of the error output, after the file's name; "" for none
};

// What render makes of each: contained (the gauge stopped, 4 or 5), refused (1), or named, then
// panelhost ends with a status of its own.
const misbehaviour misbehaviours[] = {
    {"calm", "", panelhost::exit_done, ""},
    {"handles_own_fault", "", panelhost::exit_done, ""},  // its own exception stays its own
    {"debug_prints", "", panelhost::exit_done, ""},       // so does OutputDebugString's
    {"loads_hang", "", panelhost::exit_hang,
     "loading it, its DllMain or a TLS callback did not return within 0.2 s; panelhost ends, as the system's loader lock "
     "is held there"},
    {"loads_fault", "", panelhost::exit_fault,
     "loading it, its DllMain or a TLS callback faulted: access violation writing address 0x00000000 at module offset 0x"},
    {"tls_faults", "", panelhost::exit_fault,
     "loading it, its DllMain or a TLS callback faulted: access violation writing address 0x00000000 at module offset 0x"},
    {"unloads_hang", "", panelhost::exit_hang, "unloading it, its DllMain or a TLS callback did not return within 0.2 s"},
    {"unloads_fault", "", panelhost::exit_fault,
     "unloading it, its DllMain or a TLS callback faulted: access violation writing address 0x00000000"},
    {"writes_table", "", panelhost::exit_fault,
     "gauge \"hostile\" install routine: access violation writing address"},
    {"unprotects_table", "", panelhost::exit_fault,
     "gauge \"hostile\" install routine: changed the panel service table, which every gauge shares (it is restored); "
     "the gauge is stopped"},
    {"rewrites_child_list", "", panelhost::exit_error,
     "gauge \"hostile\" install: element_list_install: element at 0x"},
    {"rewrites_failures", "--fail 7", panelhost::exit_error,
     "gauge \"hostile\" draw: element_list_plot: element at 0x"},
    {"writes_past_text", "", panelhost::exit_fault,
     "gauge \"hostile\" string callback: wrote past its text buffer of 3 characters and the terminator (access "
     "violation writing address 0x"},
    {"raises", "", panelhost::exit_fault, "gauge \"hostile\" string callback: exception 0xE0001234 at 0x"},
    {"sleeps", "", panelhost::exit_hang,
     "gauge \"hostile\" string callback: did not return within 0.2 s, and cannot be stopped where it is"},
    {"aborts", "", panelhost::exit_module_aborted, "gauge \"hostile\" string callback: called abort"},
    {"throws", "", panelhost::exit_module_aborted, "gauge \"hostile\" string callback: called abort"},
    {"exits", "", panelhost::exit_module_ended, "gauge \"hostile\" string callback: called exit; panelhost ends"},
    {"exits_process", "", panelhost::exit_module_ended,
     "gauge \"hostile\" string callback: called ExitProcess; panelhost ends"},
    {"starts_thread", "", panelhost::exit_thread_left,
     "that it started still runs; the module is left loaded"},
    {"starts_brief_thread", "", panelhost::exit_done,
     "gauge \"hostile\": a thread at module offset 0x"},
    {"crashes_host", "--ticks 4", panelhost::exit_crash, "gauge \"hostile\""},  // named after "crashed: ..."
};

TEST(trust, render_contains_or_names_each_misbehaviour_and_ends_with_its_status) {
  std::vector<std::string> lines;
  for (const misbehaviour& m : misbehaviours)
    lines.push_back("render " + hostile(m.name) + " --timeout 0.2 --ticks 2 " + m.options + " -o " + folder + "/" +
                    m.name + ".png");
  std::vector<process_result> results = run_all(lines);
  for (size_t i = 0; i < std::size(misbehaviours); ++i) {
    const misbehaviour& m = misbehaviours[i];
    const process_result& r = results[i];
    SCOPED_TRACE(lines[i]);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, unsigned(m.status)) << r.err;
    const std::string file = folder + "/" + m.name + ".gau", line = last_line(r.err);
    if (!*m.said) {
      EXPECT_EQ(r.err, "");
      EXPECT_THAT(r.out, HasSubstr("wrote " + folder + "/" + m.name + ".png"));
      continue;
    }
    const bool warned = line.rfind("panelhost: warning: " + file + ": ", 0) == 0;
    if (m.status == panelhost::exit_crash)
      EXPECT_THAT(line, testing::StartsWith("panelhost: crashed: floating-point exception of SSE arithmetic at 0x"));
    else
      EXPECT_TRUE(warned || line.rfind("panelhost: " + file + ": ", 0) == 0) << "names the file first: " << line;
    EXPECT_THAT(line, HasSubstr(m.said));
    if (m.status == panelhost::exit_done) EXPECT_TRUE(warned) << line;
  }
}

// The gauge that misbehaves is stopped; the others of the panel draw as they would without it.
TEST(trust, one_gauge_cannot_break_the_others_of_a_panel) {
  const std::string alone = folder + "/alone.cfg", lamp_and_switch = "gauge00=lampbtn, 40, 10\ngauge01=litesw, 100, 10\n";
  std::ofstream(alone) << "[Window00]\nsize_mm=300,100\n" << lamp_and_switch;
  const char* culprits[] = {"writes_table", "unprotects_table", "raises", "writes_past_text"};
  std::vector<std::string> lines = {"panel " + alone + " --gauges . -o " + folder + "/alone.png"};
  for (const char* c : culprits) {
    hostile(c);
    std::ofstream(folder + "/" + c + ".cfg") << "[Window00]\nsize_mm=300,100\n" << lamp_and_switch << "gauge02=" << c
                                            << "!hostile, 200, 10\n";
    lines.push_back("panel " + folder + "/" + c + ".cfg --gauges " + folder + " --gauges . --timeout 0.2 --ticks 3 -o " +
                    folder + "/" + c + ".png");
  }
  std::vector<process_result> results = run_all(lines);
  ASSERT_EQ(results[0].exit_code, 0u) << results[0].err;
  for (size_t i = 0; i < std::size(culprits); ++i) {
    const process_result& r = results[i + 1];
    SCOPED_TRACE(lines[i + 1]);
    EXPECT_EQ(r.exit_code, unsigned(panelhost::exit_fault)) << r.err;
    std::vector<std::string> warnings;
    for (const std::string& l : panelhost::split(r.err, '\n'))
      if (l.find("warning") != std::string::npos) warnings.push_back(panelhost::trim(l));
    ASSERT_EQ(warnings.size(), 1u) << r.err;
    EXPECT_THAT(warnings[0], HasSubstr(std::string(culprits[i]) + ".gau: gauge \"hostile\""));
    EXPECT_THAT(warnings[0], testing::EndsWith("the gauge is stopped; gauge02 is left out of the panel"));
    EXPECT_TRUE(file_bytes(folder + "/" + culprits[i] + ".png") == file_bytes(folder + "/alone.png"))
        << "lampbtn and litesw do not draw as they do alone";
  }
}

// Loading is watched wherever a module is loaded: inspect (which takes --timeout), a panel (whose
// process cannot go on either), validate (whose child is ended by its own watch at once).
TEST(trust, a_dllmain_that_hangs_ends_every_command_named_within_its_time_limit) {
  const std::string file = hostile("loads_hang");
  std::ofstream(folder + "/loads_hang.cfg") << "[Window00]\nsize_mm=300,100\ngauge00=lampbtn, 40, 10\n"
                                            << "gauge01=loads_hang!hostile, 200, 10\n";
  const std::string said = file + ": loading it, its DllMain or a TLS callback did not return within 0.2 s";
  std::vector<process_result> r = run_all({
      "inspect " + file + " --timeout 0.2",
      "panel " + folder + "/loads_hang.cfg --gauges " + folder + " --gauges . --timeout 0.2 -o " + folder + "/lh.png",
      "validate " + file + " --timeout 0.2",
  });
  for (int i : {0, 1}) {
    EXPECT_EQ(r[i].exit_code, unsigned(panelhost::exit_hang)) << r[i].err;
    EXPECT_THAT(r[i].err, HasSubstr("panelhost: " + said));
  }
  EXPECT_EQ(r[2].exit_code, 1u) << r[2].out;
  EXPECT_THAT(r[2].out, HasSubstr("FAIL  binds        the check process ended with exit code 0x5: panelhost: " + said));
  for (const process_result& one : r) EXPECT_FALSE(one.timed_out);
}

// validate's child writes a line per check and every hundred calls; one that writes nothing for
// 3 x --timeout + 10 s is ended: this module suspends the child's watchdog, then loops.
TEST(trust, validate_ends_a_child_that_writes_nothing_for_three_time_limits_and_ten_seconds) {
  const std::string file = hostile("silences_watchdog");
  process_result r = panelhost::run_process("../panelhost.exe validate " + file + " --timeout 0.2", run_limit_ms);
  EXPECT_FALSE(r.timed_out) << "the child ran on";
  EXPECT_EQ(r.exit_code, 1u) << r.out;
  EXPECT_THAT(r.out, HasSubstr("the check process wrote nothing for 10.6 s (3 x --timeout + 10 s) and was ended"));
}

// A thread of the module's own: one still running when the module is to be unloaded fails the
// threads check (and keeps the module loaded); one at all, ended or not, warns.
TEST(trust, validate_counts_a_thread_the_module_started) {
  std::vector<process_result> r = run_all({"validate " + hostile("starts_thread") + " --timeout 1",
                                           "validate " + hostile("starts_brief_thread") + " --timeout 1"});
  EXPECT_EQ(r[0].exit_code, 1u) << r[0].out;
  EXPECT_THAT(r[0].out, testing::ContainsRegex("FAIL  threads      \\d+ threads at module offset 0x\\w+ that the module "
                                               "started still run when it is to be unloaded; it is left loaded"));
  EXPECT_THAT(r[0].out, HasSubstr("1 warned, 1 failed, 0 skipped"));
  EXPECT_EQ(r[1].exit_code, 0u) << r[1].out;
  EXPECT_THAT(r[1].out, testing::ContainsRegex("WARN  own threads  host contract: \\d+ threads at module offset 0x\\w+ that the module "
                                               "started; a module of this format starts no thread"));
  EXPECT_THAT(r[1].out, HasSubstr("pass  threads      none running; unloaded"));
  EXPECT_THAT(r[1].out, HasSubstr("1 warned, 0 failed, 0 skipped"));
}

// What a module writes with OutputDebugString reaches whoever listens (the window's log), with
// its gauge's name, once the call returns; the exception that carries it stays the module's.
TEST(trust, a_modules_debug_output_is_handed_on_with_its_gauges_name) {
  std::vector<std::string> heard;
  panelhost::set_module_debug_output([&](const std::string& gauge, const std::string& text) { heard.push_back(gauge + ": " + text); });
  auto g = panelhost::gauge::load(hostile("debug_prints"));
  g->run(3);
  panelhost::set_module_debug_output({});
  EXPECT_FALSE(g->stopped()) << g->fault();
  EXPECT_THAT(heard, testing::ElementsAre("hostile: hostile update 1", "hostile: hostile update 2", "hostile: hostile update 3"));
}

// The table every module is handed is a read-only page of its own.
TEST(trust, the_service_table_is_read_only) {
  MEMORY_BASIC_INFORMATION page{};
  ASSERT_NE(VirtualQuery(panelhost::service_table(), &page, sizeof page), 0u);
  EXPECT_EQ(page.Protect, DWORD(PAGE_READONLY));
}

// One table of exit statuses, in `panelhost help`: 4 and 5 kept, and none of the others one that
// an abort (3), or a common exception's code as the shell sees it (its low byte), could give.
TEST(trust, help_lists_every_exit_status_and_none_is_what_a_crash_or_an_abort_gives) {
  const unsigned long crash_codes[] = {
      0xC0000005, 0xC0000006, 0xC0000008, 0xC000001D, 0xC0000025, 0xC0000026, 0xC000008C, 0xC000008D, 0xC000008E,
      0xC000008F, 0xC0000090, 0xC0000091, 0xC0000092, 0xC0000093, 0xC0000094, 0xC0000095, 0xC0000096, 0xC00000FD,
      0xC0000135, 0xC0000139, 0xC0000142, 0xC000013A, 0xC0000374, 0xC0000409, 0xC0000417, 0xC0000420, 0xC00002B4,
      0xC00002B5, 0x80000001, 0x80000002, 0x80000003, 0x80000004, 0xE06D7363, 0x40010005, 0x406D1388};
  process_result help = panelhost::run_process("../panelhost.exe help", run_limit_ms);
  std::erase(help.out, '\r');
  EXPECT_THAT(help.out, HasSubstr("Exit status, of every command:\n" + panelhost::exit_statuses_help()));
  std::vector<int> seen;
  for (const panelhost::exit_status_row& row : panelhost::exit_statuses) {
    SCOPED_TRACE(row.status);
    EXPECT_THAT(help.out, HasSubstr("\n  " + std::to_string(row.status) + " "));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), row.status), 0) << "twice in the table";
    seen.push_back(row.status);
    if (row.status <= panelhost::exit_hang) continue;  // the statuses every command had before
    EXPECT_NE(row.status, 3) << "what an abort gives";
    for (unsigned long code : crash_codes) EXPECT_NE(unsigned(row.status), code & 0xFF) << panelhost::hex(code);
  }
}

}  // namespace
