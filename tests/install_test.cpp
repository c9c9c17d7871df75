// panelhost install against aircraft panel folders written here, with the build's release folder
// (build/release, the gauges zip as it unpacks): installed, installed again, looked at with panel,
// edited by hand, uninstalled, the bytes compared each time; and every refusal, which writes
// nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <map>
#include <string>

#include "in_process.h"
#include "install/install.h"
#include "util/text.h"
#include "test_support.h"

using namespace panelhost;
using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

const std::string release = "../release";  // from the tests' working directory, build/gauges

// An aircraft's panel folder of one test, in build/test-output.
class aircraft {
 public:
  aircraft() : dir_(test_folder("install_test")) { fs::create_directories(dir_ + "/panel"); }
  ~aircraft() { fs::remove_all(dir_); }

  std::string panel() const { return dir_ + "/panel"; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  std::string read(const std::string& name) const { return file_bytes(path(name)); }
  // Every file under the test's folder and its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_regular_file()) all[e.path().lexically_relative(dir_).generic_string()] = file_bytes(e.path().string());
    return all;
  }

 private:
  std::string dir_;
};

in_process::result run(const std::vector<std::string>& words) {
  in_process::result r = in_process::run(words);
  std::erase(r.out, '\r'), std::erase(r.err, '\r');
  return r;
}

// The bytes with every marked block taken out as the marks say (its lines and their ends; at an
// end with no line end, the one before it): what the file was before install.
std::string without_marked(std::string bytes) {
  for (size_t begin; (begin = bytes.find("; panelgauges begin")) != std::string::npos;) {
    size_t end = bytes.find("; panelgauges end", begin) + std::strlen("; panelgauges end");
    if (end < bytes.size()) end += bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
    else begin -= begin >= 2 && bytes.compare(begin - 2, 2, "\r\n") == 0 ? 2 : 1;
    bytes.erase(begin, end - begin);
  }
  return bytes;
}

// The marked lines, each with its line end.
std::vector<std::string> marked_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (size_t at = bytes.find("; panelgauges begin"); at != std::string::npos;) {
    size_t end = bytes.find("; panelgauges end", at);
    std::string block = bytes.substr(at, end - at);
    for (size_t from = 0, eol; (eol = block.find('\n', from)) != std::string::npos; from = eol + 1)
      lines.push_back(block.substr(from, eol + 1 - from));
    at = bytes.find("; panelgauges begin", end);
  }
  return lines;
}

struct aircraft_case {
  const char* name;
  std::string config;
  std::vector<std::string> options;  // for install, beside the folder and --from
  const char* window;                // the window the gauges go into
};

void PrintTo(const aircraft_case& c, std::ostream* os) { *os << c.name; }

std::string many_windows() {
  std::string cfg = "\xEF\xBB\xBF[Window Titles]\n";
  for (int w = 0; w < 17; ++w) cfg += "Window" + std::string(w < 10 ? "0" : "") + std::to_string(w) + "=Window " + std::to_string(w) + "\n";
  for (int w = 0; w < 17; ++w) {
    cfg += "\n[Window" + std::string(w < 10 ? "0" : "") + std::to_string(w) + "]\nfile=w" + std::to_string(w) + ".bmp\nsize_mm=1200,800\n";
    for (int g = 0; g < 8; ++g)
      cfg += "gauge0" + std::to_string(g) + "=addon\\panels\\g" + std::to_string(g) + "!G" + std::to_string(g) + ", " +
             std::to_string(g * 140) + ", 20, 130, 130, " + (g % 2 ? "FO" : "CP") + "\n";
  }
  return cfg;
}

std::string windows_1252() { return file_bytes(SOURCE_DIR "/tests/configs/aircraft-twin.cfg"); }

class installs : public testing::TestWithParam<aircraft_case> {};

// Installed, installed again (nothing changes), looked at with panel (the modules beside the
// configuration are found), uninstalled (the bytes of before); installed again, edited by hand
// elsewhere, uninstalled (the bytes of before with the edit); a module changed by hand is kept.
TEST_P(installs, and_uninstalls_giving_back_the_bytes) {
  ASSERT_TRUE(module_built("boostdial"));
  aircraft a;
  const aircraft_case& c = GetParam();
  const std::string cfg = a.write("panel/panel.cfg", c.config);
  std::vector<std::string> install_words = {"install", a.panel(), "--from", release};
  install_words.insert(install_words.end(), c.options.begin(), c.options.end());
  in_process::result done = run(install_words);
  ASSERT_EQ(done.status, 0) << done.err;
  const std::string installed = a.read("panel/panel.cfg");
  EXPECT_EQ(without_marked(installed), c.config);
  EXPECT_EQ(a.read("panel/panel.cfg.panelgauges-1.bak"), c.config);
  const std::string eol = c.config.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  for (const std::string& line : marked_lines(installed)) EXPECT_EQ(line.substr(line.size() - eol.size()), eol) << line;
  EXPECT_THAT(done.out, HasSubstr(std::string(c.window) + "]"));
  EXPECT_THAT(done.out, HasSubstr("checked [" + std::string(c.window) + "]: "));
  EXPECT_THAT(done.out, HasSubstr("6 of the 6 gauges added drawn"));
  auto before_again = a.files();
  in_process::result again = run(install_words);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("nothing changed"));
  EXPECT_EQ(a.files(), before_again);

  std::vector<std::string> look = {"panel", cfg, "--window", c.window, "-o", a.path("look.png")};
  if (c.config == windows_1252()) look.insert(look.end(), {"--codepage", "1252"});
  in_process::result looked = run(look);
  EXPECT_EQ(looked.status, 0) << looked.err;
  for (const gauge_size& g : our_gauges) EXPECT_THAT(looked.out, HasSubstr("panel/" + std::string(g.name) + ".gau at "));

  in_process::result out = run({"install", a.panel(), "--uninstall"});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(a.read("panel/panel.cfg"), c.config);
  for (const gauge_size& g : our_gauges) EXPECT_FALSE(fs::exists(a.path("panel/" + std::string(g.name) + ".gau")));
  EXPECT_FALSE(fs::exists(a.path("panel/panelgauges-install.txt")));

  ASSERT_EQ(run(install_words).status, 0);
  const std::string edited = "; my own note" + eol + a.read("panel/panel.cfg");
  a.write("panel/panel.cfg", edited);
  std::string changed = a.read("panel/levrack.gau");
  changed[changed.size() - 1] ^= 1;
  a.write("panel/levrack.gau", changed);
  out = run({"install", a.panel(), "--uninstall"});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(a.read("panel/panel.cfg"), "; my own note" + eol + c.config);
  EXPECT_THAT(out.out, HasSubstr("levrack.gau: it was changed since install wrote it"));
  EXPECT_EQ(a.read("panel/levrack.gau"), changed);
  EXPECT_FALSE(fs::exists(a.path("panel/boostdial.gau")));
}

INSTANTIATE_TEST_SUITE_P(
    aircraft, installs,
    testing::Values(
        aircraft_case{"one_window", "[Window Titles]\nWindow00=Main Panel\n\n[Window00]\nfile=main.bmp\nsize_mm=300,200\n"
                                    "gauge00=vendor\\asi!ASI, 10, 10\n", {}, "Window01"},
        aircraft_case{"many_windows_add_ons_absent_into_the_main_window", many_windows(),
                      {"--into", "window00", "--at", "600,300"}, "Window00"},
        aircraft_case{"windows_1252_crlf", windows_1252(), {"--codepage", "1252"}, "Window07"},
        aircraft_case{"numbered_past_a_gap", "[Window Titles]\r\nWindow00=Main\r\nWindow09=GPS\r\n[Window00]\r\nsize_mm=1,1\r\n"
                                             "[Window05]\r\nsize_mm=1,1", {}, "Window10"}),
    [](const auto& info) { return std::string(info.param.name); });

// --dry-run: the change as a unified diff, what it would write, and nothing written.
TEST(install, dry_run_shows_the_change_and_writes_nothing) {
  aircraft a;
  a.write("panel/panel.cfg", "[Window00]\nsize_mm=300,200\ngauge00=vendor!asi, 10, 10\n");
  auto before = a.files();
  in_process::result r = run({"install", a.panel(), "--from", release, "--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(a.files(), before);
  EXPECT_THAT(r.out, HasSubstr("would write " + a.panel() + "/boostdial.gau"));
  EXPECT_THAT(r.out, HasSubstr("--- a/panel.cfg\n+++ b/panel.cfg\n@@ -1,3 +1,23 @@\n [Window00]\n size_mm=300,200\n"
                               " gauge00=vendor!asi, 10, 10\n+; panelgauges begin\n+[Window Titles]\n+Window01=Engine Panel\n"
                               "+[Window01]\n+file=panelgauges_background.bmp\n"));
  EXPECT_THAT(r.out, HasSubstr("+gauge05=lampbtn!lampbtn, 37, 286, 34, 20\n+; panelgauges end\n"));
  EXPECT_THAT(r.out, testing::Not(HasSubstr("checked")));
}

// --gauges-to: the modules into another folder; uninstalled, those are removed only when that
// folder is given again (install writes and removes inside the folders it is given alone).
TEST(install, gauges_to_another_folder) {
  aircraft a;
  const std::string original = "[Window00]\r\nsize_mm=300,200\r\n";
  a.write("panel/panel.cfg", original);
  fs::create_directories(a.path("gauges"));
  in_process::result r = run({"install", a.panel(), "--from", release, "--gauges-to", a.path("gauges")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(a.path("gauges/levrack.gau")));
  EXPECT_FALSE(fs::exists(a.path("panel/levrack.gau")));
  EXPECT_TRUE(fs::exists(a.path("panel/panelgauges_background.bmp")));
  EXPECT_THAT(r.out, HasSubstr("6 of the 6 gauges added drawn"));
  r = run({"install", a.panel(), "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(a.read("panel/panel.cfg"), original);
  EXPECT_THAT(r.out, HasSubstr("levrack.gau: it lies outside " + a.panel() + "; give --gauges-to its folder to remove it"));
  EXPECT_TRUE(fs::exists(a.path("gauges/levrack.gau")));
  EXPECT_FALSE(fs::exists(a.path("panel/panelgauges_background.bmp")));
}

struct refusal {
  const char* name;
  std::function<void(const aircraft&)> prepare;
  std::vector<std::string> options;  // after install FOLDER
  int status;
  const char* says;
};

void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

const std::string twin = "[Window Titles]\r\nWindow00=Main\r\n[Window00]\r\nsize_mm=300,200\r\n";
void write_twin(const aircraft& a) { a.write("panel/panel.cfg", twin); }
std::vector<std::string> from_release = {"--from", release};

class refuses : public testing::TestWithParam<refusal> {};

// Each refusal is one line, and nothing is written.
TEST_P(refuses, in_one_line_and_writes_nothing) {
  aircraft a;
  GetParam().prepare(a);
  auto before = a.files();
  std::vector<std::string> words = {"install", a.panel()};
  words.insert(words.end(), GetParam().options.begin(), GetParam().options.end());
  in_process::result r = run(words);
  EXPECT_EQ(r.status, GetParam().status) << r.out;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr(GetParam().says));
  EXPECT_EQ(a.files(), before);
  SetFileAttributesW(widen(a.path("panel/panel.cfg")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(
    install, refuses,
    testing::Values(
        refusal{"no_panel_cfg", [](const aircraft&) {}, from_release, 1, "/panel: has no panel.cfg; install goes into an aircraft's panel folder"},
        refusal{"read_only", [](const aircraft& a) {
                  write_twin(a);
                  SetFileAttributesW(widen(a.path("panel/panel.cfg")).c_str(), FILE_ATTRIBUTE_READONLY);
                }, from_release, 1, "panel.cfg: is read-only; install changes no file's attributes"},
        refusal{"utf16", [](const aircraft& a) { a.write("panel/panel.cfg", std::string("\xFF\xFE[\0W\0", 6)); },
                from_release, 1, "panel.cfg: is UTF-16 text; expected UTF-8; install keeps a file's encoding"},
        refusal{"a_module_of_someone_else", [](const aircraft& a) { write_twin(a), a.write("panel/boostdial.gau", "mine"); },
                from_release, 1, "boostdial.gau: is there already, and is not a file install wrote (nor the release's)"},
        refusal{"a_background_of_someone_else", [](const aircraft& a) {
                  write_twin(a), a.write("panel/panelgauges_background.bmp", "mine");
                }, from_release, 1, "panelgauges_background.bmp: is there already, and is not a file install wrote"},
        refusal{"a_folder_windows_refuses", write_twin, {"--from", release, "--gauges-to", "/sys/kernel"}, 1,
                "/sys/kernel: Windows does not let panelhost write here (a protected folder, such as one under Program "
                "Files): run panelhost as administrator"},
        refusal{"gauges_to_nowhere", write_twin, {"--from", release, "--gauges-to", "../no/such/folder"}, 1,
                "../no/such/folder: no such folder"},
        refusal{"into_no_such_window", write_twin, {"--from", release, "--into", "Window07", "--at", "0,0"}, 1,
                "panel.cfg: no window [Window07] to put the gauges into (it has: Window00)"},
        refusal{"not_a_release", write_twin, {"--from", "."}, 1, ".: is not a release of the gauges: it has no panel/panel.cfg"},
        refusal{"a_record_changed_by_hand", [](const aircraft& a) {
                  write_twin(a), a.write("panel/panelgauges-install.txt", "file 12 boostdial.gau\n");
                }, from_release, 1, "panelgauges-install.txt:1: is not a line of panelhost install's record"},
        refusal{"a_mark_without_its_end", [](const aircraft& a) { a.write("panel/panel.cfg", twin + "; panelgauges begin\r\n"); },
                from_release, 1, "panel.cfg:5: \"; panelgauges begin\" with no \"; panelgauges end\" after it"},
        refusal{"into_without_at", write_twin, {"--from", release, "--into", "Window00"}, 2, "--into and --at go together"},
        refusal{"no_release", write_twin, {}, 2, "expected --from RELEASE_DIR"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that does not read back as it was written: refused, and nothing is left of the run.
TEST(install, refuses_what_does_not_read_back) {
  aircraft a;
  write_twin(a);
  auto before = a.files();
  install_request r;
  r.panel_folder = a.panel(), r.release = release;
  EXPECT_THAT(message_of([&] { install(r, [](const std::string&) { return std::string("not what was written"); }); }),
              HasSubstr(".panelgauges-1.new: what install wrote there does not read back the same; nothing is changed"));
  EXPECT_EQ(a.files(), before);
}

// The release's texts agree with each other and with install: the fragment has one title line,
// an ident of its own (not the main window's), and names its background by the release's own
// name, which INSTALL.txt names too; INSTALL.txt describes install and the edit by hand; the
// panelhost zip's README says how to run it and the install command.
TEST(release, texts_agree_with_install) {
  const std::string fragment = file_bytes(release + "/panel/panel.cfg"), text = file_bytes(release + "/INSTALL.txt");
  int titles = 0;
  for (const std::string& line : split(fragment, '\n')) titles += line.rfind("Window", 0) == 0 && line.find('=') != std::string::npos;
  EXPECT_EQ(titles, 1) << fragment;
  EXPECT_THAT(fragment, HasSubstr("[Window Titles]\r\nWindow00=Engine Panel\r\n"));
  EXPECT_THAT(fragment, testing::Not(HasSubstr("MAIN_PANEL")));
  EXPECT_THAT(fragment, HasSubstr("\r\nident=10720\r\n"));
  EXPECT_THAT(fragment, HasSubstr("\r\nfile=panelgauges_background.bmp\r\n"));
  EXPECT_TRUE(fs::exists(release + "/panel/panelgauges_background.bmp"));
  for (const char* said : {"panel\\panelgauges_background.bmp", "Window02=Engine Panel", "panelhost install <panel folder> --from",
                           "--uninstall", "--into WindowNN --at X,Y", "2. By hand", "one above the"})
    EXPECT_THAT(text, HasSubstr(said));
  EXPECT_THAT(text, testing::Not(HasSubstr(" background.bmp")));
  const std::string readme = file_bytes(SOURCE_DIR "/tools/dist/README-panelhost.txt");
  for (const char* said : {"What this zip holds", "wine panelhost.exe --help", "panelhost install ", "--from"})
    EXPECT_THAT(readme, HasSubstr(said));
}

}  // namespace
