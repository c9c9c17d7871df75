// The readers of outside input, natively under AddressSanitizer and UndefinedBehaviorSanitizer:
// every file of every target's corpus through that target's checks (the seeds, and each input
// that once broke a promise), and the cases of the defects the fuzzing found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "files/bitmap_file.h"
#include "panel/layout.h"
#include "panel/scenario_file.h"
#include "promise.h"
#include "util/errors.h"

[[noreturn]] void broken_promise(const std::string& what) { throw std::logic_error(what); }

namespace {

namespace fs = std::filesystem;

struct target {
  const char* name;
  void (*run)(const std::uint8_t*, std::size_t);
};
const target targets[] = {
    {"module_file", fuzz_module_file},         {"version_resource", fuzz_version_resource},
    {"module_bitmap", fuzz_module_bitmap},     {"background_bitmap", fuzz_background_bitmap},
    {"panel_config", fuzz_panel_config},       {"scenario", fuzz_scenario},
    {"aircraft_model", fuzz_aircraft_model},
};

std::vector<std::uint8_t> contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class corpus : public testing::TestWithParam<target> {};

TEST_P(corpus, every_file_keeps_the_readers_promises) {
  const fs::path dir = fs::path(CORPUS_DIR) / GetParam().name;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::size_t files = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::vector<std::uint8_t> bytes = contents(e.path());
    try {
      GetParam().run(bytes.data(), bytes.size());
    } catch (const std::logic_error& broken) {
      ADD_FAILURE() << e.path().filename() << ": " << broken.what();
    }
  }
  EXPECT_GE(files, 3u) << "a corpus of a few seeds at least";
}

INSTANTIATE_TEST_SUITE_P(targets, corpus, testing::ValuesIn(targets),
                         [](const testing::TestParamInfo<target>& t) { return std::string(t.param.name); });

// --- The defects the fuzzing found, each with its input in the corpus ---------------------------

std::vector<std::uint8_t> corpus_file(const std::string& name) {
  const fs::path path = fs::path(CORPUS_DIR) / name;
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  return contents(path);
}

// The refusal's message, or "" when the reader accepts.
std::string module_refusal(const std::vector<std::uint8_t>& bytes) {
  try {
    pe_file::parse(bytes);
  } catch (const pe_error& e) {
    return e.what();
  }
  return "";
}

std::string version_refusal(const std::vector<std::uint8_t>& bytes) {
  try {
    pe_version_info::parse(bytes);
  } catch (const pe_error& e) {
    return e.what();
  }
  return "";
}

std::string background_refusal(const std::vector<std::uint8_t>& bytes) {
  try {
    panelhost::decode_background(bytes);
  } catch (const panelhost::host_error& e) {
    return e.what();
  }
  return "";
}

bool plain_line(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7F; });
}

struct refusal_case {
  const char* file;  // in the corpus
  std::string (*read)(const std::vector<std::uint8_t>&);
  const char* expected;  // part of the message
};

class defect : public testing::TestWithParam<refusal_case> {};

TEST_P(defect, is_refused_in_one_line_naming_what_is_wrong) {
  const std::string message = GetParam().read(corpus_file(GetParam().file));
  EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
  EXPECT_TRUE(plain_line(message)) << message;
  EXPECT_LE(message.size(), 400u) << message;
}

INSTANTIATE_TEST_SUITE_P(
    found, defect,
    testing::Values(
        // A section's name with control characters went into the message as it was.
        refusal_case{"module_file/section-name-control.gau", module_refusal, "file data: "},
        // So did a version resource's key.
        refusal_case{"version_resource/key-control.res", version_refusal, "root key is \"VS_VERSION_INFO\\x"},
        // The size of a background's rows overflowed a 64-bit number (undefined behaviour).
        refusal_case{"background_bitmap/rows-overflow.bmp", background_refusal, "pixels on a side"},
        // A header cut short claimed 16 million rows: the decoder made room for them all and read
        // each from beyond the end; and a bitmap of no rows was accepted.
        refusal_case{"background_bitmap/short-header-tall.bmp", background_refusal, "pixels on a side"},
        refusal_case{"background_bitmap/no-height.bmp", background_refusal, "2 x 0: expected 1 to 8192 pixels on a side"},
        // A compression the decoder does not know it took for none: 42 bytes were a 5376 x 3328
        // picture, black but for its first bytes, after seconds of decoding.
        refusal_case{"background_bitmap/unknown-compression.bmp", background_refusal, "is compressed (method "}),
    [](const testing::TestParamInfo<refusal_case>& c) {
      std::string name = fs::path(c.param.file).stem().string();
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(module_file_reader, cuts_a_long_name_short_in_a_message) {
  std::vector<std::uint8_t> bytes = corpus_file("module_file/hdgread.gau");
  const std::size_t nt = bytes[0x3C] | bytes[0x3D] << 8;
  const std::size_t sections = nt + 24 + (bytes[nt + 20] | bytes[nt + 21] << 8);
  // The first section's name from the symbol string table ("/4"), 3000 letters long, and its
  // file data beyond the end.
  bytes.resize(bytes.size() + 3100, 'n');
  const std::uint32_t strings = std::uint32_t(bytes.size() - 3100 - 4), symbols = strings;
  for (int i = 0; i < 4; ++i) bytes[nt + 12 + i] = std::uint8_t(symbols >> (8 * i)), bytes[nt + 16 + i] = 0;
  bytes.back() = 0;
  const char name[8] = {'/', '4', 0};
  std::copy(name, name + 8, bytes.begin() + sections);
  for (int i = 0; i < 4; ++i) bytes[sections + 20 + i] = 0x7F;
  const std::string message = module_refusal(bytes);
  EXPECT_NE(message.find("section nnnn"), std::string::npos) << message;
  EXPECT_NE(message.find("... file data"), std::string::npos) << message;
  EXPECT_LE(message.size(), 200u) << message;
}

// A core-header bitmap (16-bit sizes) of 8000 x 8000 in 40 bytes: accepted, all black, after
// making room for 192 MB.
TEST(background_decoder, refuses_a_core_header_bitmap_cut_short) {
  std::vector<std::uint8_t> b = {'B', 'M', 40, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0,
                                 0x40, 0x1F, 0x40, 0x1F, 1, 0, 24, 0};
  b.resize(40);
  EXPECT_NE(background_refusal(b).find("is truncated: its header promises 192000026 bytes, the file has 40"),
            std::string::npos)
      << background_refusal(b);
}

// --- Scenario numbers -------------------------------------------------------------------------

// Numbers are decimal or 0x hexadecimal: a leading 0 made octal, so that "010" was tick 8.
TEST(scenario_reader, reads_a_leading_zero_as_decimal) {
  const panelhost::scenario s =
      panelhost::parse_scenario("010 set 0187=5 0x10=1\n0x10 click 010,-010\n+20 drag 1,2 3,4 over 09\n", "t");
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[0].tick, 10);
  EXPECT_EQ(s.lines[0].vars, (std::vector<std::pair<std::uint32_t, double>>{{187, 5}, {16, 1}}));
  EXPECT_EQ(s.lines[1].tick, 16);
  EXPECT_EQ(s.lines[1].from.p.x, 10);
  EXPECT_EQ(s.lines[1].from.p.y, -10);
  EXPECT_EQ(s.lines[2].tick, 20);
  EXPECT_EQ(s.lines[2].over, 9);
  EXPECT_THROW(panelhost::parse_scenario("0x set 1=1\n", "t"), panelhost::host_error);
  EXPECT_THROW(panelhost::parse_scenario("1 set 0x1g=1\n", "t"), panelhost::host_error);
}

// A scenario without an end runs to the last tick at which something happens: the last line's
// tick, or the end of a ramp or drag that outlasts it.
TEST(scenario_reader, without_an_end_lasts_to_the_end_of_its_last_ramp_or_drag) {
  const std::pair<const char*, int> cases[] = {
      {"3 set 1=1\n", 3},
      {"0 set 187=100\n0 ramp 187=500 over 4\n", 4},
      {"2 ramp 1=5 over 10\n5 set 2=1\n", 12},
      {"0 ramp 1=5 over 3\n9 click 1,1\n", 9},
      {"1 drag 1,2 3,4 over 6\n", 7},
      {"0 ramp 1=5 over 10\n3 end\n", 3},
  };
  for (const auto& [text, last] : cases) EXPECT_EQ(panelhost::parse_scenario(text, "t").last_tick, last) << text;
}

}  // namespace
