// Robustness of panelhost against damaged input, the second source of robustness_test (the
// first: robustness_test.cpp, the sweeps, soak and faults).
//
// - Corpus: `panelhost render` on every damaged module of tests/damaged_modules.h, through the
//   program's own command in this process, and a few of them as runs of panelhost.exe with a
//   time limit: one line naming the defect, its status, no crash, no hang.
// - Files: damaged panel configurations, scenarios and bitmaps through `panelhost panel` and
//   `scenario`: one line naming the defect and status 1.
// - Service traps: a module calling a service position the host does not provide is named and
//   its run ended.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "damaged_modules.h"
#include "in_process.h"
#include "listed_gauges.h"
#include "test_support.h"
#include "util/process.h"
#include "util/text.h"

namespace {

// ---- panelhost on the damaged corpus ----

// panelhost run as a program, from a test thread: a program that cannot be started is a result
// like any other, not an exception in the thread.
panelhost::process_result run(const std::string& command_line, unsigned limit_ms) {
  try {
    return panelhost::run_process(command_line, limit_ms);
  } catch (const std::exception& e) {
    return {~0ul, false, "", e.what()};
  }
}

constexpr DWORD limit_ms = 60000;  // far beyond the fraction of a second each run takes

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// What `panelhost render` on a damaged module gives: one line naming the file first and then the
// defect, the defect's status, and a picture only from a gauge whose kill routine fails (it has
// drawn before it is killed).
void expect_refused(const damaged::defect& d, const std::string& file, unsigned status, const std::string& out,
                    const std::string& err) {
  std::string line = trimmed(err);
  EXPECT_EQ(status, unsigned(d.status)) << "status " << std::hex << status << "; stderr: " << err;
  EXPECT_EQ(line.find('\n'), std::string::npos) << "more than one line: " << err;
  EXPECT_EQ(line.rfind("panelhost: " + file + ": ", 0), 0u) << "names the file first: " << line;
  EXPECT_NE(line.find(d.expected), std::string::npos) << "expected \"" << d.expected << "\" in: " << line;
  bool killed_last = std::strstr(d.name, "kill-routine") != nullptr;
  EXPECT_EQ(out.find("wrote") != std::string::npos, killed_last) << out;
}

panelhost::args render_words(const damaged::defect& d, const std::string& file) {
  panelhost::args words = {"render", file, "--gauge", d.module};
  words.insert(words.end(), d.options.begin(), d.options.end());
  words.insert(words.end(), {"-o", file + ".png"});
  return words;
}

// What a system process Wine started may still hold goes when it ends; the rest goes now.
void remove_copies(const std::vector<std::string>& files) {
  for (const std::string& f : files)
    for (const char* suffix : {"", ".png", ".out", ".err"}) DeleteFileA((f + suffix).c_str());
}

class damaged_corpus : public testing::TestWithParam<const char*> {};

// Every damaged copy of the module through panelhost's own render command, in this process (what
// panelhost.exe does with its command line): each on a thread of its own, so that a copy whose
// code overflows the stack takes that thread's stack only.
TEST_P(damaged_corpus, panelhost_render_gives_one_line_naming_the_defect_and_its_status) {
  std::vector<damaged::defect> defects;
  for (damaged::defect& d : damaged::defects())
    if (std::strcmp(d.module, GetParam()) == 0 && !d.ends_panelhost) defects.push_back(std::move(d));
  ASSERT_FALSE(defects.empty());
  std::vector<std::string> files;
  for (const damaged::defect& d : defects) {
    std::string file = damaged::damaged_copy(std::string(d.module) + ".gau", std::string("robust-") + d.name, d.damage);
    files.push_back(file);
    in_process::result r{};
    std::thread([&] { r = in_process::run(render_words(d, file)); }).join();
    SCOPED_TRACE(file);
    expect_refused(d, file, unsigned(r.status), r.out, r.err);
  }
  remove_copies(files);
  RecordProperty("damaged_files", int(defects.size()));
  std::printf("%s: %zu damaged files\n", GetParam(), defects.size());
}

INSTANTIATE_TEST_SUITE_P(modules, damaged_corpus,
                         testing::ValuesIn(listed_gauges),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// A few of the corpus as runs of panelhost.exe, each a process of its own with a time limit, all
// at once: the exit status and the one line as a script sees them, from each kind of defect (the
// file, the loader calling the entry point, the records, a bitmap, module code faulting in a
// routine, a callback overflowing the process's main stack, a mouse function, the kill routine
// after the picture).
TEST(damaged_corpus_program, panelhost_exe_gives_the_line_and_status_of_each_kind_of_defect) {
  const std::pair<const char*, const char*> chosen[] = {
      {"boostdial", "truncated-half"},     {"litesw", "not-a-module"},          {"hdgread", "entry-point-faults"},
      {"levrack", "wrong-header-version"}, {"lampbtn", "bitmap-rle8"},          {"tachread", "update-routine-faults"},
      {"boostdial", "needle-callback-recurses"}, {"levrack", "drag-function-faults"}, {"tachread", "kill-routine-faults"},
  };
  std::vector<damaged::defect> defects;
  for (damaged::defect& d : damaged::defects())
    for (auto [module, name] : chosen)
      if (std::strcmp(d.module, module) == 0 && std::strcmp(d.name, name) == 0) defects.push_back(std::move(d));
  ASSERT_EQ(defects.size(), std::size(chosen));
  std::vector<std::string> files;
  for (const damaged::defect& d : defects)
    files.push_back(damaged::damaged_copy(std::string(d.module) + ".gau", std::string("robust-exe-") + d.name, d.damage));

  std::vector<panelhost::process_result> results(defects.size());
  std::vector<std::thread> running;
  for (size_t i = 0; i < defects.size(); ++i)
    running.emplace_back([&, i] {
      std::string line = "../panelhost.exe";
      for (const std::string& w : render_words(defects[i], files[i])) line += " " + w;
      results[i] = run(line, limit_ms);
    });
  for (std::thread& t : running) t.join();

  for (size_t i = 0; i < defects.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_FALSE(results[i].timed_out) << "hangs";
    expect_refused(defects[i], files[i], unsigned(results[i].exit_code), results[i].out, results[i].err);
  }
  remove_copies(files);
}

// ---- panelhost on damaged panel configurations and scenarios ----

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(random());
  return s;
}

// A bitmap file: its headers as given and `pixels` bytes of data after them.
std::string bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression, size_t pixels) {
  std::string b(54, '\0');
  auto put = [&](size_t at, std::uint32_t v, size_t n) { std::memcpy(&b[at], &v, n); };
  b[0] = 'B', b[1] = 'M';
  put(2, std::uint32_t(54 + pixels), 4), put(10, 54, 4), put(14, 40, 4), put(18, std::uint32_t(width), 4);
  put(22, std::uint32_t(height), 4), put(26, 1, 2), put(28, bits, 2), put(30, compression, 4);
  return b + std::string(pixels, '\x40');
}

struct bad_file {
  const char* name;
  const char* command;  // "panel": `config` is the file; "scenario": over the good configuration
  std::function<std::string()> config;  // the configuration, or the scenario
  std::string expected;
  std::function<void()> prepare = {};  // further files it names
};

const std::string dir = damaged::output_path("robust-panel");
const std::string good_config = "[Window00]\nsize_mm=400,340\ngauge00=boostdial!boostdial, 24, 30\n"
                                "gauge01=levrack!levrack, 100, 174\n";
std::string window_with(const std::string& lines) { return "[Window00]\nsize_mm=400,340\n" + lines + "\n"; }
// A damaged copy of a module, as a module the configuration can name: robust-panel-<defect>-<module>.
std::string damaged_module(const char* module, const char* defect) {
  for (damaged::defect& d : damaged::defects())
    if (std::strcmp(d.module, module) == 0 && std::strcmp(d.name, defect) == 0)
      damaged::damaged_copy(std::string(module) + ".gau", std::string("robust-panel-") + defect, d.damage);
  return std::string("robust-panel-") + defect + "-" + module;
}

std::vector<bad_file> bad_files() {
  auto text = [](std::string s) { return [s] { return s; }; };
  auto background = [](const std::string& name, const std::string& bitmap) {
    return [name, bitmap] {
      write_file(dir + "/" + name + ".bmp", bitmap);
      return "[Window00]\nfile=" + name + ".bmp\nsize_mm=400,340\n";
    };
  };
  return {
      // the configuration itself
      {"empty", "panel", text(""), "has no [WindowNN] section"},
      {"random-bytes", "panel", [] { return random_bytes(4096, 7); }, "has no [WindowNN] section"},
      {"random-bytes-in-a-window", "panel", [] { return "[Window00]\n" + random_bytes(4096, 11); }, ":2: expected key=value"},
      {"nul-in-module-name", "panel", text(window_with(std::string("gauge00=boost\0dial!boostdial, 0, 0", 34))),
       "module name \"boost\\x00dial\" is refused"},
      {"nul-in-size", "panel", text(std::string("[Window00]\nsize_mm=400,34\0", 26) + "0\n"), "size_mm height: expected a whole number"},
      {"megabyte-line", "panel", text(window_with("gauge00=boostdial!boostdial, 0, 0" + std::string(1 << 20, ','))),
       ":3: gauge00 (boostdial!boostdial): has 1048579 fields; panelhost reads at most 64"},
      {"unclosed-section", "panel", text("[Window00]\n[Window01\nsize_mm=400,340\n"), ":2: expected key=value, got \"[Window01\""},
      {"window-twice", "panel", text("[Window00]\nsize_mm=1,1\n[window00]\nsize_mm=1,1\n"), ":3: [Window00] appears again (first at line 1)"},
      {"size-zero", "panel", text("[Window00]\nsize_mm=0,0\n"), "size_mm width: expected a whole number from 1"},
      {"size-huge", "panel", text("[Window00]\nsize_mm=4000000000,1\n"), "size_mm width: expected a whole number from 1 to 8192"},
      {"position-beyond-32-bits", "panel", text(window_with("gauge00=boostdial, 2147483648, 0")), "x: expected a whole number"},
      {"no-such-file", "panel", nullptr, "no-such-file.cfg: no such file"},
      // its background bitmap
      {"bitmap-truncated", "panel", background("bitmap-truncated", bmp(400, 340, 8, 0, 1000)), "is truncated: its header promises"},
      {"bitmap-header-only", "panel", background("bitmap-header-only", bmp(8000, 8000, 24, 0, 0)), "is truncated: its header promises 192000054 bytes"},
      {"bitmap-vast", "panel", background("bitmap-vast", bmp(100000, 100000, 24, 0, 16)), "background bitmap"},
      {"bitmap-rle", "panel", background("bitmap-rle", bmp(100, 100, 8, 1, 64)), "is compressed (method 1): expected an uncompressed bitmap"},
      {"bitmap-empty", "panel", background("bitmap-empty", ""), "cannot be read (or is empty"},
      {"bitmap-not-a-bitmap", "panel", background("bitmap-not-a-bitmap", "\x89PNG\r\n\x1a\n" + random_bytes(200, 3)), "is not a BMP bitmap panelhost can read"},
      // the modules it names
      {"module-truncated", "panel", [] { return window_with("gauge00=" + damaged_module("boostdial", "truncated-half") + "!boostdial, 0, 0"); },
       "gauge00 (robust-panel-truncated-half-boostdial!boostdial): "},
      {"module-wrong-version", "panel", [] { return window_with("gauge00=" + damaged_module("hdgread", "wrong-header-version") + "!hdgread, 0, 0"); },
       "header version 600, expected 610"},
      // scenarios over the good configuration
      {"scenario-random-bytes", "scenario", [] { return random_bytes(4096, 5); }, ":1: holds a NUL byte"},
      {"scenario-random-text", "scenario", [] {
         std::string s = random_bytes(4096, 9);
         for (char& c : s) c = char(0x20 + (unsigned char)c % 0x5F);
         return s;
       }, ":1: expected TICK COMMAND ..., got"},
      {"scenario-nul", "scenario", text(std::string("0 set 187=1\0 this is not seen\n", 30)), ":1: holds a NUL byte"},
      {"scenario-tick-huge", "scenario", text("99999999999999999999 set 187=1\n"), "tick: expected a whole number from 0 to 100000"},
      {"scenario-value-infinite", "scenario", text("0 set 187=1e400\n"), "expected a finite number after \"=\""},
      {"scenario-value-nan", "scenario", text("0 set 187=nan\n"), "expected a finite number after \"=\""},
      {"scenario-variable-beyond-32-bits", "scenario", text("0 set 4294967297=1\n"), "token variable: expected a whole number"},
      {"scenario-point-beyond-range", "scenario", text("0 click 2147483648,0\n"), "x: expected a whole number"},
      {"scenario-200000-words", "scenario", [] {
         std::string s = "0 set";
         for (int i = 0; i < 200000; ++i) s += " 187=1";
         return s + "\n";
       }, "expected set VARIABLE=VALUE..."},
      {"scenario-press-twice", "scenario", text("0 press 150,200\n1 press 150,200\n"), ":2: press: the left button is down already"},
      {"scenario-no-such-gauge", "scenario", text("0 click tachread:1,1\n"), "no gauge \"tachread\" in [Window00]"},
      {"scenario-no-such-file", "scenario", nullptr, "scenario-no-such-file.scn: no such file"},
  };
}

// A module that calls a position of the service table the panel system does not provide: the
// trap there names the position and ends the process, since the call's arguments are unknown.
TEST(service_traps, a_call_to_a_position_not_provided_is_named_and_ends_the_run) {
  const UINT32 positions[] = {0x00u, 0x78u, 0x8Cu, 0x94u, 0xFCu};
  std::vector<std::string> files;
  for (UINT32 position : positions)
    files.push_back(damaged::damaged_copy("boostdial.gau", "trap-" + panelhost::hex(position), [&](damaged::module_bytes& m) {
      // The query routine's call through the table, call dword ptr [eax + 0x60], becomes a call
      // through [eax + position]: three bytes longer, over code that then never runs.
      std::uint32_t code = m.at.routines[0];
      for (std::uint32_t at = code; at < code + 32; ++at)
        if (m.bytes[at] == 0xFF && m.bytes[at + 1] == 0x50 &&
            m.bytes[at + 2] == panelhost::position(panelhost::service::element_list_query)) {
          m.bytes[at + 1] = 0x90;  // the form with a 32-bit displacement
          m.put_u32(at + 2, position);
          return;
        }
      FAIL() << "no call through position 0x60 in the query routine";
    }));
  // The trap ends the process: each a run of panelhost.exe, all at once.
  std::vector<panelhost::process_result> results(files.size());
  std::vector<std::thread> running;
  for (size_t i = 0; i < files.size(); ++i)
    running.emplace_back([&, i] { results[i] = run("../panelhost.exe render " + files[i] + " --gauge boostdial", limit_ms); });
  for (std::thread& t : running) t.join();
  for (size_t i = 0; i < files.size(); ++i) {
    const panelhost::process_result& r = results[i];
    EXPECT_EQ(r.exit_code, unsigned(panelhost::exit_trap)) << panelhost::hex(positions[i]) << ": " << r.err;
    EXPECT_NE(r.err.find("position " + panelhost::hex(positions[i]) + ", which is not provided"), std::string::npos) << r.err;
  }
}

// panelhost's words for a case: panel on the configuration, or scenario over the good one.
panelhost::args bad_file_words(const bad_file& c) {
  std::string file = dir + "/" + c.name + (std::strcmp(c.command, "panel") == 0 ? ".cfg" : ".scn");
  if (c.config) write_file(file, c.config());
  if (std::strcmp(c.command, "panel") == 0)
    return {"panel", file, "--gauges", ".", "--gauges", "../test-output", "--strict", "-o", dir + "/" + c.name + ".png"};
  return {"scenario", dir + "/good.cfg", file, "--gauges", ".", "--strict", "-o", dir + "/" + c.name};
}

void expect_bad_file_refused(const bad_file& c, unsigned status, const std::string& error) {
  std::string err = trimmed(error);
  EXPECT_EQ(status, 1u) << "status " << std::hex << status << "; stderr: " << error.substr(0, 300);
  EXPECT_EQ(err.find('\n'), std::string::npos) << "more than one line: " << error.substr(0, 300);
  // the configuration or scenario, or the damaged module it names
  EXPECT_TRUE(err.rfind("panelhost: " + dir + "/", 0) == 0 || err.rfind("panelhost: ../test-output/robust-panel-", 0) == 0)
      << "names the file first: " << err.substr(0, 300);
  EXPECT_NE(err.find(c.expected), std::string::npos) << "expected \"" << c.expected << "\" in: " << err.substr(0, 300);
}

void remove_bad_files() {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  for (const auto& f : std::filesystem::directory_iterator("../test-output", ignored))
    if (f.path().filename().string().rfind("robust-panel-", 0) == 0) std::filesystem::remove(f.path(), ignored);
}

// Every case through panelhost's own panel and scenario commands, in this process: strict, one
// line naming the defect and status 1; not, the same line as a warning, or the error where the
// file cannot be read at all.
TEST(damaged_files, panelhost_panel_and_scenario_give_one_line_naming_the_defect_and_status_1) {
  std::filesystem::create_directories(dir);
  write_file(dir + "/good.cfg", good_config);
  std::vector<bad_file> cases = bad_files();
  for (const bad_file& c : cases) {
    SCOPED_TRACE(c.name);
    panelhost::args words = bad_file_words(c);
    in_process::result r = in_process::run(words);
    expect_bad_file_refused(c, unsigned(r.status), r.err);
    words.erase(std::find(words.begin(), words.end(), "--strict"));
    in_process::result lenient = in_process::run(words);
    if (lenient.status == 0)
      EXPECT_NE(lenient.err.find("panelhost: warning: " + trimmed(r.err).substr(std::strlen("panelhost: "))),
                std::string::npos)
          << lenient.err.substr(0, 300);
    else
      EXPECT_EQ(lenient.err, r.err);
  }
  remove_bad_files();
  RecordProperty("damaged_files", int(cases.size()));
  std::printf("%zu damaged configurations and scenarios\n", cases.size());
}

// A few of them as runs of panelhost.exe, all at once: a configuration, one naming a damaged
// module, a scenario.
TEST(damaged_files_program, panelhost_exe_gives_the_line_and_status_1) {
  std::filesystem::create_directories(dir);
  write_file(dir + "/good.cfg", good_config);
  std::vector<bad_file> cases;
  for (bad_file& c : bad_files())
    for (const char* name : {"random-bytes-in-a-window", "module-wrong-version", "bitmap-truncated", "scenario-nul"})
      if (std::strcmp(c.name, name) == 0) cases.push_back(std::move(c));
  ASSERT_EQ(cases.size(), 4u);
  std::vector<std::string> lines;
  for (const bad_file& c : cases) {
    std::string line = "../panelhost.exe";
    for (const std::string& w : bad_file_words(c)) line += " " + w;
    lines.push_back(line);
  }
  std::vector<panelhost::process_result> results(cases.size());
  std::vector<std::thread> running;
  for (size_t i = 0; i < cases.size(); ++i) running.emplace_back([&, i] { results[i] = run(lines[i], limit_ms); });
  for (std::thread& t : running) t.join();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_FALSE(results[i].timed_out) << "hangs";
    expect_bad_file_refused(cases[i], unsigned(results[i].exit_code), results[i].err);
  }
  remove_bad_files();
}

}  // namespace
