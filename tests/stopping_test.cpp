// Module code that hangs or faults, in every command: each call into module code runs under the
// time limit (--timeout), and the gauge whose routine, callback or mouse function does not
// return, or faults, is stopped. render and validate report it in one line naming the gauge and
// what hung; panel and scenario leave the gauge out with a warning naming it and draw the rest.
// The modules are our built ones with their code replaced by a jump to itself (or a read of
// address 0) where the case says.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "damaged_modules.h"
#include "host/gauge.h"
#include "in_process.h"
#include "test_support.h"
#include "util/process.h"

namespace {

using damaged::module_bytes;

const std::vector<std::uint8_t> loop_for_ever = {0xEB, 0xFE};  // jmp to itself
// Seconds, for every run here: far beyond what a call that returns takes, even on a loaded machine
// (the other gauge, lampbtn, installs without fonts, which are slow to make under load).
const std::string limit = "1";

struct stopping {
  const char* module;
  const char* name;
  std::uint32_t (*code)(const module_bytes&);  // file offset of the code to replace
  const char* what;                            // the message after the gauge's name
  bool fault = false;                          // a read of address 0 instead of a loop
  std::string render_options = "";             // to reach the code
  std::string scenario = "";                   // lines before the picture at tick 4
};

std::uint32_t routine(const module_bytes& m, int i) { return m.at.routines[i]; }
std::uint32_t callback_of(const module_bytes& m, std::uint32_t element, size_t field) {
  return damaged::detail::code_at(m, element + std::uint32_t(field));
}

const stopping cases[] = {
    {"boostdial", "query-routine-hangs", [](const module_bytes& m) { return routine(m, 0); }, "query routine: did not return within 1 s"},
    {"boostdial", "install-routine-hangs", [](const module_bytes& m) { return routine(m, 1); }, "install routine: did not return within 1 s"},
    {"boostdial", "initialize-routine-hangs", [](const module_bytes& m) { return routine(m, 2); }, "initialize routine: did not return within 1 s"},
    {"boostdial", "update-routine-hangs", [](const module_bytes& m) { return routine(m, 3); }, "update routine: did not return within 1 s"},
    {"boostdial", "generate-routine-hangs", [](const module_bytes& m) { return routine(m, 4); }, "generate routine: did not return within 1 s"},
    {"boostdial", "draw-routine-hangs", [](const module_bytes& m) { return routine(m, 5); }, "draw routine: did not return within 1 s"},
    {"boostdial", "kill-routine-hangs", [](const module_bytes& m) { return routine(m, 6); }, "kill routine: did not return within 1 s"},
    {"boostdial", "needle-callback-hangs",
     [](const module_bytes& m) { return callback_of(m, m.at.child(ELEMENT_TYPE_NEEDLE), offsetof(ELEMENT_NEEDLE, update_cb)); },
     "needle callback: did not return within 1 s (in the update routine)"},
    {"hdgread", "string-callback-hangs",
     [](const module_bytes& m) { return callback_of(m, m.at.child(ELEMENT_TYPE_STRING), offsetof(ELEMENT_STRING, update_cb)); },
     "string callback: did not return within 1 s (in the update routine)"},
    {"levrack", "mouse-function-hangs",
     [](const module_bytes& m) { return callback_of(m, damaged::detail::mouse_rect(m, 2), offsetof(MOUSERECT, mouse_function)); },
     "mouse function: did not return within 1 s", false, "--drag 40,75:40,10",
     "0 frames every 1\n1 drag levrack:40,75 levrack:40,10 over 2\n"},  // drawn in the frames before it hangs
    {"boostdial", "update-routine-faults", [](const module_bytes& m) { return routine(m, 3); },
     "update routine: access violation reading address 0x00000000", true},
};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The copy of the case's module, as <folder>/<module>.gau, so a panel configuration names it as
// the module itself.
std::string folder_of_case(const stopping& c) {
  // A folder of its own for each test: CTest runs them at the same time.
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  std::string test = std::string(t->name()).substr(std::string(t->name()).find('/') + 1);
  damaged::defect d{c.module, c.name, [&c](module_bytes& m) {
                      m.put_code(c.code(m), c.fault ? damaged::detail::read_null : loop_for_ever);
                    }, ""};
  std::string file = damaged::damaged_copy_in("stopping-modules-" + test, d);
  return file.substr(0, file.rfind('/'));
}

// A window of lampbtn and the case's gauge; with `only_good`, lampbtn alone.
std::string panel_config(const stopping& c, bool only_good) {
  std::string text = "[Window00]\nsize_mm=420,200\ngauge00=lampbtn, 40, 10\n";
  if (!only_good) text += std::string("gauge01=") + c.module + ", 100, 10\n";
  return text;
}

struct run_of {
  std::string command;
  panelhost::process_result result;
  double seconds = 0;
};

// Every command line at once, each a process of its own (most wait out the time limit), and
// `meanwhile` run in this process while they run.
void run_all(std::vector<run_of>& runs, const std::function<void()>& meanwhile) {
  std::vector<std::thread> running;
  for (size_t i = 0; i < runs.size(); ++i)
    running.emplace_back([&runs, i] {
      auto start = std::chrono::steady_clock::now();
      runs[i].result = panelhost::run_process(runs[i].command, 30000);
      runs[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  meanwhile();
  for (std::thread& t : running) t.join();
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// One command's runs over every case, each a process of its own, in a folder of the command's.
class each_command : public testing::TestWithParam<std::string> {};

TEST_P(each_command, names_the_routine_callback_or_mouse_function_that_hangs_or_faults) {
  const std::string command = GetParam(), out = damaged::output_path("stopping-" + command);
  const bool panels = command == "panel" || command == "scenario";
  std::filesystem::create_directories(out);
  // The pictures a panel of good modules gives, lampbtn alone and with the case's module: made
  // through panelhost's panel command in this process while the cases run.
  std::vector<std::string> references;
  if (panels) {
    for (const char* module : {"boostdial", "hdgread", "levrack"}) {
      stopping good{module, "good", nullptr, ""};
      write_file(out + "/good-" + module + ".cfg", panel_config(good, false));
      references.push_back("panel " + out + "/good-" + module + ".cfg --gauges . -o " + out + "/good-" + module + ".png");
    }
    write_file(out + "/lampbtn-alone.cfg", panel_config(cases[0], true));
    references.push_back("panel " + out + "/lampbtn-alone.cfg --gauges . -o " + out + "/lampbtn-alone.png");
  }
  std::vector<run_of> runs;
  std::vector<std::string> folders;
  for (const stopping& c : cases) {
    std::string folder = folder_of_case(c), file = folder + "/" + c.module + ".gau", base = out + "/" + c.name;
    folders.push_back(folder);
    write_file(base + ".cfg", panel_config(c, false));
    write_file(base + ".scn", c.scenario + "4 frame end\n");
    std::string gauges = " --gauges " + folder + " --gauges . --timeout " + limit;
    if (command == "render")
      runs.push_back({"../panelhost.exe render " + file + " --timeout " + limit + " " + c.render_options + " -o " + base + ".png"});
    if (command == "panel") runs.push_back({"../panelhost.exe panel " + base + ".cfg" + gauges + " -o " + base + "-panel.png"});
    if (command == "scenario")
      runs.push_back({"../panelhost.exe scenario " + base + ".cfg " + base + ".scn" + gauges + " -o " + base + "-scenario"});
    if (command == "validate") runs.push_back({"../panelhost.exe validate --timeout " + limit + " " + file});
  }
  std::vector<panelhost::process_result> made(references.size());
  run_all(runs, [&] {
    for (size_t i = 0; i < references.size(); ++i) made[i] = in_process::run_line(references[i]);
  });
  for (size_t i = 0; i < references.size(); ++i) ASSERT_EQ(made[i].exit_code, 0u) << references[i] << made[i].err;

  for (size_t k = 0; k < std::size(cases); ++k) {
    const stopping& c = cases[k];
    const run_of& r = runs[k];
    SCOPED_TRACE(std::string(c.name) + ": " + r.command);
    const std::string file = folders[k] + "/" + c.module + ".gau", base = out + "/" + c.name;
    const unsigned status = c.fault ? 4 : 5;
    const std::string stopped = "gauge \"" + std::string(c.module) + "\" " + c.what, err = trimmed(r.result.err);
    const bool kill = std::string(c.name) == "kill-routine-hangs", mouse = !c.scenario.empty();
    EXPECT_FALSE(r.result.timed_out);
    std::printf("%-26s %.2f s\n", c.name, r.seconds);

    if (command == "render") {  // the one line and the status; a picture only before a kill that hangs
      EXPECT_EQ(r.result.exit_code, status) << err;
      EXPECT_EQ(err.find('\n'), std::string::npos) << "one line: " << err;
      EXPECT_EQ(err.rfind("panelhost: " + file + ": " + stopped, 0), 0u) << err;
      EXPECT_TRUE(err.ends_with("; the gauge is stopped")) << err;
      EXPECT_EQ(r.result.out.find("wrote") != std::string::npos, kill) << r.result.out;
    } else if (command == "validate") {  // the check it was in fails, naming what hung or faulted
      EXPECT_EQ(r.result.exit_code, 1u) << r.result.out;
      EXPECT_NE(r.result.out.find("  FAIL  "), std::string::npos) << r.result.out;
      EXPECT_NE(r.result.out.find(stopped), std::string::npos) << r.result.out;
    } else if (command == "panel" && mouse) {  // panel makes no mouse actions
      EXPECT_EQ(r.result.exit_code, 0u) << err;
      EXPECT_TRUE(file_bytes(base + "-panel.png") == file_bytes(out + "/good-levrack.png"));
    } else {  // a warning naming the gauge, the rest drawn, the status
      EXPECT_EQ(r.result.exit_code, status) << err;
      EXPECT_EQ(err.find('\n'), std::string::npos) << "one line: " << err;
      EXPECT_EQ(err.rfind("panelhost: warning: " + file + ": " + stopped, 0), 0u) << err;
      EXPECT_NE(err.find("; the gauge is stopped; gauge01 is left out of the panel"), std::string::npos) << err;
      // Stopped before the end's picture, the gauge is not in it (the mouse case's was in the
      // frames before); stopped at kill, after it, it is.
      std::string expected = file_bytes(out + (kill ? "/good-" + std::string(c.module) : std::string("/lampbtn-alone")) + ".png");
      ASSERT_FALSE(expected.empty());
      EXPECT_TRUE(file_bytes(command == "panel" ? base + "-panel.png" : base + "-scenario/end.png") == expected)
          << "the picture holds the stopped gauge";
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(out, ignored);
}

INSTANTIATE_TEST_SUITE_P(stopping, each_command, testing::Values("render", "panel", "scenario", "validate"),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });

// In one process: the stopped gauge runs no more code, and the host and another gauge go on.
TEST(stopping, a_hung_gauge_is_stopped_and_another_gauge_in_the_process_draws_as_before) {
  const stopping& update_hangs = cases[3];
  std::string file = folder_of_case(update_hangs) + "/boostdial.gau";
  double before = panelhost::module_time_limit();
  panelhost::set_module_time_limit(0.2);
  auto good = panelhost::gauge::load("lampbtn.gau");
  good->vars().set(104, 1);
  good->run(2);
  const panelhost::canvas first = good->frame();
  auto hung = panelhost::gauge::load(file, "boostdial");
  try {
    hung->run(1);
    ADD_FAILURE() << "the update routine returned";
  } catch (const panelhost::module_stopped& e) {
    EXPECT_EQ(e.cause, panelhost::stop_cause::hang);
    EXPECT_NE(std::string(e.what()).find("update routine: did not return within 0.2 s; the gauge is stopped"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(hung->stopped());
  EXPECT_FALSE(hung->installed());
  EXPECT_THROW(hung->run(1), panelhost::module_stopped);  // no module code of it runs again
  good->run(2);
  EXPECT_EQ(good->frame().pixels(), first.pixels());
  good->kill();
  panelhost::set_module_time_limit(before);
}

// ---- the gauge's and its module's lifetime ----

// The test module's `behaviour` record (tests/lifetime_module/lifetime.cpp), read and written
// through its export.
struct lifetime_behaviour {
  UINT32 kill;
  UINT32 updates;
  UINT32 callback_faults;
  UINT32 callback_calls;
  volatile UINT32* at_unload;
};
constexpr UINT32 kill_as_modules_do = 0, kill_leaves_elements = 1;
constexpr UINT32 held_text_buffer = 1, held_background_image = 2, unloaded = 4;

// However a gauge ends (destroyed installed, after a kill that left its element list, stopped by
// a fault in its callback), the host has let go of what it attached to the module's records when
// the module is unloaded, and touches nothing of it after: the module's entry point sees, as it
// is unloaded, neither the host's text buffer nor its image record in its records. A gauge
// stopped by a fault is not called again, even by the rest of the routine the fault stopped
// (this one updates its element list twice a tick).
TEST(lifetime, the_host_lets_go_of_the_module_before_it_is_unloaded_and_calls_no_stopped_gauge) {
  const std::string file = "../test-modules/lifetime.gau";
  struct ending {
    const char* what;
    UINT32 kill, updates, callback_faults;
    std::function<void(panelhost::gauge&)> drive;  // its ticks, and a kill
    UINT32 callback_calls;
  };
  auto stopped_at_first_tick = [](panelhost::gauge& g) {
    std::string fault = message_of([&] { g.run(1); });
    EXPECT_NE(fault.find("gauge \"lifetime\" string callback: illegal instruction at module offset 0x"), std::string::npos) << fault;
    EXPECT_TRUE(fault.ends_with("(in the update routine); the gauge is stopped")) << fault;
    EXPECT_EQ(message_of([&] { g.run(1); }), fault) << "a stopped gauge runs no more module code";
  };
  const ending endings[] = {
      {"destroyed installed", kill_as_modules_do, 1, 0, [](panelhost::gauge& g) { g.run(2); }, 2},
      {"a kill that leaves its element list", kill_leaves_elements, 1, 0, [](panelhost::gauge& g) { g.run(1), g.kill(); }, 1},
      {"a fault in its string callback", kill_as_modules_do, 1, 1, stopped_at_first_tick, 1},
      {"a fault in its string callback, of two updates a tick", kill_as_modules_do, 2, 1, stopped_at_first_tick, 1},
  };
  for (const ending& e : endings) {
    SCOPED_TRACE(e.what);
    volatile UINT32 seen_at_unload = 0;
    auto g = panelhost::gauge::load(file);
    auto* b = reinterpret_cast<lifetime_behaviour*>(GetProcAddress(g->handle(), "behaviour"));
    ASSERT_NE(b, nullptr);
    *b = {e.kill, e.updates, e.callback_faults, 0, &seen_at_unload};
    e.drive(*g);
    EXPECT_EQ(b->callback_calls, e.callback_calls);
    g.reset();
    EXPECT_EQ(seen_at_unload, unloaded) << (seen_at_unload & held_text_buffer ? "the text buffer still attached; " : "")
                                        << (seen_at_unload & held_background_image ? "the image record still attached" : "");
  }
}

}  // namespace
