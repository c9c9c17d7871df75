// Files and names through the built program: paths and names in UTF-8 from the command line to
// the files read and written and the messages printed, byte-order marks and UTF-16 files, modules
// renamed on disk and names in another case, a table of two gauges (build/test-modules/pair.gau,
// built from tests/pair_module), scenario output folders that hold another run's frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "in_process.h"
#include "util/process.h"
#include "util/text.h"
#include "test_support.h"

using namespace panelhost;
using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

// Files of one test, in a folder of its own in build/test-output (beside the working directory,
// where the modules are), named after the test: CTest runs the tests at the same time.
class scratch {
 public:
  scratch() : dir_(test_folder("paths_test")) {}
  ~scratch() { fs::remove_all(dir_); }

  // Names are UTF-8, as panelhost takes them.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(file_path(path(name)).parent_path());
    std::ofstream(file_path(path(name)), std::ios::binary) << bytes;
    return path(name);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file_path(path(name)), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool exists(const std::string& name) const { return fs::exists(file_path(path(name))); }
  void copy(const std::string& from, const std::string& to) const {
    fs::create_directories(file_path(path(to)).parent_path());
    fs::copy_file(file_path(from), file_path(path(to)));
  }

 private:
  std::string dir_;
};

// The names of the files in a folder, sorted.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// panelhost with these arguments from the modules' folder, its output with Windows' line ends made
// plain: its commands run in this process as panelhost.exe runs them (tests/in_process.h).
process_result run_panelhost(const std::string& arguments) {
  process_result r = in_process::run_line(arguments);
  std::erase(r.out, '\r');
  std::erase(r.err, '\r');
  return r;
}

const std::string one_lamp = "[Window00]\nsize_mm=100,50\ngauge00=lampbtn!lampbtn, 10, 10\n";

// A scenario folder that holds animation frames of another run is refused unless --force, which
// removes those frames and nothing else; a folder with other files (a still, an events.log, a
// file named like a frame but not one) is used as it is.
struct output_folder_case {
  const char* name;
  std::vector<std::string> before;  // files in the folder before the run
  bool force;
  int status;
  const char* says;                  // in stdout on success, in stderr on a refusal
  std::vector<std::string> after;    // the folder's files after the run
};

TEST(scenario_output, another_runs_frames_are_refused_or_removed_with_force) {
  const std::vector<std::string> ours = {"events.log", "frame-00000.png", "frame-00001.png", "still.png"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), ours.begin(), ours.end());
    std::sort(more.begin(), more.end());
    return more;
  };
  const output_folder_case cases[] = {
      {"new folder", {}, false, 0, "ran ticks 0 to 1", ours},
      {"frames of a longer run", {"frame-00000.png", "frame-00007.png"}, false, 1,
       "holds 2 animation frames from another run (", {"frame-00000.png", "frame-00007.png"}},
      {"one frame of a run past tick 99999", {"frame-123456.png"}, false, 1, "holds 1 animation frame from another run",
       {"frame-123456.png"}},
      {"forced", {"frame-00000.png", "frame-00007.png", "frame-123456.png"}, true, 0,
       "removed 3 animation frames of another run from", ours},
      {"forced keeps everything else",
       {"frame-00007.png", "notes.txt", "frame-0001.png", "frame-00009.png.txt", "frame-x0001.png", "old.png"}, true, 0,
       "removed 1 animation frame of another run from",
       with({"notes.txt", "frame-0001.png", "frame-00009.png.txt", "frame-x0001.png", "old.png"})},
      {"no frames: stills and a log are written over", {"still.png", "events.log", "other.png"}, false, 0,
       "ran ticks 0 to 1", with({"other.png"})},
      {"force with nothing to remove", {}, true, 0, "ran ticks 0 to 1", ours},
  };
  scratch s;
  std::string config = s.write("panel.cfg", one_lamp);
  std::string scenario = s.write("run.scn", "0 frames every 1\n1 frame still\n1 end\n");
  for (const output_folder_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = s.path("out");
    fs::remove_all(out);
    fs::create_directories(out);
    for (const std::string& f : c.before) s.write("out/" + f, "old " + f);
    process_result r = run_panelhost("scenario " + config + " " + scenario + " --gauges . -o " + out +
                                     (c.force ? " --force" : ""));
    EXPECT_EQ(r.exit_code, unsigned(c.status)) << r.out << r.err;
    if (c.status == 0) {
      EXPECT_THAT(r.out, HasSubstr(c.says));
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind("panelhost: " + out + ": holds ", 0), 0u) << r.err;
      EXPECT_THAT(r.err, HasSubstr(c.says));
      EXPECT_THAT(r.err, HasSubstr("--force"));
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
      EXPECT_EQ(r.out, "");  // refused before the panel is loaded
    }
    EXPECT_EQ(listing(out), c.after);
    // What the run did not write keeps its bytes.
    for (const std::string& f : c.before)
      if (std::count(c.after.begin(), c.after.end(), f) && (c.status != 0 || !std::count(ours.begin(), ours.end(), f))) {
        std::ifstream in(out + "/" + f, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "old " + f) << "a file not of this run was changed";
      }
  }
}

// The same text in UTF-16, little-endian or big-endian, with its byte-order mark.
std::string utf16(const std::string& ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

const std::string bom = "\xEF\xBB\xBF";
const std::string lamp_in_a_window =
    "[Window00]\nsize_mm=120,80\nfile=b\u00e4ck ground.bmp\ngauge00=l\u00e4mp!lampbtn, 10, 10\n";

// Every path of a run in UTF-8, non-ASCII in folders and names: the arguments, the configuration's
// background and module, the files written, the messages; a byte-order mark accepted in every text
// file panelhost reads; a file in UTF-16 refused in one line naming it.
struct utf8_case {
  const char* name;
  std::string arguments;          // after "panelhost"; $ stands for the test's folder
  int status;
  std::vector<std::string> says;  // in stdout (status 0), or the one line of stderr, as it is
  std::vector<std::string> made;  // files the run writes, in the test's folder
};

TEST(utf8, paths_and_messages_in_utf8_end_to_end) {
  scratch s;
  s.copy("../../panels/twin/background.bmp", "p\u00e4nel dir/b\u00e4ck ground.bmp");
  s.copy("lampbtn.gau", "p\u00e4nel dir/l\u00e4mp.gau");
  s.write("p\u00e4nel dir/panel.cfg", lamp_in_a_window);
  s.write("p\u00e4nel dir/bom.cfg", bom + lamp_in_a_window);
  s.write("sc\u00e9nario.scn", bom + "0 frames every 1\n0 frame st\u00efll\n1 end\n");
  s.write("bad.scn", "0 frame st\xFFll\n");
  s.write("bom.model", bom + "variable 104 lamp_lit bool 1 0 1 the lamp\n");
  s.write("bom.ini", bom + s.read("../../../panels/twin/preview-model.ini"));
  const std::string folder = "$/p\u00e4nel dir";
  const utf8_case cases[] = {
      {"panel", "panel \"" + folder + "/panel.cfg\" -o \"$/b\u00efld \u2603.png\"", 0,
       {folder + "/panel.cfg [Window00]: 120 x 80", "gauge00  " + folder + "/l\u00e4mp.gau at 10,10",
        "wrote $/b\u00efld \u2603.png (120 x 80)"},
       {"b\u00efld \u2603.png"}},
      {"panel with a byte-order mark", "panel \"" + folder + "/bom.cfg\" -o $/bom.png", 0, {"wrote $/bom.png"}, {"bom.png"}},
      {"render", "render \"" + folder + "/l\u00e4mp.gau\" -o \"$/l\u00e4mp.png\"", 0, {"wrote $/l\u00e4mp.png (34 x 20)"},
       {"l\u00e4mp.png"}},
      {"inspect", "inspect \"" + folder + "/l\u00e4mp.gau\"", 0, {"module: " + folder + "/l\u00e4mp.gau\n"}, {}},
      {"validate", "validate \"" + folder + "/l\u00e4mp.gau\"", 0, {folder + "/l\u00e4mp.gau (gauge lampbtn)\n", every_check_passed()}, {}},
      {"scenario with a byte-order mark",
       "scenario \"" + folder + "/panel.cfg\" \"$/sc\u00e9nario.scn\" -o \"$/a\u00fcs g\u00e4be\"", 0,
       {"tick 0 wrote $/a\u00fcs g\u00e4be/st\u00efll.png", "ran ticks 0 to 1: 0 key events, 4 files in $/a\u00fcs g\u00e4be"},
       {"a\u00fcs g\u00e4be/st\u00efll.png", "a\u00fcs g\u00e4be/frame-00001.png", "a\u00fcs g\u00e4be/events.log"}},
      {"model with a byte-order mark", "model --model $/bom.model", 0, {"lamp_lit"}, {}},
      {"engine model with a byte-order mark",
       "scenario \"" + folder + "/panel.cfg\" \"$/sc\u00e9nario.scn\" --engine $/bom.ini -o $/engine", 0, {"ran ticks 0 to 1"},
       {"engine/st\u00efll.png"}},
      {"a still name that is not UTF-8, shown escaped", "scenario \"" + folder + "/panel.cfg\" $/bad.scn -o $/bad", 1,
       {"panelhost: $/bad.scn:1: frame: expected a name of letters, digits, - and _ (or UTF-8 beyond ASCII), got "
        "\"st\\xFFll\"\n"},
       {}},
      {"a missing file named in the message", "panel \"$/n\u00f6 such.cfg\"", 1, {"panelhost: $/n\u00f6 such.cfg: no such file\n"}, {}},
      {"a missing background named in the message, strict", "panel \"" + folder + "/other.cfg\" --strict", 1,
       {"panelhost: " + folder + "/other.cfg:3: file: background bitmap " + folder + "/gr\u00fcn.bmp does not exist\n"}, {}},
  };
  s.write("p\u00e4nel dir/other.cfg", "[Window00]\nsize_mm=120,80\nfile=gr\u00fcn.bmp\n");
  auto here = [&](std::string text) {
    for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, s.path("").substr(0, s.path("").size() - 1));
    return text;
  };
  // The runs of panelhost.exe (validate's, and the program's own further down) all at once, on
  // threads, while the other commands run here, one after another.
  const std::string here_folder = here(folder);
  std::vector<process_result> results(std::size(cases));
  auto run_case = [&](size_t i) {
    const std::string& a = cases[i].arguments;
    results[i] = run_panelhost(here(a) + (a.rfind("render", 0) && a.rfind("model", 0) && a.rfind("inspect", 0) &&
                                                  a.rfind("validate", 0)
                                              ? " --gauges \"" + here_folder + "\""
                                              : ""));
  };
  std::vector<std::thread> programs;
  for (size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].arguments.rfind("validate", 0) == 0) programs.emplace_back(run_case, i);
  process_result program, missing;
  programs.emplace_back([&] {
    program = run_process("../panelhost.exe panel \"" + here_folder + "/panel.cfg\" --gauges \"" + here_folder + "\" -o \"" +
                          s.path("pr\u00f6gram \u2603.png") + "\"", 120000);
  });
  programs.emplace_back([&] { missing = run_process("../panelhost.exe panel \"" + here_folder + "/n\u00f6 such.cfg\"", 120000); });
  for (size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].arguments.rfind("validate", 0) != 0) run_case(i);
  for (std::thread& t : programs) t.join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const utf8_case& c = cases[i];
    const process_result& r = results[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.exit_code, unsigned(c.status)) << r.out << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
      for (const std::string& part : c.says) EXPECT_THAT(r.out, HasSubstr(here(part)));
    } else {
      ASSERT_EQ(c.says.size(), 1u);
      EXPECT_EQ(r.err, here(c.says[0]));
    }
    for (const std::string& f : c.made) EXPECT_TRUE(s.exists(f)) << f;
  }
  // What was drawn from the folder's background is the panel drawn from an ASCII one.
  s.copy("../../panels/twin/background.bmp", "plain/back.bmp");
  s.copy("lampbtn.gau", "plain/lamp.gau");
  s.write("plain/panel.cfg", "[Window00]\nsize_mm=120,80\nfile=back.bmp\ngauge00=lamp!lampbtn, 10, 10\n");
  process_result plain = run_panelhost("panel " + s.path("plain/panel.cfg") + " -o " + s.path("plain.png"));
  ASSERT_EQ(plain.exit_code, 0u) << plain.err;
  EXPECT_EQ(s.read("b\u00efld \u2603.png"), s.read("plain.png"));
  EXPECT_EQ(s.read("bom.png"), s.read("plain.png"));

  // The same through panelhost.exe itself (run above): its arguments from the wide command line,
  // what it prints through a pipe.
  EXPECT_EQ(program.exit_code, 0u) << program.err;
  EXPECT_EQ(program.err, "");
  EXPECT_THAT(program.out, HasSubstr("wrote " + s.path("pr\u00f6gram \u2603.png") + " (120 x 80)\r\n"));
  EXPECT_EQ(s.read("pr\u00f6gram \u2603.png"), s.read("plain.png"));
  EXPECT_EQ(missing.exit_code, 1u);
  EXPECT_EQ(missing.err, "panelhost: " + here_folder + "/n\u00f6 such.cfg: no such file\r\n");
}

// panelhost in a folder whose name is not ASCII finds itself for validate's child processes.
TEST(utf8, validate_from_a_folder_named_in_utf8) {
  scratch s;
  s.copy("../panelhost.exe", "pr\u00f6gram/panelhost.exe");
  s.copy("litesw.gau", "m\u00f6dules/litesw.gau");
  process_result r = run_process("\"" + s.path("pr\u00f6gram/panelhost.exe") + "\" validate \"" + s.path("m\u00f6dules/litesw.gau") + "\"", 120000);
  EXPECT_EQ(r.exit_code, 0u) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(s.path("m\u00f6dules/litesw.gau") + "\r\n"));
  EXPECT_THAT(r.out, HasSubstr(every_check_passed()));
}

// A text file in UTF-16 is refused in one line that names it and says so, whichever reader it
// goes to.
TEST(utf8, a_utf16_file_is_refused_in_one_line) {
  scratch s;
  s.write("panel.cfg", one_lamp);
  s.write("run.scn", "0 end\n");
  struct reader {
    const char* file;
    std::string content;  // ASCII, written in UTF-16
    std::string arguments;
  };
  const reader readers[] = {
      {"panel.cfg", one_lamp, "panel $/panel16.cfg --gauges ."},
      {"run.scn", "0 end\n", "scenario $/panel.cfg $/run16.scn --gauges . -o $/out"},
      {"aircraft.model", "variable 104 lamp_lit bool 1 0 1 the lamp\n", "model --model $/aircraft16.model"},
      {"preview.ini", "[model]\n", "scenario $/panel.cfg $/run.scn --gauges . -o $/out --engine $/preview16.ini"},
  };
  auto here = [&](std::string text) {
    for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, s.path("").substr(0, s.path("").size() - 1));
    return text;
  };
  for (const reader& rd : readers)
    for (bool big : {false, true}) {
      std::string name = rd.file;
      name.insert(name.find('.'), "16");
      SCOPED_TRACE(name + (big ? " big-endian" : " little-endian"));
      s.write(name, utf16(rd.content, big));
      process_result r = run_panelhost(here(rd.arguments));
      EXPECT_EQ(r.exit_code, 1u) << r.out << r.err;
      EXPECT_EQ(r.err, "panelhost: " + s.path(name) + ": is UTF-16 text; expected UTF-8\n");
    }
}

// Copies of the built modules under other names, in a folder outside build/gauges.
struct name_case {
  std::string arguments;  // the command line after "panelhost", $ standing for the copies' folder
  int status;
  std::vector<std::string> says;  // each in stdout (status 0 or validate) or in the one line of stderr
};

class renamed_modules : public testing::Test {
 protected:
  void SetUp() override {
    copy("boostdial.gau", "renamed.gau");
    copy("lampbtn.gau", "LampBtn.GAU");
    copy("litesw.gau", "switch one.gau");
  }
  void copy(const std::string& from, const std::string& to) { fs::copy_file(from, s.path(to)); }
  // $ made the copies' folder.
  std::string here(std::string text) const {
    const std::string folder = s.path("").substr(0, s.path("").size() - 1);
    for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, folder);
    return text;
  }
  // validate runs as panelhost.exe (it starts its own children): those runs all at once, on
  // threads, while the other commands run here, one after another.
  template <size_t N>
  void run_cases(const name_case (&cases)[N]) const {
    std::vector<process_result> results(N);
    auto run_case = [&](size_t i) {
      const std::string& a = cases[i].arguments;
      // Strict: what is refused is the error, not a warning.
      results[i] = run_panelhost(here(a) + (a.rfind("panel", 0) == 0 ? " --gauges " + here("$") + " --strict" : ""));
    };
    std::vector<std::thread> programs;
    for (size_t i = 0; i < N; ++i)
      if (cases[i].arguments.rfind("validate", 0) == 0) programs.emplace_back(run_case, i);
    for (size_t i = 0; i < N; ++i)
      if (cases[i].arguments.rfind("validate", 0) != 0) run_case(i);
    for (std::thread& t : programs) t.join();
    for (size_t i = 0; i < N; ++i) {
      const name_case& c = cases[i];
      const process_result& r = results[i];
      SCOPED_TRACE(c.arguments);
      EXPECT_EQ(r.exit_code, unsigned(c.status)) << r.out << r.err;
      bool to_stderr = c.status != 0 && c.arguments.rfind("validate", 0) != 0;
      const std::string& text = to_stderr ? r.err : r.out;
      if (to_stderr) EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      else EXPECT_EQ(r.err, "");
      for (const std::string& part : c.says) EXPECT_THAT(text, HasSubstr(here(part)));
    }
  }
  scratch s;
};

// A module whose table holds one gauge is that gauge whatever its file is called; names match in
// any case, as Windows file names do; a name that does not match still fails, naming what the
// module holds, and a panel configuration's name is still checked.
TEST_F(renamed_modules, one_gauge_is_used_whatever_the_file_is_called_and_names_match_in_any_case) {
  const std::string bad_name = "holds no gauge named \"other\" (it holds: boostdial)";
  const name_case cases[] = {
      {"render $/renamed.gau -o $/a.png", 0, {"wrote $/a.png (108 x 108)"}},
      {"render $/renamed.gau --gauge BOOSTDIAL -o $/b.png", 0, {"wrote $/b.png (108 x 108)"}},
      {"render $/renamed.gau --gauge other -o $/c.png", 1, {"panelhost: $/renamed.gau: " + bad_name}},
      {"render $/LAMPBTN.gau --gauge lampBTN -o $/d.png", 0, {"wrote $/d.png (34 x 20)"}},
      {"render \"$/switch one.gau\" -o $/e.png", 0, {"wrote $/e.png (40 x 61)"}},
      {"inspect $/renamed.gau", 0, {"module: $/renamed.gau\nsummary:\n  gauge: boostdial\n"}},
      {"inspect $/renamed.gau --gauge other", 1, {bad_name}},
      {"inspect $/lampbtn.gau --gauge LAMPBTN", 0, {"  gauge: lampbtn\n"}},
      {"validate $/renamed.gau", 0,
       {"$/renamed.gau (gauge boostdial)\n", "pass  binds        gauge boostdial,",
        "pass  version      ProductName boostdial (040904b0)", every_check_passed()}},
      {"validate $/LampBtn.GAU --gauge LAMPBTN", 0, {"$/LampBtn.GAU\n", every_check_passed()}},
      {"validate $/renamed.gau \"$/switch one.gau\"", 0,
       {"$/renamed.gau (gauge boostdial)\n", "$/switch one.gau (gauge litesw)\n", "2 modules: 2 passed, 0 failed"}},
      {"validate $/renamed.gau --gauge other", 1,
       {"FAIL  binds        $/renamed.gau: " + bad_name, "skip  version      needs the module bound (see binds)"}},
      {"panel $/c1.cfg -o $/p1.png", 0, {"gauge00  $/RENAMED.gau at 0,0, 108 x 108", "gauge01  $/lampbtn.gau at 120,0, 34 x 20"}},
      {"panel $/c2.cfg -o $/p2.png", 1,
       {"c2.cfg:3: gauge00 (renamed!renamed): $/renamed.gau: holds no gauge named \"renamed\" (it holds: boostdial)"}},
  };
  std::ofstream(s.path("c1.cfg")) << "[Window00]\nsize_mm=200,120\ngauge00=RENAMED!BoostDial, 0, 0\n"
                                     "gauge01=lampbtn!LAMPBTN, 120, 0\n";
  std::ofstream(s.path("c2.cfg")) << "[Window00]\nsize_mm=200,120\ngauge00=renamed!renamed, 0, 0\n";
  run_cases(cases);
}

// A table of two gauges: validate checks each in a process of its own, or the one named; the
// other commands take the one named, or the one named like the file, and otherwise ask for one.
TEST_F(renamed_modules, a_table_of_two_gauges_is_checked_gauge_by_gauge_and_otherwise_named) {
  copy("../test-modules/pair.gau", "pair.gau");
  copy("../test-modules/pair.gau", "Pair_Right.gau");
  std::ofstream(s.path("two.cfg")) << "[Window00]\nsize_mm=100,80\ngauge00=pair!PAIR_RIGHT, 0, 0\n"
                                      "gauge01=Pair_Right!pair_left, 50, 0\n";
  std::ofstream(s.path("none.cfg")) << "[Window00]\nsize_mm=100,80\ngauge00=pair, 0, 0\n";
  const std::string asks = "$/pair.gau: holds 2 gauges (pair_left, pair_right), none named like the file; name one (--gauge NAME)";
  const name_case cases[] = {
      {"validate $/pair.gau", 0,
       {"$/pair.gau (gauge pair_left)\n", "$/pair.gau (gauge pair_right)\n", "pass  binds        gauge pair_right, 1 element, 40 x 61",
        "pass  version      ProductName pair_left", "2 gauges in 1 module: 2 passed, 0 failed, 0 warnings\n"}},
      {"validate $/pair.gau --gauge PAIR_RIGHT", 0, {"$/pair.gau (gauge pair_right)\n  pass  file"}},
      {"validate $/Pair_Right.gau", 0, {"$/Pair_Right.gau (gauge pair_right)\n", "$/Pair_Right.gau (gauge pair_left)\n"}},
      {"render $/pair.gau -o $/a.png", 1, {"panelhost: " + asks}},
      {"inspect $/pair.gau", 1, {"panelhost: " + asks}},
      {"render $/pair.gau --gauge pair_right -o $/b.png", 0, {"wrote $/b.png (40 x 61)"}},
      {"render $/Pair_Right.gau -o $/c.png", 0, {"wrote $/c.png (40 x 61)"}},
      {"inspect $/pair.gau --gauge Pair_Left", 0, {"  gauge: pair_left\n  size: 34, 20\n"}},
      {"panel $/two.cfg -o $/d.png", 0, {"gauge00  $/pair.gau at 0,0, 40 x 61", "gauge01  $/Pair_Right.gau at 50,0, 34 x 20"}},
      {"panel $/none.cfg -o $/e.png", 1,
       {"none.cfg:3: gauge00 (pair!pair): $/pair.gau: holds no gauge named \"pair\" (it holds: pair_left, pair_right)"}},
  };
  // validate --gauge checks the one named alone.
  process_result one;
  std::thread one_run([&] { one = run_panelhost(here("validate $/pair.gau --gauge pair_left")); });
  run_cases(cases);
  one_run.join();
  EXPECT_THAT(one.out, HasSubstr(here("$/pair.gau (gauge pair_left)\n")));
  EXPECT_THAT(one.out, Not(HasSubstr("pair_right")));
  EXPECT_THAT(one.out, Not(HasSubstr("gauges in")));
}

// One wording for each problem with a file, whatever the command: a folder given as a file, a
// file that is not there, an output that cannot be written (with why), a --gauges folder that is
// not there (refused before any module is looked for), a point outside the gauge; help for help,
// and the name meant for a command or option one or two letters off.
TEST(messages, are_the_same_in_every_command) {
  scratch s;
  s.write("panel.cfg", "[Window00]\nsize_mm=100,80\ngauge00=litesw, 0, 0\n");
  s.write("press.scn", "1 click litesw:500,500\n2 hover litesw:-1,3\n");
  fs::create_directories(s.path("folder"));
  const std::string folder = s.path("folder"), missing = s.path("nosuch"), cfg = s.path("panel.cfg");
  struct message_case {
    std::string arguments;
    int status;
    std::string says;  // in stdout (status 0) or in the one line of stderr
  };
  const message_case cases[] = {
      {"panel " + folder, 1, "panelhost: " + folder + ": is a folder, not a file\n"},
      {"render " + folder, 1, "panelhost: " + folder + ": is a folder, not a file\n"},
      {"inspect " + folder, 1, "panelhost: " + folder + ": is a folder, not a file\n"},
      {"scenario " + cfg + " " + folder, 1, "panelhost: " + folder + ": is a folder, not a file\n"},
      {"model --model " + folder, 1, "panelhost: " + folder + ": is a folder, not a file\n"},
      {"panel " + missing + ".cfg", 1, "panelhost: " + missing + ".cfg: no such file\n"},
      {"render " + missing + ".gau", 1, "panelhost: " + missing + ".gau: no such file\n"},
      {"scenario " + cfg + " " + missing + ".scn", 1, "panelhost: " + missing + ".scn: no such file\n"},
      {"model --model " + missing + ".model", 1, "panelhost: " + missing + ".model: no such file\n"},
      {"scenario " + cfg + " " + s.path("press.scn") + " --gauges . --engine " + missing + ".ini -o " + s.path("out"), 1,
       "panelhost: " + missing + ".ini: no such file\n"},
      {"render litesw.gau -o " + missing + "/x.png", 1,
       "panelhost: cannot write " + missing + "/x.png: its folder " + missing + " does not exist\n"},
      {"panel " + cfg + " --gauges . -o " + missing + "/x.png", 1,
       "panelhost: cannot write " + missing + "/x.png: its folder " + missing + " does not exist\n"},
      {"render litesw.gau -o " + folder, 1, "panelhost: cannot write " + folder + ": it is a folder\n"},
      {"panel " + cfg + " --gauges " + missing, 2,
       "panelhost panel: --gauges " + missing + ": no such folder (see panelhost help panel)\n"},
      {"scenario " + cfg + " " + s.path("press.scn") + " --gauges " + cfg, 2,
       "panelhost scenario: --gauges " + cfg + ": is a file, not a folder (see panelhost help scenario)\n"},
      {"view " + cfg + " --gauges " + missing, 2,
       "panelhost view: --gauges " + missing + ": no such folder (see panelhost help view)\n"},
      {"render litesw.gau --click 500,500 -o " + s.path("c.png"), 0, "click at 500,500: outside the gauge (40 x 61)\n"},
      {"scenario " + cfg + " " + s.path("press.scn") + " --gauges . -o " + s.path("out"), 0,
       "tick 1 press litesw:500,500 on litesw at 500,500: outside the gauge (40 x 61)\n"},
      {"scenario " + cfg + " " + s.path("press.scn") + " --gauges . -o " + s.path("out2"), 0,
       "tick 2 hover litesw:-1,3: litesw at -1,3, outside the gauge (40 x 61), cursor none, no tooltip\n"},
      {"help help", 0, "panelhost help [COMMAND]\n"},
      {"rendr litesw.gau", 2, "panelhost: unknown command \"rendr\" (did you mean render?) (see panelhost --help)\n"},
      {"help scenraio", 2, "panelhost help: no command \"scenraio\" (did you mean scenario?) (commands: "},
      {"render litesw.gau --scal 2", 2,
       "panelhost render: unknown option --scal (did you mean --scale?) (see panelhost help render)\n"},
      {"panel " + cfg + " --windwo Window00", 2,
       "panelhost panel: unknown option --windwo (did you mean --window?) (see panelhost help panel)\n"},
      {"panel " + cfg + " --ticks-per-second 5", 2, "panelhost panel: unknown option --ticks-per-second (see panelhost help panel)\n"},
  };
  for (const message_case& c : cases) {
    SCOPED_TRACE(c.arguments);
    process_result r = run_panelhost(c.arguments);
    EXPECT_EQ(r.exit_code, unsigned(c.status)) << r.out << r.err;
    if (c.status == 0) {
      EXPECT_THAT(r.out, HasSubstr(c.says));
    } else {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_THAT(r.err, testing::StartsWith(c.says));
    }
  }
}

}  // namespace
