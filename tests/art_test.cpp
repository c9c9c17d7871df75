// Every stated fact about every bitmap of the six gauges: format and size, where pure black (the
// transparent colour) is and is not, the exact colours the gauges declare, and the geometry that the
// records rely on (the dial's marks on the needle's directions, the needle's hub and pointer).
// The bitmaps are read from the source tree (SOURCE_DIR), as the resource compiler reads them,
// and they must be what the art program (tools/art) draws, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>  // the art program, run as a process of its own

#include "gauge_format.h"
#include "../gauges/boostdial/dial.h"
#include "../gauges/hdgread/hdgread.h"
#include "../gauges/lampbtn/lampbtn.h"
#include "../gauges/levrack/levrack.h"
#include "../gauges/litesw/litesw.h"
#include "../gauges/tachread/tachread.h"

#ifndef SOURCE_DIR
#error SOURCE_DIR must name the source tree
#endif

namespace {

constexpr double pi = 3.14159265358979323846;

// One pixel's colour, black by default. The tests read it through three measures: lo() above a
// bound means all three channels are light, so the pixel is white or nearly so; a small hi() -
// lo() means grey; luma() compares brightness whatever the colour. The defaulted comparison gives
// exact equality, and != with it.
struct rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const rgb&) const = default;
  // Exact zeros, with no tolerance: the throttle's (8, 8, 8) looks black but counts as opaque
  // here.
  bool black() const { return r == 0 && g == 0 && b == 0; }
  int lo() const { return std::min({r, g, b}); }
  int hi() const { return std::max({r, g, b}); }
  double luma() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The casts to int
// matter, as a uint8_t would be streamed as a character instead of a number.
void PrintTo(const rgb& c, std::ostream* os) { *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")"; }

// A BMP file as it lies on disk: its header fields, its palette and its pixel indices.
struct bmp {
  // Stays false until load has passed its checks and copied the pixels. The header fields may be
  // filled while this is false and index is empty, so a test must look at it before it reads a
  // pixel.
  bool loaded = false;
  size_t file_size = 0;
  uint16_t type = 0, planes = 0, bits = 0;
  uint32_t declared_size = 0, pixel_offset = 0, header_size = 0, compression = 0, colours_used = 0;
  int32_t width = 0, height = 0;
  std::array<rgb, 256> palette{};
  std::vector<uint8_t> index;  // top row first

  // No bounds check: x and y must lie inside the image, and the image must be loaded. Row 0 is the
  // top row, whatever the order in the file.
  uint8_t index_at(int x, int y) const { return index[size_t(y) * width + x]; }
  rgb at(int x, int y) const { return palette[index_at(x, y)]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  // Calls f for each pixel position and adds its bool as 0 or 1. f gets coordinates and not
  // colours, so it can count a geometric set as well as a set of pixels.
  int count(const std::function<bool(int, int)>& f) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += f(x, y);
    return n;
  }
  int black_count() const {
    return count([&](int x, int y) { return at(x, y).black(); });
  }
};

// With an empty argument this gives the gauges folder itself, which the art program's test uses. A
// source tree at /src turns "litesw/rocker_on.bmp" into "Z:/src/gauges/litesw/rocker_on.bmp" on a
// Windows build.
std::string source_path(const std::string& relative) {
  std::string dir = SOURCE_DIR;
#ifdef _WIN32
  // Under Wine a Unix path is reached through drive Z:, which maps the root.
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
#endif
  return dir + "/gauges/" + relative;
}

// Reads the whole file, then the header, then palette and pixels. A missing or very short file is
// reported here; an unexpected format is not, but comes back with its header fields filled and
// loaded false. Callers therefore assert loaded before they touch pixels, while the format test
// goes on to compare the fields.
bmp load(const std::string& relative) {
  bmp image;
  FILE* f = std::fopen(source_path(relative).c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "cannot open " << source_path(relative);
    return image;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  image.file_size = bytes.size();
  // 54 bytes are the 14 of the file header and the 40 of the info header. Past this check the
  // fixed reads below, the last of which ends at byte 50, stay inside the buffer.
  if (bytes.size() < 54) {
    ADD_FAILURE() << relative << ": too short for a BMP";
    return image;
  }
  // Puts the bytes together in little-endian order, so neither alignment nor struct padding
  // matters: the bytes 0x42 0x4D give 0x4D42.
  auto u16 = [&](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](size_t at) { return uint32_t(u16(at) | uint32_t(u16(at + 2)) << 16); };
  image.type = u16(0);
  image.declared_size = u32(2);
  image.pixel_offset = u32(10);
  image.header_size = u32(14);
  image.width = int32_t(u32(18));
  // Read as signed because a BMP with a negative height stores its rows from the top down. Such a
  // file is turned away by the check below, since the row loop assumes the bottom-up order.
  image.height = int32_t(u32(22));
  image.planes = u16(26);
  image.bits = u16(28);
  image.compression = u32(30);
  image.colours_used = u32(46);
  // Comes before the size arithmetic, which needs a positive width and height and one byte a
  // pixel. The image returned still carries its header fields, so the format test can say which of
  // them is wrong.
  if (image.bits != 8 || image.width <= 0 || image.height <= 0 || image.header_size != 40) return image;
  // Rows in the file are padded to a multiple of four bytes: a width of 41 takes 44 bytes, a width
  // of 40 stays at 40. The copy in index has no padding.
  const size_t palette_at = 14 + image.header_size, stride = (size_t(image.width) + 3) & ~size_t(3);
  // The pixels must start after a full palette, at 54 + 1024 = 1078 or later, and the last padded
  // row must end inside the file. The loops below index the bytes without further checks and rely
  // on this.
  if (image.pixel_offset < palette_at + 256 * 4 || image.pixel_offset + stride * image.height > bytes.size()) return image;
  // A palette entry is four bytes in the order blue, green, red, reserved, hence the offsets 2, 1
  // and 0 for r, g and b.
  for (int i = 0; i < 256; ++i)
    image.palette[i] = {bytes[palette_at + 4 * i + 2], bytes[palette_at + 4 * i + 1], bytes[palette_at + 4 * i]};
  image.index.resize(size_t(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)  // rows are stored bottom-up
    for (int x = 0; x < image.width; ++x)
      image.index[size_t(y) * image.width + x] = bytes[image.pixel_offset + (image.height - 1 - y) * stride + x];
  // Set last, so a true value means that the header, the palette and all rows were read.
  image.loaded = true;
  return image;
}

// ---------------------------------------------------------------------------------------------
// Format: every bitmap of the six gauges.

struct format_case {
  // Relative to the gauges folder, as load expects it; the test's name is made from it too.
  const char* file;
  int width, height;
};

void PrintTo(const format_case& c, std::ostream* os) { *os << c.file; }

// The sizes are the constants the gauges themselves compile with, so a bitmap and its gauge's
// header can't drift apart unnoticed. A new bitmap of these gauges needs a line here, and the
// count of 14 in the art program's test changes with it.
const format_case every_bitmap[] = {
    {"boostdial/dial.bmp", DIAL_WIDTH, DIAL_HEIGHT},
    {"boostdial/needle.bmp", NEEDLE_WIDTH, NEEDLE_HEIGHT},
    {"levrack/background.bmp", QUADRANT_WIDTH, QUADRANT_HEIGHT},
    {"levrack/throttle.bmp", THROTTLE_WIDTH, THROTTLE_HEIGHT},
    {"levrack/propeller.bmp", PROPELLER_WIDTH, PROPELLER_HEIGHT},
    {"levrack/mixture.bmp", MIXTURE_WIDTH, MIXTURE_HEIGHT},
    {"hdgread/background.bmp", READOUT_WIDTH, READOUT_HEIGHT},
    {"tachread/background.bmp", PLATE_WIDTH, PLATE_HEIGHT},
    {"lampbtn/background.bmp", BUTTON_WIDTH, BUTTON_HEIGHT},
    {"lampbtn/lamp_dark.bmp", LAMP_WIDTH, LAMP_HEIGHT},
    {"lampbtn/lamp_lit.bmp", LAMP_WIDTH, LAMP_HEIGHT},
    {"litesw/background.bmp", SWITCH_WIDTH, SWITCH_HEIGHT},
    {"litesw/rocker_off.bmp", SWITCH_WIDTH, SWITCH_HEIGHT},
    {"litesw/rocker_on.bmp", SWITCH_WIDTH, SWITCH_HEIGHT},
};

// GoogleTest takes only letters, digits and underscores in a parameter's name, so other characters
// become '_' and the loop stops where the rest of the string is ".bmp": "litesw/rocker_on.bmp"
// gives "litesw_rocker_on". The cast is needed because isalnum is undefined for negative char
// values.
std::string case_name(const char* file) {
  std::string name;
  for (const char* p = file; *p && std::string(p) != ".bmp"; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

class BitmapFormat : public testing::TestWithParam<format_case> {};

// The checks are all EXPECT, so one run lists every header field that is off. loaded comes last:
// it adds little when a field has already failed, but catches a file whose fields look right and
// whose data could not be read.
TEST_P(BitmapFormat, IsAn8BitUncompressedBmpWith256PaletteEntriesAtItsExactSize) {
  const format_case& c = GetParam();
  bmp image = load(c.file);
  EXPECT_EQ(image.type, 0x4D42) << "'BM'";
  EXPECT_EQ(image.declared_size, image.file_size);
  EXPECT_EQ(image.header_size, 40u) << "BITMAPINFOHEADER";
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height) << "positive: bottom-up rows";
  EXPECT_EQ(image.planes, 1);
  EXPECT_EQ(image.bits, 8);
  EXPECT_EQ(image.compression, 0u) << "BI_RGB";
  // In this header field 0 stands for the full number of colours of the bit depth, which is 256 at
  // 8 bits.
  EXPECT_TRUE(image.colours_used == 256 || image.colours_used == 0) << image.colours_used;
  EXPECT_EQ(image.pixel_offset, 14u + 40u + 256u * 4u) << "a palette of exactly 256 entries";
  // Exact equality, so extra bytes after the last row fail as well as missing ones. The rows count
  // with their padding to four bytes, as in load.
  EXPECT_EQ(image.file_size, image.pixel_offset + ((size_t(c.width) + 3) & ~size_t(3)) * c.height);
  EXPECT_TRUE(image.loaded);
}

// The generated names must be unique within the suite: two paths that differ in punctuation alone
// would get the same name.
INSTANTIATE_TEST_SUITE_P(Art, BitmapFormat, testing::ValuesIn(every_bitmap),
                         [](const testing::TestParamInfo<format_case>& info) { return case_name(info.param.file); });

// ---------------------------------------------------------------------------------------------
// Bitmaps that show nothing: every pixel pure black.

class WhollyTransparent : public testing::TestWithParam<format_case> {};

TEST_P(WhollyTransparent, EveryPixelIsPureBlack) {
  bmp image = load(GetParam().file);
  ASSERT_TRUE(image.loaded);
  // The count runs over the image's own size and the expected value comes from the gauge's
  // constants, so a bitmap of another size fails even if it is all black.
  EXPECT_EQ(image.black_count(), GetParam().width * GetParam().height);
}

const format_case wholly_transparent[] = {
    {"levrack/background.bmp", QUADRANT_WIDTH, QUADRANT_HEIGHT},
    {"hdgread/background.bmp", READOUT_WIDTH, READOUT_HEIGHT},
    {"lampbtn/background.bmp", BUTTON_WIDTH, BUTTON_HEIGHT},
    {"lampbtn/lamp_dark.bmp", LAMP_WIDTH, LAMP_HEIGHT},
    {"litesw/background.bmp", SWITCH_WIDTH, SWITCH_HEIGHT},
};
INSTANTIATE_TEST_SUITE_P(Art, WhollyTransparent, testing::ValuesIn(wholly_transparent),
                         [](const testing::TestParamInfo<format_case>& info) { return case_name(info.param.file); });

// Stricter than the test above for this bitmap. A palette may hold black in several entries, and a
// pixel using any of them would pass there; here the index itself must be 0.
TEST(HeadingReadout, BackgroundIsPaletteEntryZeroPureBlackEverywhere) {
  bmp image = load("hdgread/background.bmp");
  ASSERT_TRUE(image.loaded);
  EXPECT_TRUE(image.palette[0].black());
  EXPECT_EQ(image.count([&](int x, int y) { return image.index_at(x, y) == 0; }), READOUT_WIDTH * READOUT_HEIGHT);
}

// ---------------------------------------------------------------------------------------------
// Bitmaps whose pure black lies exactly in a stated set of pixels.

struct mask_case {
  // Each case states its transparent pixels twice, as a number and as a rule for coordinates, so
  // that a slip in one is caught by the other.
  const char* file;
  int expected;                                // the stated number of pure black pixels
  std::function<bool(int, int)> transparent;  // the stated set
};

void PrintTo(const mask_case& c, std::ostream* os) { *os << c.file; }

const int plate_bottom = PLATE_HEIGHT - 1;
const int rocker_right = SWITCH_WIDTH - 1, rocker_bottom = SWITCH_HEIGHT - 1;

// The rocker's three transparent pixels at each corner of the paddle (x 1 to 38, y 1 to 60).
bool rocker_corner(int x, int y) {
  // cx and cy are the distances from the nearest paddle edge, and cx + cy <= 1 picks (0,0), (1,0)
  // and (0,1): at the top left these are pixels (1,1), (2,1) and (1,2). The bottom has no "- 1"
  // because the paddle reaches the last row, while row 0 and the two outer columns lie outside it.
  int cx = std::min(x - 1, rocker_right - 1 - x), cy = std::min(y - 1, rocker_bottom - y);
  // Without the tests for negative values, positions outside the paddle would pass the sum as
  // well, since a negative distance makes it smaller.
  return cx >= 0 && cy >= 0 && cx + cy <= 1;
}

// The two rocker bitmaps share one rule and one count, so the switch keeps its outline when it
// changes position. On the 40 by 61 pixels that the paddle's ranges above imply, the rule covers
// 61 + 61 for the side columns, 38 more in the top row and 12 at the corners, 172 in all.
const mask_case masks[] = {
    {"tachread/background.bmp", 139,
     [](int x, int y) {
       // The left column and the bottom row share one pixel, and three more round off the lower
       // left corner. The set thus has PLATE_WIDTH + PLATE_HEIGHT - 1 + 3 pixels, which is 139
       // when width and height add up to 137.
       return x == 0 || y == plate_bottom || (x == 1 && y == plate_bottom - 1) || (x == 2 && y == plate_bottom - 1) ||
              (x == 1 && y == plate_bottom - 2);
     }},
    {"litesw/rocker_off.bmp", ROCKER_TRANSPARENT_PIXELS,
     [](int x, int y) { return x == 0 || x == rocker_right || y == 0 || rocker_corner(x, y); }},
    {"litesw/rocker_on.bmp", ROCKER_TRANSPARENT_PIXELS,
     [](int x, int y) { return x == 0 || x == rocker_right || y == 0 || rocker_corner(x, y); }},
    {"lampbtn/lamp_lit.bmp", LAMP_WIDTH * LAMP_DARK_ROWS, [](int, int y) { return y < LAMP_DARK_ROWS; }},
};

class ExactTransparency : public testing::TestWithParam<mask_case> {};

TEST_P(ExactTransparency, PureBlackIsExactlyTheStatedPixels) {
  const mask_case& c = GetParam();
  bmp image = load(c.file);
  ASSERT_TRUE(image.loaded);
  // Reads no colour: it counts the rule's own pixels over the image's size. A failure here points
  // at the rule, the number or the size, and not at the drawing.
  EXPECT_EQ(image.count(c.transparent), c.expected) << "the stated set itself";
  EXPECT_EQ(image.black_count(), c.expected);
  // The totals alone could agree with black pixels in the wrong places; this finds them and names
  // each one.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      EXPECT_EQ(image.at(x, y).black(), c.transparent(x, y)) << "pixel (" << x << ", " << y << ")";
}

INSTANTIATE_TEST_SUITE_P(Art, ExactTransparency, testing::ValuesIn(masks),
                         [](const testing::TestParamInfo<mask_case>& info) { return case_name(info.param.file); });

// ---------------------------------------------------------------------------------------------
// Lamp push-button.

TEST(Lamp, LitRowsHaveTheirExactColours) {
  bmp image = load("lampbtn/lamp_lit.bmp");
  ASSERT_TRUE(image.loaded);
  // Each macro has to expand to three comma-separated channel values for these braces to work.
  const rgb edge{LAMP_EDGE_RGB}, first{LAMP_FIRST_RGB}, glow{LAMP_GLOW_RGB};
  const rgb rows[] = {edge, first, glow, glow, glow};
  // The table above has five entries, one for each lit row. If the height and the dark rows did
  // not differ by exactly five, rows[y - LAMP_DARK_ROWS] below would not fit the table.
  EXPECT_EQ(LAMP_DARK_ROWS + 5, LAMP_HEIGHT);
  // Literal values on purpose: a change made to the header's colour and the bitmap together would
  // pass the pixel loop, but not these three checks.
  EXPECT_EQ(edge, (rgb{66, 66, 33}));
  EXPECT_EQ(first, (rgb{231, 247, 132}));
  EXPECT_EQ(glow, (rgb{239, 247, 132}));
  for (int y = LAMP_DARK_ROWS; y < LAMP_HEIGHT; ++y)
    for (int x = 0; x < LAMP_WIDTH; ++x) EXPECT_EQ(image.at(x, y), rows[y - LAMP_DARK_ROWS]) << "pixel (" << x << ", " << y << ")";
}

// ---------------------------------------------------------------------------------------------
// Engine lever quadrant: the knobs.

TEST(Throttle, WhollyOpaqueWithAUniformNearBlackLowerHalf) {
  bmp image = load("levrack/throttle.bmp");
  ASSERT_TRUE(image.loaded);
  EXPECT_EQ(image.black_count(), 0);
  for (int y = THROTTLE_HEIGHT / 2; y < THROTTLE_HEIGHT; ++y)
    for (int x = 0; x < THROTTLE_WIDTH; ++x) EXPECT_EQ(image.at(x, y), (rgb{8, 8, 8})) << "pixel (" << x << ", " << y << ")";
}

TEST(Throttle, UpperHalfIsAGreyBarLitFromTheRight) {
  bmp image = load("levrack/throttle.bmp");
  ASSERT_TRUE(image.loaded);
  // The middle row of the upper half, which is where the bar runs.
  const int mid = THROTTLE_HEIGHT / 4;
  double left = 0, right = 0;
  rgb brightest;
  int brightest_x = 0;
  for (int y = 0; y < THROTTLE_HEIGHT / 2; ++y)
    for (int x = 0; x < THROTTLE_WIDTH; ++x) {
      rgb c = image.at(x, y);
      EXPECT_LE(c.hi() - c.lo(), 12) << "grey at (" << x << ", " << y << ")";
      // The strict comparison keeps the first of several equally bright pixels in scan order, so
      // brightest_x is the leftmost one of the topmost row that has that brightness.
      if (c.luma() > brightest.luma()) brightest = c, brightest_x = x;
    }
  // Both ends are sampled over the same seven rows and six columns, 42 pixels each, so the sums
  // can be compared without dividing. The two outermost columns on either side are left out.
  for (int y = mid - 3; y <= mid + 3; ++y) {
    for (int x = 2; x < 8; ++x) left += image.at(x, y).luma();
    for (int x = THROTTLE_WIDTH - 8; x < THROTTLE_WIDTH - 2; ++x) right += image.at(x, y).luma();
  }
  EXPECT_GT(right, left * 1.5) << "the right end brighter";
  EXPECT_GT(brightest.lo(), 200) << "a bright highlight";
  EXPECT_GE(brightest_x, THROTTLE_WIDTH * 2 / 3) << "at the right end";
  // Four columns at either end are exempt; any other column darker than this would be a gap in the
  // bar.
  for (int x = 4; x < THROTTLE_WIDTH - 4; ++x) EXPECT_GT(image.at(x, mid).luma(), 40) << "the bar spans the width, column " << x;
}

struct knob_case {
  const char* file;
  int width, height, radius;
  bool blue;  // else red
};

// Names the bitmap when a parameterised test fails.
void PrintTo(const knob_case& k, std::ostream* os) { *os << k.file; }

const knob_case knobs[] = {
    {"levrack/propeller.bmp", PROPELLER_WIDTH, PROPELLER_HEIGHT, PROPELLER_CORNER_RADIUS, true},
    {"levrack/mixture.bmp", MIXTURE_WIDTH, MIXTURE_HEIGHT, MIXTURE_CORNER_RADIUS, false},
};

class Knob : public testing::TestWithParam<knob_case> {};

// Distance of pixel (x, y) from the centre of the rounded corner it lies in, or -1 outside the
// corner squares.
double corner_distance(const knob_case& k, int x, int y) {
  // A pixel has to be in a side strip and in a top or bottom strip to lie in a corner square. The
  // half-pixel centres keep both sides symmetric: with radius 4 and width 20 the centres are 3.5
  // and 15.5, so columns 0 and 19 are both 3.5 away, and pixel (0, 0) is at hypot(3.5, 3.5) =
  // 4.95.
  int r = k.radius;
  bool left = x < r, right = x >= k.width - r, top = y < r, bottom = y >= k.height - r;
  if (!(left || right) || !(top || bottom)) return -1;
  double cx = left ? r - 0.5 : k.width - r - 0.5, cy = top ? r - 0.5 : k.height - r - 0.5;
  return std::hypot(x - cx, y - cy);
}

TEST_P(Knob, PureBlackOnlyInTheCornersOutsideTheRoundedOutline) {
  const knob_case& k = GetParam();
  bmp image = load(k.file);
  ASSERT_TRUE(image.loaded);
  for (int y = 0; y < k.height; ++y)
    for (int x = 0; x < k.width; ++x) {
      // The outline has a tolerance band: under radius - 1 a pixel must be opaque, above it the
      // pixel may be black or blended. With radius 4, a pixel at 2.9 must show colour and one at
      // 3.5 may be either. Outside the corner squares d is -1, so black fails there at once.
      double d = corner_distance(k, x, y);
      if (image.at(x, y).black()) {
        EXPECT_GT(d, k.radius - 1.0) << "pure black inside the outline at (" << x << ", " << y << ")";
      }
      if (d < 0 || d < k.radius - 1.0) {
        EXPECT_FALSE(image.at(x, y).black()) << "pixel (" << x << ", " << y << ")";
      }
    }
  for (auto [x, y] : {std::pair{0, 0}, {k.width - 1, 0}, {0, k.height - 1}, {k.width - 1, k.height - 1}})
    EXPECT_TRUE(image.at(x, y).black()) << "corner (" << x << ", " << y << ") rounded off";
  // The four outermost pixels are black by the check above, so more than four means that the
  // corners are rounded and not just nicked.
  EXPECT_GT(image.black_count(), 4);
}

TEST_P(Knob, IsRibbedInItsColour) {
  const knob_case& k = GetParam();
  bmp image = load(k.file);
  ASSERT_TRUE(image.loaded);
  double r = 0, g = 0, b = 0;
  int n = 0;
  // Averages the rectangle inside all four corner squares, which keeps their black pixels out of
  // the mean. It needs a knob larger than twice its radius in both directions, or n would stay 0.
  for (int y = k.radius; y < k.height - k.radius; ++y)
    for (int x = k.radius; x < k.width - k.radius; ++x) {
      rgb c = image.at(x, y);
      r += c.r, g += c.g, b += c.b, ++n;
    }
  r /= n, g /= n, b /= n;
  // The knob's own channel must lead both others by a clear margin, so a grey or a washed-out knob
  // fails.
  if (k.blue) {
    EXPECT_GT(b, r + 60);
    EXPECT_GT(b, g + 40);
  } else {
    EXPECT_GT(r, g + 80);
    EXPECT_GT(r, b + 80);
  }
  // Ribs: the brightness down the middle column rises and falls again and again.
  int peaks = 0;
  const int x = k.width / 2;
  for (int y = 2; y < k.height - 2; ++y) {
    double here = image.at(x, y).luma();
    // Strictly brighter than the row above but only not darker than the row below, so a rib two
    // rows thick counts once: in 50, 90, 90, 50 the first 90 is a peak and the second is not.
    if (here > image.at(x, y - 1).luma() && here >= image.at(x, y + 1).luma()) ++peaks;
  }
  // On average at least one rib in five rows: a knob 30 pixels high needs 6 peaks.
  EXPECT_GE(peaks, k.height / 5);
}

INSTANTIATE_TEST_SUITE_P(Art, Knob, testing::ValuesIn(knobs),
                         [](const testing::TestParamInfo<knob_case>& info) { return case_name(info.param.file); });

// ---------------------------------------------------------------------------------------------
// Panel light switch.

double mean_luma(const bmp& image, int x0, int y0, int x1, int y1) {
  // Both corners belong to the rectangle, here and in max_luma. An empty rectangle would give 0 /
  // 0, a NaN that fails the comparisons made with it.
  double sum = 0;
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) sum += image.at(x, y).luma(), ++n;
  return sum / n;
}
double max_luma(const bmp& image, int x0, int y0, int x1, int y1) {
  double m = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) m = std::max(m, image.at(x, y).luma());
  return m;
}

TEST(Rocker, OffStandsOutAtTheTopWithTheDimmerPushOn) {
  bmp image = load("litesw/rocker_off.bmp");
  ASSERT_TRUE(image.loaded);
  // Four columns on either side are left out, which keeps the transparent border and the rounded
  // corners out of the measurements. half divides PUSH ON above from PANL LITE below.
  const int x0 = 4, x1 = SWITCH_WIDTH - 5, half = SWITCH_HEIGHT / 2;
  EXPECT_GT(mean_luma(image, x0, 1, x1, 4), mean_luma(image, x0, half - 5, x1, half - 2) + 25) << "a lighter band across the top";
  // The maximum and not the mean, because lettering covers few pixels and the paddle around it
  // would hide the difference. The dark paddle can't raise a maximum, so this measures the
  // letters.
  double push_on = max_luma(image, x0, 6, x1, half - 2), panl_lite = max_luma(image, x0, half + 2, x1, SWITCH_HEIGHT - 6);
  EXPECT_GT(panl_lite, 200) << "PANL LITE light";
  EXPECT_GT(push_on, 110) << "PUSH ON legible";
  EXPECT_LT(push_on, panl_lite - 40) << "PUSH ON dimmer than PANL LITE";
}

TEST(Rocker, OnIsPressedInAtTheTopAndStandsOutBelowPanlLite) {
  bmp image = load("litesw/rocker_on.bmp");
  ASSERT_TRUE(image.loaded);
  const int x0 = 4, x1 = SWITCH_WIDTH - 5, half = SWITCH_HEIGHT / 2;
  // The reverse of the off position: there the top rows are the lighter ones, here they must be
  // darker than the paddle just above the middle.
  EXPECT_LT(mean_luma(image, x0, 1, x1, 4), mean_luma(image, x0, half - 5, x1, half - 2) - 10) << "dark above PUSH ON";
  double push_on = max_luma(image, x0, 6, x1, half - 2);
  EXPECT_GT(push_on, 220) << "a bright PUSH ON";
  // Ends at SWITCH_HEIGHT - 10, higher than in the off test, because the light band starts at
  // SWITCH_HEIGHT - 7. Reaching into it would measure the band instead of the lettering.
  EXPECT_GT(max_luma(image, x0, half + 2, x1, SWITCH_HEIGHT - 10), 150) << "PANL LITE light grey to white";
  EXPECT_GT(mean_luma(image, x0, SWITCH_HEIGHT - 7, x1, SWITCH_HEIGHT - 3), mean_luma(image, x0, half + 2, x1, half + 4) + 25)
      << "a light band below PANL LITE";
}

TEST(Rocker, PaddleIsDarkGrey) {
  for (const char* file : {"litesw/rocker_off.bmp", "litesw/rocker_on.bmp"}) {
    bmp image = load(file);
    ASSERT_TRUE(image.loaded);
    // Between the two legend lines of each half, and beside the legend: the paddle itself.
    for (int y : {16, 43})
      for (int x : {3, 4, SWITCH_WIDTH - 5}) {
        // A lower bound on the darkest channel and an upper bound on the lightest hold all three
        // between 21 and 109.
        rgb c = image.at(x, y);
        EXPECT_GT(c.lo(), 20) << file << " (" << x << ", " << y << ")";
        EXPECT_LT(c.hi(), 110) << file << " (" << x << ", " << y << ")";
      }
  }
}

// ---------------------------------------------------------------------------------------------
// Engine speed readout.

TEST(TachPlate, WindowFrameIsDarkAndTheFieldDarkAndFinelyDithered) {
  bmp image = load("tachread/background.bmp");
  ASSERT_TRUE(image.loaded);
  // Two loops for the horizontal and the vertical edges; the four corners are visited by both,
  // which does no harm.
  for (int x = FRAME_LEFT; x <= FRAME_RIGHT; ++x)
    for (int y : {FRAME_TOP, FRAME_BOTTOM}) EXPECT_LT(image.at(x, y).luma(), 50) << "frame (" << x << ", " << y << ")";
  for (int y = FRAME_TOP; y <= FRAME_BOTTOM; ++y)
    for (int x : {FRAME_LEFT, FRAME_RIGHT}) EXPECT_LT(image.at(x, y).luma(), 50) << "frame (" << x << ", " << y << ")";
  int alternating = 0, pairs = 0;
  for (int y = FIELD_TOP; y <= FIELD_BOTTOM; ++y)
    for (int x = FIELD_LEFT; x <= FIELD_RIGHT; ++x) {
      EXPECT_LT(image.at(x, y).luma(), 40) << "field (" << x << ", " << y << ")";
      // The last column has no right neighbour, so a row gives one pair fewer than it has pixels.
      // Exact colours are compared: neighbours one level apart in a single channel already count
      // as different.
      if (x < FIELD_RIGHT) alternating += image.at(x, y) != image.at(x + 1, y), ++pairs;
    }
  // More than nine in ten pairs: of 100 pairs, 91 have to differ.
  EXPECT_GT(alternating, pairs * 9 / 10) << "neighbours differ: a fine dither";
  // The text box lies inside the field, flush with its right edge.
  EXPECT_GE(TEXT_X, FIELD_LEFT);
  EXPECT_GE(TEXT_Y, FIELD_TOP);
  EXPECT_LE(TEXT_Y + TEXT_HEIGHT - 1, FIELD_BOTTOM);
  // The field's bounds are inclusive, so the last column of the text box is TEXT_X + TEXT_WIDTH -
  // 1; a box at 10 with width 5 ends at 14.
  EXPECT_EQ(TEXT_X + TEXT_WIDTH - 1, FIELD_RIGHT);
}

TEST(TachPlate, RpmInWhiteBelowTheWindowAndNoWhiteElsewhere) {
  bmp image = load("tachread/background.bmp");
  ASSERT_TRUE(image.loaded);
  int in_label = 0;
  for (int y = 0; y < PLATE_HEIGHT; ++y)
    for (int x = 0; x < PLATE_WIDTH; ++x) {
      // The darkest channel decides, so bright but coloured pixels are not taken for white.
      if (image.at(x, y).lo() < 190) continue;
      bool label = x >= LABEL_LEFT && x <= LABEL_RIGHT && y >= LABEL_TOP && y <= LABEL_BOTTOM;
      EXPECT_TRUE(label) << "white outside the label at (" << x << ", " << y << ")";
      in_label += label;
    }
  EXPECT_GE(in_label, 30) << "R, P and M";
  // Holds the label's rectangle tight: each of its four edges must touch light lettering, so
  // constants that are too generous fail even though no white lies outside them.
  for (int x : {LABEL_LEFT, LABEL_RIGHT}) EXPECT_GT(max_luma(image, x, LABEL_TOP, x, LABEL_BOTTOM), 150) << "column " << x;
  for (int y : {LABEL_TOP, LABEL_BOTTOM}) EXPECT_GT(max_luma(image, LABEL_LEFT, y, LABEL_RIGHT, y), 150) << "row " << y;
}

TEST(TachPlate, DarkGreyPlateWithAScrewInTheLowerLeft) {
  bmp image = load("tachread/background.bmp");
  ASSERT_TRUE(image.loaded);
  // The plate between the window and the right edge, and below the label.
  double plate = mean_luma(image, FRAME_RIGHT + 2, 8, PLATE_WIDTH - 2, 36) + mean_luma(image, 20, 52, 60, 60);
  // plate is the sum of two means, hence the halving. Both patches weigh the same however many
  // pixels they have.
  EXPECT_GT(plate / 2, 40);
  EXPECT_LT(plate / 2, 100);
  EXPECT_GT(max_luma(image, 2, LABEL_BOTTOM, 15, PLATE_HEIGHT - 3), 120) << "the screw head's lit metal";
}

// ---------------------------------------------------------------------------------------------
// Manifold pressure dial: the needle.

const NONLINEARITY calibration[] = {CALIBRATION_TABLE};
// Follows the table's length. The functions below also need its values in ascending order without
// repeats.
constexpr int entries = sizeof calibration / sizeof calibration[0];

TEST(Needle, PureBlackEverywhereButTheHubAndThePointer) {
  bmp image = load("boostdial/needle.bmp");
  ASSERT_TRUE(image.loaded);
  // The box starts inside out, so the first opaque pixel sets all four sides, and a needle with no
  // opaque pixel leaves values that fail the checks at the end.
  int x0 = NEEDLE_WIDTH, y0 = NEEDLE_HEIGHT, x1 = -1, y1 = -1;
  for (int y = 0; y < NEEDLE_HEIGHT; ++y)
    for (int x = 0; x < NEEDLE_WIDTH; ++x) {
      if (image.at(x, y).black()) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      // Distance from the hub's centre; half a pixel beyond the radius is still allowed for the
      // blended rim.
      double hub = std::hypot(x - HUB_CENTER_X, y - HUB_CENTER_Y);
      bool pointer = y >= POINTER_TOP && y <= POINTER_BOTTOM && x > HUB_CENTER_X && x <= POINTER_TIP;
      EXPECT_TRUE(hub < HUB_RADIUS + 0.5 || pointer) << "opaque outside hub and pointer at (" << x << ", " << y << ")";
    }
  EXPECT_EQ(x0, 1);
  EXPECT_EQ(y0, 1);
  EXPECT_EQ(x1, 49) << "the pointer ends at column 49";
  EXPECT_EQ(y1, 35);
}

TEST(Needle, RoundDarkGreyHub35PixelsAcrossAroundThePivot) {
  bmp image = load("boostdial/needle.bmp");
  ASSERT_TRUE(image.loaded);
  // Together these two fix the centre column at 18 and the radius at 17.5, so the hub covers the
  // pixel centres 1 to 35. Halves are exact in floating point, which makes plain equality fit
  // here.
  EXPECT_EQ(HUB_CENTER_X - HUB_RADIUS, 0.5);
  EXPECT_EQ(HUB_CENTER_X + HUB_RADIUS, 35.5);
  int left = NEEDLE_WIDTH, right = -1, top = NEEDLE_HEIGHT, bottom = -1;
  double sum = 0;
  int n = 0;
  for (int y = 0; y < NEEDLE_HEIGHT; ++y)
    for (int x = 0; x <= 35; ++x) {
      double d = std::hypot(x - HUB_CENTER_X, y - HUB_CENTER_Y);
      rgb c = image.at(x, y);
      if (d < HUB_RADIUS - 1) {
        EXPECT_FALSE(c.black()) << "hole in the hub at (" << x << ", " << y << ")";
        // The pointer's root may already show at the hub's right edge, so its rows beyond column
        // 33 are exempt from the dark and grey checks and from the mean.
        if (!(y >= POINTER_TOP && y <= POINTER_BOTTOM && x > 33)) {
          EXPECT_LT(c.hi(), 140) << "dark at (" << x << ", " << y << ")";
          EXPECT_LE(c.hi() - c.lo(), 12) << "grey at (" << x << ", " << y << ")";
          sum += c.luma(), ++n;
        }
      }
      // The hub's extent is taken off the pointer's rows, or the pointer could stand in for the
      // hub's right edge. Rows 14 and 22 still reach columns 1 and 35: 17 across and 4 down from
      // the centre is 17.46, just under the radius of 17.5.
      if (!c.black() && !(y >= POINTER_TOP && y <= POINTER_BOTTOM))
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  EXPECT_EQ(left, 1);
  EXPECT_EQ(right, 35);
  EXPECT_EQ(top, 1);
  EXPECT_EQ(bottom, 35);
  EXPECT_GT(sum / n, 25);
  EXPECT_LT(sum / n, 100);
  for (auto [x, y] : {std::pair{1, 1}, {35, 1}, {1, 35}, {35, 35}}) EXPECT_TRUE(image.at(x, y).black()) << "round, not square";
  // The pivot need not be the hub's exact centre, but has to stay more than a pixel inside the
  // rim.
  EXPECT_LT(std::hypot(PIVOT_X - HUB_CENTER_X, PIVOT_Y - HUB_CENTER_Y), HUB_RADIUS - 1) << "pivot inside the hub";
  EXPECT_FALSE(image.at(PIVOT_X, PIVOT_Y).black());
}

TEST(Needle, ShortWhitePointerOnRows15To21FromTheHubToColumn49) {
  bmp image = load("boostdial/needle.bmp");
  ASSERT_TRUE(image.loaded);
  EXPECT_EQ(POINTER_TOP, 15);
  EXPECT_EQ(POINTER_BOTTOM, 21);
  EXPECT_EQ(POINTER_TIP, 49);
  const int mid = (POINTER_TOP + POINTER_BOTTOM) / 2;
  // Starts at column 36, the first one past the hub, so the rows above and below the pointer must
  // be wholly transparent from here to the tip.
  for (int x = 36; x <= POINTER_TIP; ++x) {
    EXPECT_GT(image.at(x, mid).lo(), 190) << "white along the pointer, column " << x;
    for (int y = 0; y < NEEDLE_HEIGHT; ++y)
      if (y < POINTER_TOP || y > POINTER_BOTTOM) {
        EXPECT_TRUE(image.at(x, y).black()) << "(" << x << ", " << y << ")";
      }
  }
  // The full seven rows are demanded for the first five columns only. Further out the middle row
  // alone must be white, which leaves the pointer free to taper.
  for (int x = 36; x <= 40; ++x)
    for (int y = POINTER_TOP; y <= POINTER_BOTTOM; ++y) EXPECT_GT(image.at(x, y).lo(), 150) << "full width at the root (" << x << ", " << y << ")";
  for (int y = 0; y < NEEDLE_HEIGHT; ++y) EXPECT_TRUE(image.at(POINTER_TIP + 1, y).black()) << "nothing past the tip, row " << y;
  // The tip, 31 pixels from the pivot, ends inside the scale marks, whose outer ends lie 38 to
  // 44 pixels from the rotation point.
  EXPECT_EQ(POINTER_TIP - PIVOT_X, 31);
  // With the tip at 31 pixels, each calibration point must lie more than 37 from the rotation
  // point.
  for (const auto& e : calibration)
    EXPECT_GT(std::hypot(e.point.x - ROTATION_X, e.point.y - ROTATION_Y), POINTER_TIP - PIVOT_X + 6);
}

// ---------------------------------------------------------------------------------------------
// Manifold pressure dial: the face.

double entry_angle(int i) {
  // Rows grow downwards, so angles grow clockwise on the screen: 0 is three o'clock and 90 is six
  // o'clock.
  double a = std::atan2(calibration[i].point.y - ROTATION_Y, calibration[i].point.x - ROTATION_X) * 180 / pi;
  // Brings atan2's range of -180 to 180 to 0 to 360: -170 becomes 190. This keeps the angles
  // rising along the scale as long as it does not cross three o'clock; between entries at 350 and
  // 10, interpolation would go the long way round.
  return a < 0 ? a + 360 : a;
}
// The needle's direction for value v: piecewise linear in angle between neighbouring entries.
double needle_angle(double v) {
  // The search stops at the last pair of entries, so calibration[i + 1] always exists. A value
  // beyond either end is extrapolated from the first or last segment.
  int i = 0;
  while (i + 2 < entries && v > calibration[i + 1].value) ++i;
  // The share of the way from one entry to the next: 35 between 30 and 40 gives 0.5. Two equal
  // neighbouring values would divide by zero.
  double t = (v - calibration[i].value) / (calibration[i + 1].value - calibration[i].value);
  return entry_angle(i) + t * (entry_angle(i + 1) - entry_angle(i));
}
// Rounds to the nearest pixel centre and does not clip, so callers must stay on the dial.
rgb dial_pixel(const bmp& image, double x, double y) { return image.at(int(std::lround(x)), int(std::lround(y))); }
// A pixel property between pixel centres, interpolated bilinearly.
template <class F>
double interpolated(const bmp& image, double x, double y, F f) {
  // f is applied to the four surrounding pixels first and its results are then weighted, so
  // brightness is mixed and not colour. At x = 10.25 column 10 weighs 0.75 and column 11 weighs
  // 0.25. The column to the right and the row below must exist.
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  double fx = x - x0, fy = y - y0;
  return (f(image.at(x0, y0)) * (1 - fx) + f(image.at(x0 + 1, y0)) * fx) * (1 - fy) +
         (f(image.at(x0, y0 + 1)) * (1 - fx) + f(image.at(x0 + 1, y0 + 1)) * fx) * fy;
}

TEST(Dial, PureBlackOnlyInTheFourCornersOutsideTheBezel) {
  bmp image = load("boostdial/dial.bmp");
  ASSERT_TRUE(image.loaded);
  for (int y = 0; y < DIAL_HEIGHT; ++y)
    for (int x = 0; x < DIAL_WIDTH; ++x) {
      double d = std::hypot(x - BEZEL_CENTER_X, y - BEZEL_CENTER_Y);
      // One pixel inside the outer edge is left out, where the bezel may blend into the
      // transparent corner.
      if (d <= BEZEL_OUTER_RADIUS - 1) {
        EXPECT_FALSE(image.at(x, y).black()) << "black inside the bezel at (" << x << ", " << y << ")";
      }
    }
  for (auto [x, y] : {std::pair{0, 0}, {DIAL_WIDTH - 1, 0}, {0, DIAL_HEIGHT - 1}, {DIAL_WIDTH - 1, DIAL_HEIGHT - 1}})
    EXPECT_TRUE(image.at(x, y).black()) << "corner (" << x << ", " << y << ")";
  // cx and cy choose one of four 16 by 16 squares: 0 starts at the first row or column, 1 at the
  // sixteenth from the end. The rest of the 256 pixels in a square may be screw and bezel.
  for (int cx : {0, 1})
    for (int cy : {0, 1}) {
      int n = 0;
      for (int y = cy * (DIAL_HEIGHT - 16); y < cy * (DIAL_HEIGHT - 16) + 16; ++y)
        for (int x = cx * (DIAL_WIDTH - 16); x < cx * (DIAL_WIDTH - 16) + 16; ++x) n += image.at(x, y).black();
      EXPECT_GT(n, 60) << "the corner around its screw is transparent";
    }
  // The bezel reaches the bitmap's edges at the middle of each side.
  for (auto [x, y] : {std::pair{0, 53}, {DIAL_WIDTH - 1, 54}, {53, 0}, {54, DIAL_HEIGHT - 1}})
    EXPECT_FALSE(image.at(x, y).black()) << "(" << x << ", " << y << ")";
}

TEST(Dial, AScrewHeadInEachCornerNotPureBlack) {
  bmp image = load("boostdial/dial.bmp");
  ASSERT_TRUE(image.loaded);
  // The same inset measured from the last pixel. The width serves for both axes, so this relies on
  // a square dial.
  const double inset = SCREW_INSET, opposite = DIAL_WIDTH - 1 - SCREW_INSET;
  for (auto [sx, sy] : {std::pair{inset, inset}, {opposite, inset}, {inset, opposite}, {opposite, opposite}}) {
    // The screw's edge nearest the centre still clears the bezel, so the pixels looked at below
    // belong to the screw and not to the ring.
    EXPECT_GT(std::hypot(sx - BEZEL_CENTER_X, sy - BEZEL_CENTER_Y) - SCREW_RADIUS, BEZEL_OUTER_RADIUS) << "outside the bezel";
    double brightest = 0;
    for (int y = 0; y < DIAL_HEIGHT; ++y)
      for (int x = 0; x < DIAL_WIDTH; ++x)
        if (std::hypot(x - sx, y - sy) < SCREW_RADIUS - 0.6) {
          EXPECT_FALSE(image.at(x, y).black()) << "screw pixel (" << x << ", " << y << ")";
          brightest = std::max(brightest, image.at(x, y).luma());
        }
    EXPECT_GT(brightest, 120) << "lit metal on the screw at (" << sx << ", " << sy << ")";
  }
}

TEST(Dial, BlackBezelAroundADarkGreyFace) {
  bmp image = load("boostdial/dial.bmp");
  ASSERT_TRUE(image.loaded);
  std::vector<double> bezel, face;
  for (int y = 0; y < DIAL_HEIGHT; ++y)
    for (int x = 0; x < DIAL_WIDTH; ++x) {
      double d = std::hypot(x - BEZEL_CENTER_X, y - BEZEL_CENTER_Y);
      // Leaves a pixel free at both edges of the ring, so neither the face nor the transparent
      // corners get into the sample.
      if (d > FACE_RADIUS + 1 && d < BEZEL_OUTER_RADIUS - 1) bezel.push_back(image.at(x, y).luma());
      // Under the hub: the face with no markings.
      if (std::hypot(x - ROTATION_X, y - ROTATION_Y) < 15) {
        rgb c = image.at(x, y);
        face.push_back(c.luma());
        EXPECT_LE(c.hi() - c.lo(), 12) << "grey at (" << x << ", " << y << ")";
      }
    }
  std::sort(bezel.begin(), bezel.end());
  std::sort(face.begin(), face.end());
  // Medians, so the light index mark that crosses the bezel, a small part of the ring, does not
  // shift the result as it would a mean.
  EXPECT_LT(bezel[bezel.size() / 2], 30) << "median of the bezel: black";
  EXPECT_GT(face[face.size() / 2], 40) << "median of the face: dark grey";
  EXPECT_LT(face[face.size() / 2], 100);
  EXPECT_GT(face[face.size() / 2], bezel[bezel.size() / 2] + 20);
}

TEST(Dial, CalibrationPointsLieOnTheOuterEndsOfLightMarks) {
  bmp image = load("boostdial/dial.bmp");
  ASSERT_TRUE(image.loaded);
  for (int i = 0; i < entries; ++i) {
    // (dx, dy) is the unit vector from the rotation point towards the calibration point, that is,
    // outwards along the mark.
    double a = entry_angle(i) * pi / 180, dx = std::cos(a), dy = std::sin(a);
    double px = calibration[i].point.x, py = calibration[i].point.y;
    // Two samples bracket the mark's end: 1.5 pixels back towards the centre must be light, and
    // 2.5 pixels beyond the point must be dark. A mark that is too short fails the first, one that
    // is too long the second.
    rgb inside = dial_pixel(image, px - dx * 1.5, py - dy * 1.5);
    EXPECT_GT(inside.lo(), 150) << "light just inside the point for " << calibration[i].value;
    EXPECT_LT(dial_pixel(image, px + dx * 2.5, py + dy * 2.5).luma(), 110) << "dark beyond the outer end for " << calibration[i].value;
  }
}

// How strongly a pixel shows a marking, white or red, against the dark grey face.
double ink(rgb c) { return std::max(c.luma(), c.r - 0.5 * (c.g + c.b)); }

// A stretch of light samples along a ray. All zero means that none was found, and its length of 0
// then fails the tests for a mark's length.
struct mark_run {
  double start = 0, end = 0;  // radii along the ray
  rgb brightest;
};
// The longest run of light pixels on the ray from the rotation point at `degrees`, between the
// numerals and the bezel.
mark_run mark_on_ray(const bmp& image, double degrees, double offset = 0) {
  // Walks outwards in quarter pixels from radius 30 to 46 and keeps the longest unbroken light
  // stretch. Its length is the distance between its first and last sample, so a single light
  // sample has length 0 and is never kept.
  double a = degrees * pi / 180, dx = std::cos(a), dy = std::sin(a);
  mark_run best, run;
  bool in = false;
  for (double r = 30; r <= 46; r += 0.25) {
    rgb c;  // the brightest pixel across the ray: a thin mark may sit between pixel centres
    for (double across : {-0.7, 0.0, 0.7}) {
      // (-dy, dx) is the ray's direction turned by a quarter, so offset + across moves the sample
      // sideways without changing how far along the ray it lies.
      rgb s = dial_pixel(image, ROTATION_X + dx * r - dy * (offset + across), ROTATION_Y + dy * r + dx * (offset + across));
      if (ink(s) > ink(c)) c = s;
    }
    // ink and not luma, because red is dark by luma: (200, 0, 0) has a luma of 59.8, under the
    // bound, but an ink of 200.
    bool light = ink(c) > 110;
    if (light && !in) run = {r, r, c}, in = true;
    if (light) {
      run.end = r;
      if (ink(c) > ink(run.brightest)) run.brightest = c;
      // best is copied while the run still grows, so a run that lasts to the end of the ray needs
      // no closing step. The strict comparison keeps the inner one of two equally long runs.
      if (run.end - run.start > best.end - best.start) best = run;
    }
    in = light;
  }
  return best;
}

TEST(Dial, AMarkForEveryInchOnTheNeedlesDirection) {
  bmp image = load("boostdial/dial.bmp");
  ASSERT_TRUE(image.loaded);
  // Checks the interpolation itself before the loop relies on it; entries 4 and 5 of the table
  // must be those for 30 and 40.
  EXPECT_NEAR(needle_angle(35), (entry_angle(4) + entry_angle(5)) / 2, 1e-9) << "35 midway between 30 and 40";
  for (int v = SCALE_LOW; v <= SCALE_HIGH; ++v) {
    double angle = needle_angle(v);
    mark_run on = mark_on_ray(image, angle);
    // Multiples of five and the red mark are held to at least 5 pixels, the others to 2.5.
    bool long_mark = v % 5 == 0 || v == SCALE_RED;
    EXPECT_GE(on.end - on.start, long_mark ? 5.0 : 2.5) << "mark length for " << v;
    if (v == SCALE_RED) {
      EXPECT_GT(on.brightest.r, on.brightest.g + 100) << "the 38 mark is red";
      EXPECT_GT(on.brightest.r, on.brightest.b + 100) << "the 38 mark is red";
    } else {
      EXPECT_GT(on.brightest.lo(), 170) << "a white mark for " << v;
    }
    // Across the mark, near its inner end, the brightness peaks on the ray itself: the mark lies
    // on the needle's direction for its value.
    double r = on.start + 1.0, a = angle * pi / 180, best = -1, best_offset = 0;
    // 37 offsets from -1.8 to 1.8 pixels. The bound is a little above 1.8 because adding 0.1
    // repeatedly gathers rounding errors that could drop the last step.
    for (double side = -1.8; side <= 1.8001; side += 0.1) {
      double l = interpolated(image, ROTATION_X + std::cos(a) * r - std::sin(a) * side, ROTATION_Y + std::sin(a) * r + std::cos(a) * side, ink);
      if (l > best) best = l, best_offset = side;
    }
    // About half a pixel of tolerance: the drawn mark and the needle's computed direction must
    // agree to within the pixel grid.
    EXPECT_LE(std::fabs(best_offset), 0.55) << "the mark for " << v << " lies off the needle's direction";
  }
}

TEST(Dial, NumeralsInsideTheLongMarks) {
  bmp image = load("boostdial/dial.bmp");
  ASSERT_TRUE(image.loaded);
  for (int v = 10; v <= 40; v += 5) {
    double a = needle_angle(v) * pi / 180;
    mark_run mark = mark_on_ray(image, needle_angle(v));
    // The numeral's centre is taken to be 6 pixels inwards from the inner end of its mark, so this
    // follows the mark as measured and not a fixed radius.
    double cx = ROTATION_X + std::cos(a) * (mark.start - 6), cy = ROTATION_Y + std::sin(a) * (mark.start - 6);
    int light = 0;
    for (int y = int(cy) - 8; y <= int(cy) + 8; ++y)
      for (int x = int(cx) - 8; x <= int(cx) + 8; ++x)
        if (std::hypot(x - cx, y - cy) < 8 && image.at(x, y).lo() > 170) ++light;
    EXPECT_GE(light, 12) << "the numeral " << v;
  }
}

TEST(Dial, WhiteIndexOnTheBezelAtTwelveOClock) {
  bmp image = load("boostdial/dial.bmp");
  ASSERT_TRUE(image.loaded);
  // The first whole row of the bezel at its top and the row where the face begins; the loops cover
  // the rows between, which is the ring's thickness at twelve o'clock.
  const int top = int(std::ceil(BEZEL_CENTER_Y - BEZEL_OUTER_RADIUS)), face_top = int(BEZEL_CENTER_Y - FACE_RADIUS);
  int white = 0;
  for (int y = top; y < face_top; ++y)
    for (int x : {53, 54}) white += image.at(x, y).lo() > 200;
  // Two columns are counted, so three fully white rows are enough.
  EXPECT_GE(white, 6);
  // Columns 48 and 59 lie five to either side of the index's two, which bounds its width.
  for (int y = top; y < face_top; ++y)
    for (int x : {48, 59}) EXPECT_LT(image.at(x, y).luma(), 100) << "only a short index: (" << x << ", " << y << ")";
}

TEST(Dial, LegendInTheLowerRightQuarter) {
  bmp image = load("boostdial/dial.bmp");
  ASSERT_TRUE(image.loaded);
  int in_quarter = 0, upper_right = 0;
  for (int y = 0; y < DIAL_HEIGHT; ++y)
    for (int x = 0; x < DIAL_WIDTH; ++x) {
      // Skips whatever is not white, and anything outside the face, so the screws and the bezel's
      // index don't count.
      if (image.at(x, y).lo() <= 170 || std::hypot(x - BEZEL_CENTER_X, y - BEZEL_CENTER_Y) > FACE_RADIUS) continue;
      // Right of and below the rotation point, and outside the hub's radius, where the needle's
      // hub would cover the lettering.
      if (x > ROTATION_X + 2 && y > ROTATION_Y + 10 && std::hypot(x - ROTATION_X, y - ROTATION_Y) > HUB_RADIUS) ++in_quarter;
      if (x > ROTATION_X + 20 && y > 30 && y < ROTATION_Y) ++upper_right;
    }
  EXPECT_GE(in_quarter, 60) << "MAN PRESS over IN HG";
  EXPECT_EQ(upper_right, 0) << "nothing light at three o'clock, where the scale does not reach";
}

// Runs a program with a time limit and returns its exit status (~0 for one that did not start
// or did not end). It inherits no handle of this one's, so nothing it starts holds the test's
// output open.
DWORD run_program(std::string command_line) {
  STARTUPINFOA startup{sizeof startup};
  PROCESS_INFORMATION process{};
  // CreateProcess wants a writable buffer for the command line, which is why the string is taken
  // by value. The FALSE is what keeps this process's handles from being inherited.
  if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return ~DWORD(0);
  // The failure value stays unless the program ends within the limit of 120000 ms, two minutes. A
  // program that runs longer is ended, and can't be taken for a success, which is 0.
  DWORD status = ~DWORD(0);
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &status);
  else TerminateProcess(process.hProcess, 1);
  // Both handles from CreateProcess belong to the caller; closing them does not end the process.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

// The committed bitmaps of the six gauges are the art program's drawing, byte for byte: a hand
// edit of a bitmap, or a change to the drawing or to the gauges' numbers without
// `regenerate_art`, shows here. The program draws into a folder of the test's own; every bitmap
// it draws and every bitmap committed in the six gauges' folders must be the same set of files
// with the same bytes. Other gauges' bitmaps are their authors' own (scripts/convert-picture),
// which the build holds to their pictures.
TEST(ArtProgram, DrawsExactlyTheCommittedBitmaps) {
  namespace fs = std::filesystem;
  const fs::path drawn_dir = fs::absolute("art-redrawn"), committed_dir = source_path("");
  const std::set<std::string> drawn_gauges = {"boostdial", "levrack", "hdgread", "tachread", "lampbtn", "litesw"};
  // Clears what an earlier run may have left: the ASSERT below returns before the clean-up at the
  // end. A leftover bitmap would otherwise count as drawn.
  fs::remove_all(drawn_dir);
  // The folders exist before the program runs, and the directory iterator below would throw on a
  // missing one.
  for (const std::string& gauge : drawn_gauges) fs::create_directories(drawn_dir / gauge);
  std::string art = ART_PROGRAM;
  if (!art.empty() && art[0] == '/') art = "Z:" + art;  // as source_path
  // Both paths are quoted, as they may contain spaces. ASSERT, because there is nothing to compare
  // unless the program ended with 0.
  ASSERT_EQ(run_program("\"" + art + "\" \"" + drawn_dir.string() + "\""), 0u) << art;
  // Collects names relative to the given root and with forward slashes, such as
  // "litesw/rocker_on.bmp", so the sets from two different roots can be compared directly.
  auto bitmaps = [&](const fs::path& dir) {
    std::set<std::string> found;
    for (const std::string& gauge : drawn_gauges)
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir / gauge))
        if (e.path().extension() == ".bmp") found.insert(fs::relative(e.path(), dir).generic_string());
    return found;
  };
  auto bytes = [](const fs::path& file) {
    // Binary mode, or Windows would translate line endings and treat byte 26 as the end of the
    // file.
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const std::set<std::string> drawn = bitmaps(drawn_dir);
  EXPECT_EQ(drawn, bitmaps(committed_dir)) << "the bitmaps drawn and those committed";
  // Pins the number as well: if a bitmap vanished from the drawing and from the source tree
  // together, the two sets would still be equal.
  EXPECT_EQ(drawn.size(), 14u);  // 2 + 4 + 1 + 1 + 3 + 3
  for (const std::string& name : drawn) {
    // A bitmap that is drawn but not committed gives an empty vector here, and is reported as 0
    // bytes committed.
    std::vector<char> want = bytes(drawn_dir / name), have = bytes(committed_dir / name);
    // Stops at the first difference or at the end of the shorter file, so both iterators must have
    // reached their ends. If 1100 bytes are drawn and the 1078 committed ones match their
    // beginning, this fails with the first difference at byte 1078.
    auto differ = std::mismatch(want.begin(), want.end(), have.begin(), have.end());
    EXPECT_TRUE(differ.first == want.end() && differ.second == have.end())
        << name << ": " << have.size() << " bytes committed, " << want.size() << " drawn, first difference at byte "
        << (differ.first - want.begin());
  }
  // Reached after failed comparisons too, so the redrawn bitmaps are gone afterwards and the
  // messages above are what remains.
  fs::remove_all(drawn_dir);
}

}  // namespace
