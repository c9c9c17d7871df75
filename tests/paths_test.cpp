// Files and names through the built program: modules renamed on disk and names in another case,
// scenario output folders that hold another run's frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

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
  scratch() {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("paths_test_") + t->test_suite_name() + "_" + t->name();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    dir_ = "../test-output/" + name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~scratch() { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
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

// panelhost run as a program from the modules' folder, its output with Windows' line ends made plain.
process_result run_panelhost(const std::string& arguments) {
  process_result r = run_process("../panelhost.exe " + arguments, 120000);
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

// Copies of the built modules under other names, in a folder outside build/gauges.
class renamed_modules : public testing::Test {
 protected:
  void SetUp() override {
    copy("boostdial.gau", "renamed.gau");
    copy("lampbtn.gau", "LampBtn.GAU");
    copy("litesw.gau", "switch one.gau");
  }
  void copy(const std::string& from, const std::string& to) { fs::copy_file(from, s.path(to)); }
  scratch s;
};

struct name_case {
  std::string arguments;  // the command line after "panelhost", $ standing for the copies' folder
  int status;
  std::vector<std::string> says;  // each in stdout (status 0) or in the one line of stderr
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
        "pass  version      ProductName boostdial (040904b0)", "15 passed, 0 failed, 0 skipped"}},
      {"validate $/LampBtn.GAU --gauge LAMPBTN", 0, {"$/LampBtn.GAU\n", "15 passed, 0 failed"}},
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
  auto here = [&](std::string text) {
    for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, s.path("").substr(0, s.path("").size() - 1));
    return text;
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.arguments);
    process_result r = run_panelhost(here(c.arguments) + (c.arguments.rfind("panel", 0) == 0 ? " --gauges " + here("$") : ""));
    EXPECT_EQ(r.exit_code, unsigned(c.status)) << r.out << r.err;
    bool to_stderr = c.status != 0 && c.arguments.rfind("validate", 0) != 0;
    const std::string& text = to_stderr ? r.err : r.out;
    if (to_stderr) EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    else EXPECT_EQ(r.err, "");
    for (const std::string& part : c.says) EXPECT_THAT(text, HasSubstr(here(part)));
  }
}

}  // namespace
