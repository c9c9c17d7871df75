// Files and names through the built program: scenario output folders that hold another run's
// frames.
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

}  // namespace
