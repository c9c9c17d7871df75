// The manifold pressure dial as built: its records, its callback through the needle record's
// own pointer, and the needle the host draws from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <limits>
#include <vector>

#include "dial.h"
#include "host/gauge.h"
#include "test_support.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double pi = 3.14159265358979323846;

struct dial : testing::Test {
  raw_module module{"boostdial.gau"};
  ELEMENT_STATIC_IMAGE& background() { return *reinterpret_cast<ELEMENT_STATIC_IMAGE*>(module.background()); }
  ELEMENT_NEEDLE& needle() { return *reinterpret_cast<ELEMENT_NEEDLE*>(background().header.child_list[0]); }
};

TEST_F(dial, records_hold_exactly_the_declared_values) {
  ASSERT_TRUE(module.handle);
  GAUGEHDR* h = module.header();
  ELEMENT_STATIC_IMAGE bg{};
  bg.header = {ELEMENT_TYPE_STATIC_IMAGE, 0x1000, {0, 0}, {0, 0}, {0, 0}, h, nullptr,
               background().header.child_list, nullptr, 0x4001, 0, 0};
  EXPECT_EQ(std::memcmp(&bg, &background(), sizeof bg), 0);
  ASSERT_NE(background().header.child_list, nullptr);
  EXPECT_EQ(background().header.child_list[1], nullptr) << "the needle is the only child";

  ELEMENT_NEEDLE n{};
  n.header = {ELEMENT_TYPE_NEEDLE, 0x2000, {53, 56}, {0, 0}, {18, 17}, h, nullptr, nullptr, nullptr, 0x4003, 0, 0};
  n.source_var = {187};
  n.update_cb = needle().update_cb;
  n.nonlinearity = needle().nonlinearity;
  n.nonlinearity_count = 7;
  n.max_degrees_per_update = 6;
  EXPECT_EQ(std::memcmp(&n, &needle(), sizeof n), 0);
  EXPECT_TRUE(module.contains(reinterpret_cast<void*>(needle().update_cb)));

  const NONLINEARITY expected[7] = {{{43, 93}, 10, 0}, {{23, 82}, 15, 0}, {{14, 61}, 20, 0}, {{16, 39}, 25, 0},
                                    {{30, 23}, 30, 0}, {{71, 17}, 40, 0}, {{80, 21}, 42, 0}};
  ASSERT_TRUE(module.contains(needle().nonlinearity));
  EXPECT_EQ(std::memcmp(expected, needle().nonlinearity, sizeof expected), 0);

  // The mouse rectangle list: the parent found through the host's install call, tooltip only.
  const MOUSERECT rects[3] = {{1, {0, 0, 0, 0}, -1, 0xA86E, 0, 0, nullptr, 0},
                              {3, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, 0},
                              {0, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, 0}};
  auto g = panelhost::gauge::load("boostdial.gau");
  g->run(1);
  panelhost::mouse_hit hit = g->mouse_at({54, 54});
  ASSERT_NE(hit.rect, nullptr);
  EXPECT_EQ(std::memcmp(rects, hit.rect, sizeof rects), 0);
  EXPECT_EQ(hit.help_id, 0xA86Eu);
  EXPECT_EQ(hit.cursor, CURSOR_NONE);
}

struct pressure_case {
  double variable, shown;
};

TEST_F(dial, callback_bounds_the_pressure_to_the_scale_for_every_double) {
  ASSERT_TRUE(module.handle);
  const double just_above_10 = std::nextafter(10.0 * 1040, inf);
  const pressure_case cases[] = {
      {0, 10},
      {10 * 1040, 10},
      {std::nextafter(10.0 * 1040, 0), 10},
      {just_above_10, just_above_10 / 1040},
      {20 * 1040, 20},
      {30 * 1040, 30},
      {35 * 1040, 35},
      {40 * 1040, 40},
      {42 * 1040, 42},
      {std::nextafter(42.0 * 1040, inf), 42},
      {1e300, 42},
      {std::numeric_limits<double>::max(), 42},
      {inf, 42},
      {-1, 10},
      {-0.0, 10},
      {-inf, 10},
      {std::numeric_limits<double>::denorm_min(), 10},
      {std::numeric_limits<double>::quiet_NaN(), 10},
      {-std::numeric_limits<double>::quiet_NaN(), 10},
  };
  MODULE_VAR_CB callback = needle().update_cb;
  ELEMENT_NEEDLE before = needle();
  for (const pressure_case& c : cases) {
    MODULE_VAR var{999, nullptr, 7, c.variable, 123.5};  // any record: the callback reads this one
    MODULE_VAR copy = var;
    volatile double shown = callback(&var);  // rounded to double, as the host stores it
    EXPECT_EQ(shown, c.shown) << "variable " << std::hexfloat << c.variable;
    EXPECT_EQ(std::memcmp(&copy, &var, sizeof var), 0) << "the callback wrote its argument";
  }
  EXPECT_EQ(std::memcmp(&before, &needle(), sizeof before), 0) << "the callback wrote its record";
}

// The direction, from the centre, of the centroid of the pixels beyond the hub (and its smoothed
// edge) that `pick` selects.
template <class F> double pointer_direction(int width, int height, double cx, double cy, F pick) {
  double sx = 0, sy = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (std::hypot(dx, dy) > 22 && pick(x, y)) sx += dx, sy += dy;
    }
  return std::atan2(sy, sx) * 180 / pi;
}

// The needle's direction from the pixels: where the frame differs from the bare face, beyond
// the hub. The pointer's own axis may lie a little off the pivot's row in the bitmap; that
// offset, measured the same way on the bitmap, is taken out.
double needle_angle(panelhost::gauge& g) {
  panelhost::canvas face(g.size().x, g.size().y);
  panelhost::draw_image(face, *g.bitmap(0x1000), 0, 0, IMAGE_USE_TRANSPARENCY);
  const panelhost::canvas& frame = g.frame();
  double drawn = pointer_direction(frame.width(), frame.height(), ROTATION_X + 0.5, ROTATION_Y + 0.5,
                                   [&](int x, int y) { return !(frame.at(x, y) == face.at(x, y)); });
  const panelhost::canvas& needle = g.bitmap(0x2000)->pixels;
  double axis = pointer_direction(needle.width(), needle.height(), PIVOT_X + 0.5, PIVOT_Y + 0.5,
                                  [&](int x, int y) { return needle.at(x, y).a != 0; });
  double a = drawn - axis;
  return a < 0 ? a + 360 : a;
}

double entry_angle(int x, int y) {
  double a = std::atan2(y - ROTATION_Y, x - ROTATION_X) * 180 / pi;
  return a < 0 ? a + 360 : a;
}

TEST(dial_rendered, needle_points_at_the_calibration_marks) {
  struct {
    double inches, angle;
  } cases[] = {
      {10, entry_angle(43, 93)},
      {30, entry_angle(30, 23)},
      {35, (entry_angle(30, 23) + entry_angle(71, 17)) / 2},
      {40, entry_angle(71, 17)},
      {42, entry_angle(80, 21)},
  };
  for (auto c : cases) {
    auto g = panelhost::gauge::load("boostdial.gau");
    g->vars().set(187, c.inches * 1040);
    g->run(60);
    EXPECT_NEAR(needle_angle(*g), c.angle, 1.5) << c.inches << " inches";
  }
}

TEST(dial_rendered, needle_turns_at_most_six_degrees_per_update) {
  auto g = panelhost::gauge::load("boostdial.gau");
  double rest = entry_angle(43, 93);
  g->vars().set(187, 42 * 1040);
  for (int ticks = 1; ticks <= 4; ++ticks) {
    g->run(1);
    EXPECT_NEAR(needle_angle(*g), rest + 6 * ticks, 1.5) << "after " << ticks << " updates";
  }
  g->vars().set(187, 10 * 1040);  // and back down at the same rate
  g->run(1);
  EXPECT_NEAR(needle_angle(*g), rest + 18, 1.5);
}

// The needle as the host drew it before it walked the samples in fixed point: 4 x 4 samples in
// every pixel of the square the bitmap can reach, each source position computed in double.
void exact_needle(panelhost::canvas& target, const panelhost::canvas& src, double angle, bool transparent) {
  double c = std::cos(angle * pi / 180), s = std::sin(angle * pi / 180);
  double px = PIVOT_X + 0.5, py = PIVOT_Y + 0.5, rx = ROTATION_X + 0.5, ry = ROTATION_Y + 0.5;
  double reach = std::hypot(std::max(px, src.width() - px), std::max(py, src.height() - py)) + 1;
  constexpr int n = 4;
  for (int y = int(ry - reach); y <= int(ry + reach); ++y)
    for (int x = int(rx - reach); x <= int(rx + reach); ++x) {
      if (!target.inside(x, y)) continue;
      double sum[3] = {0, 0, 0};
      int hits = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          double dx = x + (i + 0.5) / n - rx, dy = y + (j + 0.5) / n - ry;
          double fx = px + c * dx + s * dy, fy = py - s * dx + c * dy;
          if (fx < 0 || fy < 0) continue;
          int sx = int(fx), sy = int(fy);
          if (!src.inside(sx, sy)) continue;
          panelhost::rgba p = src.at(sx, sy);
          if (p.a == 0 && transparent) continue;
          sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, ++hits;
        }
      if (hits)
        target.blend(x, y, {uint8_t(sum[0] / hits), uint8_t(sum[1] / hits), uint8_t(sum[2] / hits), 255},
                     double(hits) / (n * n));
    }
}

// The host walks each row of samples in fixed point (22 fraction bits, the position restarted
// exactly at every row): a sample can land in the neighbouring source pixel only where the
// exact position lies within about 1e-4 pixel of a pixel's edge. Over a sweep of the whole
// scale, drawn as the needle turns there (each frame redrawing only what changed), the
// tolerance is: at most 1 pixel in 10,000 of the needle's square differs from the exact drawing,
// by at most one sample's share (a sixteenth of the colours' difference, 16 levels).
void expect_the_exactly_computed_samples_within_one_sample(std::unique_ptr<panelhost::gauge> g) {
  g->run(1);
  const ELEMENT_NEEDLE& rec = *reinterpret_cast<const ELEMENT_NEEDLE*>(
      reinterpret_cast<const ELEMENT_STATIC_IMAGE*>(g->header()->element_list[0])->header.child_list[0]);
  std::vector<double> values, angles;  // the calibration table, angles unwrapped as the host does
  for (int i = 0; i < rec.nonlinearity_count; ++i) {
    const NONLINEARITY& e = rec.nonlinearity[i];
    double a = std::atan2(e.point.y - ROTATION_Y, e.point.x - ROTATION_X) * 180 / pi;
    if (i > 0) a = angles.back() + std::remainder(a - angles.back(), 360.0);
    values.push_back(e.value), angles.push_back(a);
  }
  panelhost::canvas face(g->size().x, g->size().y);
  panelhost::draw_image(face, *g->bitmap(0x1000), 0, 0, IMAGE_USE_TRANSPARENCY);
  long differing = 0, compared = 0;
  int worst = 0;
  for (double v = 10; v <= 42; v += 0.125) {
    size_t i = 1;
    while (i + 1 < values.size() && v > values[i]) ++i;
    double angle = angles[i - 1] + (v - values[i - 1]) / (values[i] - values[i - 1]) * (angles[i] - angles[i - 1]);
    g->vars().set(187, v * 1040);
    g->run(40);  // enough updates of 6 degrees to reach it from anywhere on the scale
    panelhost::canvas expected = face;
    exact_needle(expected, g->bitmap(0x2000)->pixels, angle, true);
    const panelhost::canvas& frame = g->frame();
    ASSERT_EQ(frame.pixels().size(), expected.pixels().size());
    for (size_t k = 0; k < frame.pixels().size(); ++k) {
      panelhost::rgba a = frame.pixels()[k], b = expected.pixels()[k];
      int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
      differing += d != 0, worst = std::max(worst, d);
    }
    compared += 79 * 79;  // the needle's square; every pixel beyond it is the face's own
  }
  testing::Test::RecordProperty("differing_pixels", int(differing));
  std::printf("%ld of %ld pixels differ, by at most %d\n", differing, compared, worst);
  EXPECT_LE(differing * 10000, compared);
  EXPECT_LE(worst, 16);
}

TEST(dial_rendered, needle_matches_the_exactly_computed_samples_within_one_sample) {
  expect_the_exactly_computed_samples_within_one_sample(panelhost::gauge::load("boostdial.gau"));
}

// The same for a needle drawn from every pixel of its bitmap, the whole turned rectangle: the
// built module with the colour its needle leaves transparent (palette entry 0, black) made the
// nearest colour the host draws.
TEST(dial_rendered, an_opaque_needle_matches_the_exactly_computed_samples_within_one_sample) {
  std::string module = file_bytes("boostdial.gau");
  size_t at = needle_bitmap_at(module);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(module.substr(at + 40, 4), std::string(4, '\0'));  // the palette's first entry: black
  module[at + 40] = module[at + 41] = module[at + 42] = 1;
  std::filesystem::create_directories("../test-output/boostdial_test_opaque_needle");
  std::string path = "../test-output/boostdial_test_opaque_needle/boostdial.gau";
  std::ofstream(path, std::ios::binary) << module;
  auto g = panelhost::gauge::load(path);
  ASSERT_EQ(g->bitmap(0x2000)->opaque, (panelhost::pixel_box{0, 0, NEEDLE_WIDTH, NEEDLE_HEIGHT}));
  expect_the_exactly_computed_samples_within_one_sample(std::move(g));
}

TEST(dial_rendered, only_the_corners_outside_the_bezel_are_transparent) {
  auto g = panelhost::gauge::load("boostdial.gau");
  g->run(1);
  const panelhost::canvas& frame = g->frame();
  int n = frame.width() - 1;
  for (auto [x, y] : {std::pair{0, 0}, {n, 0}, {0, n}, {n, n}}) EXPECT_EQ(frame.at(x, y).a, 0) << x << "," << y;
  int holes_inside = 0;
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x)
      if (std::hypot(x - 53.5, y - 53.5) < 52 && frame.at(x, y).a == 0) ++holes_inside;
  EXPECT_EQ(holes_inside, 0);
}

}  // namespace
