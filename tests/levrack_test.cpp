// The engine lever quadrant as built: its records, the lever mapping through the host's mouse
// dispatch and through the records' own function pointers, the knobs the host draws from the
// lever variables, and a drag carried end to end from the mouse to the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "host/gauge.h"

namespace {

using panelhost::canvas;
using panelhost::gauge;
using panelhost::key_event;
using panelhost::mouse_action;

constexpr SINT32 int_min = INT32_MIN, int_max = INT32_MAX;

struct lever {
  const char* name;
  UINT32 event, variable;
  SINT32 first_x, last_x;  // the lever's child column in gauge coordinates
};
constexpr lever levers[] = {
    {"left throttle", 0x1011C, 128, 32, 60},    {"right throttle", 0x1011D, 163, 75, 103},
    {"left propeller", 0x10183, 129, 121, 140}, {"right propeller", 0x10184, 164, 151, 170},
    {"left mixture", 0x1017F, 130, 198, 219},   {"right mixture", 0x10180, 165, 230, 251},
};

struct row {
  SINT32 y;
  SINT32 value;  // the lever value sent, worked out by hand for a height of 150
};
constexpr row rows[] = {
    {0, 16384},  {1, 16274},  {75, 8192},  {149, 109}, {150, 0}, {151, -109}, {300, -16384},
    {-1, 16384}, {-1000, 16384},
    // where a 32-bit (H - y) * 16384 would overflow (|H - y| >= 2^17) and wrap
    {131222, -14316557}, {131223, -14316666}, {-130923, 16384}, {-200000, 16384},
    {1000000, -109210282},
    // the most negative 32-bit value is reached exactly at 19660950 and held below it
    {19660949, -2147483538}, {19660950, int_min}, {19660951, int_min}, {int_max, int_min},
    {int_min, 16384},
};

struct quadrant : testing::Test {
  std::unique_ptr<gauge> g = gauge::load("levrack.gau");
  void SetUp() override { g->run(1); }

  ELEMENT_STATIC_IMAGE& background() {
    return *reinterpret_cast<ELEMENT_STATIC_IMAGE*>(g->header()->element_list[0]);
  }
  ELEMENT_SLIDER& knob(int i) { return *reinterpret_cast<ELEMENT_SLIDER*>(background().header.child_list[i]); }
  MOUSE_FUNCTION function_of(const lever& l) { return g->mouse_at({l.first_x, 0}).rect->mouse_function; }

  // The key events sent by a drag pressed at `from`, moved to `to` and released there.
  std::vector<key_event> drag(PIXPOINT from, PIXPOINT to) {
    size_t before = g->sent().size();
    g->mouse(mouse_action::left_press, from);
    g->mouse(mouse_action::left_move, to);
    g->mouse(mouse_action::left_release, to);
    return {g->sent().begin() + before, g->sent().end()};
  }
  // The key events sent by one direct call of a mouse function, which must return 0.
  std::vector<key_event> call(MOUSE_FUNCTION f, PIXPOINT p, FLAGS32 flags) {
    size_t before = g->sent().size();
    EXPECT_EQ(g->call_mouse_function(f, p, flags), FALSE);
    return {g->sent().begin() + before, g->sent().end()};
  }
};

// Points the background's image field at a record of the test's own for as long as it lives.
struct image_height {
  ELEMENT_STATIC_IMAGE& background;
  IMAGE* saved = background.image;
  IMAGE image;
  image_height(ELEMENT_STATIC_IMAGE& bg, SINT32 height) : background(bg), image{0, {277, height}} {
    background.image = &image;
  }
  ~image_height() { background.image = saved; }
};

TEST_F(quadrant, records_hold_the_declared_knobs_and_rectangles) {
  struct {
    ID bitmap;
    PIXPOINT position;
    UINT32 variable;
    FLOAT64 scale;
  } expected[] = {
      {0x2000, {32, 118}, 128, -29.0 / 4096},     {0x2000, {69, 118}, 163, -29.0 / 4096},
      {0x3000, {121, 117}, 129, -115.0 / 16384},  {0x3000, {147, 117}, 164, -115.0 / 16384},
      {0x4000, {198, 114}, 130, -7.0 / 1024},     {0x4000, {226, 114}, 165, -7.0 / 1024},
  };
  ASSERT_EQ(background().header.child_list[6], nullptr);
  for (int i = 0; i < 6; ++i) {
    ELEMENT_SLIDER k{};
    k.header = {ELEMENT_TYPE_SLIDER, expected[i].bitmap, expected[i].position, {0, 0}, {0, 0},
                g->header(), nullptr, nullptr, nullptr, 0x4003, 0, 0};
    k.source_var_y.id = expected[i].variable;
    k.scale_y = expected[i].scale;
    k.source_var_y.var_value = knob(i).source_var_y.var_value;  // the host's, filled at update
    EXPECT_EQ(std::memcmp(&k, &knob(i), sizeof k), 0) << "knob " << i + 1;
  }

  MOUSE_FUNCTION f[6];
  for (int i = 0; i < 6; ++i) f[i] = function_of(levers[i]);
  const MOUSERECT list[15] = {
      {1, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, 0},
      {1, {32, 0, 72, 150}, -1, 0xA019, 0, 0, nullptr, 0},
      {2, {0, 0, 29, 150}, 5, 0, 0x00800000, 0, f[0], 0},
      {2, {43, 0, 29, 150}, 5, 0, 0x00800000, 0, f[1], 0},
      {3, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, 0},
      {1, {121, 0, 50, 150}, -1, 0xA024, 0, 0, nullptr, 0},
      {2, {0, 0, 20, 150}, 5, 0, 0x00800000, 0, f[2], 0},
      {2, {30, 0, 20, 150}, 5, 0, 0x00800000, 0, f[3], 0},
      {3, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, 0},
      {1, {198, 0, 54, 150}, -1, 0xA025, 0, 0, nullptr, 0},
      {2, {0, 0, 22, 150}, 5, 0, 0x00800000, 0, f[4], 0},
      {2, {32, 0, 22, 150}, 5, 0, 0x00800000, 0, f[5], 0},
      {3, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, 0},
      {3, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, 0},
      {0, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, 0},
  };
  const MOUSERECT* first = g->mouse_at({10, 10}).rect;  // only the outermost parent lies there
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::memcmp(list, first, sizeof list), 0);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < i; ++j) EXPECT_NE(f[i], f[j]) << "levers " << i + 1 << " and " << j + 1 << " share a function";
}

// Every row through the dispatch, at both edges and the middle of every column: the press sends
// the value of its own row, the drag's move the value of the row it reached.
TEST_F(quadrant, a_drag_sends_its_own_levers_event_with_the_rows_value) {
  for (const lever& l : levers)
    for (SINT32 x : {l.first_x, (l.first_x + l.last_x) / 2, l.last_x})
      for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << l.name << " at x " << x << ", row " << r.y);
        std::vector<key_event> sent = drag({x, 75}, {x, r.y});
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].event, l.event);
        EXPECT_EQ(sent[0].value, 8192u);
        EXPECT_EQ(sent[1].event, l.event);
        EXPECT_EQ(sent[1].value, UINT32(r.value));
      }
}

TEST_F(quadrant, the_value_ignores_x_and_the_mouse_flags) {
  for (const lever& l : levers)
    for (FLAGS32 flags : {0u, UINT32(MOUSE_LEFTDRAG), UINT32(MOUSE_LEFTSINGLE), 0x1u, 0xFFFFFFFFu})
      for (SINT32 x : {0, -7, 500, int_min, int_max})
        for (const row& r : rows) {
          SCOPED_TRACE(testing::Message() << l.name << " flags " << std::hex << flags << std::dec
                                          << " at " << x << "," << r.y);
          std::vector<key_event> sent = call(function_of(l), {x, r.y}, flags);
          ASSERT_EQ(sent.size(), 1u);
          EXPECT_EQ(sent[0].event, l.event);
          EXPECT_EQ(sent[0].value, UINT32(r.value));
        }
}

// The mapping follows the background's height as the image record holds it at the call.
TEST_F(quadrant, another_image_height_changes_the_mapping_with_it) {
  struct {
    SINT32 height, y, value;
  } cases[] = {
      {300, 0, 16384},  {300, 1, 16329}, {300, 150, 8192},   {300, 299, 54},  {300, 300, 0},
      {300, 301, -54},  {300, -1, 16384}, {1, 0, 16384},     {1, 1, 0},       {1, 2, -16384},
      {int_max, 1, 16383}, {int_max, int_max, 0}, {int_max, int_min, 16384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "height " << c.height << ", row " << c.y);
    image_height swap(background(), c.height);
    for (const lever& l : levers) {
      std::vector<key_event> sent = call(function_of(l), {0, c.y}, MOUSE_LEFTDRAG);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].event, l.event);
      EXPECT_EQ(sent[0].value, UINT32(c.value));
    }
    if (c.height == 300) {  // and through the dispatch, whose boxes stay those of the install
      std::vector<key_event> sent = drag({40, 75}, {40, c.y});
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(sent[0].value, 12288u);
      EXPECT_EQ(sent[1].value, UINT32(c.value));
    }
  }
  // A height of 0 or below gives no lever value: nothing is sent.
  for (SINT32 height : {0, -1, -150, int_min}) {
    image_height swap(background(), height);
    for (const lever& l : levers)
      for (SINT32 y : {0, 75, 150, int_min, int_max})
        EXPECT_TRUE(call(function_of(l), {0, y}, MOUSE_LEFTDRAG).empty()) << "height " << height << ", row " << y;
  }
  EXPECT_EQ(drag({40, 75}, {40, 75}).at(0).value, 8192u) << "the image record is restored";
}

// Between the two children of a pair, and outside the pairs, nothing answers a drag.
TEST_F(quadrant, a_drag_outside_the_columns_moves_nothing) {
  for (SINT32 x : {61, 74, 141, 150, 220, 229, 0, 31, 104, 120, 171, 197, 252, 276})
    for (SINT32 y : {0, 75, 149}) {
      EXPECT_EQ(g->mouse(mouse_action::left_press, {x, y}), nullptr) << x << "," << y;
      g->mouse(mouse_action::left_move, {40, 20});  // even into a column
      g->mouse(mouse_action::left_release, {40, 20});
    }
  for (PIXPOINT p : {PIXPOINT{40, -1}, {40, 150}, {-1, 75}, {277, 75}})
    EXPECT_TRUE(drag(p, {40, 20}).empty()) << p.x << "," << p.y;
  EXPECT_TRUE(g->sent().empty());
  EXPECT_TRUE(g->vars().all().empty());
}

TEST_F(quadrant, cursor_and_tooltip_come_from_the_rectangles_at_the_point) {
  struct {
    PIXPOINT point;
    SINT32 cursor;
    UINT32 help_id;
  } cases[] = {
      {{32, 0}, CURSOR_HAND, 0xA019},    {{60, 149}, CURSOR_HAND, 0xA019}, {{61, 75}, CURSOR_NONE, 0xA019},
      {{103, 75}, CURSOR_HAND, 0xA019},  {{121, 10}, CURSOR_HAND, 0xA024}, {{145, 10}, CURSOR_NONE, 0xA024},
      {{170, 10}, CURSOR_HAND, 0xA024},  {{198, 10}, CURSOR_HAND, 0xA025}, {{225, 10}, CURSOR_NONE, 0xA025},
      {{251, 10}, CURSOR_HAND, 0xA025},  {{31, 75}, CURSOR_NONE, 0},       {{110, 75}, CURSOR_NONE, 0},
      {{276, 149}, CURSOR_NONE, 0},
  };
  for (const auto& c : cases) {
    panelhost::mouse_hit hit = g->mouse_at(c.point);
    ASSERT_NE(hit.rect, nullptr) << c.point.x << "," << c.point.y;
    EXPECT_EQ(hit.cursor, c.cursor) << c.point.x << "," << c.point.y;
    EXPECT_EQ(hit.help_id, c.help_id) << c.point.x << "," << c.point.y;
  }
  EXPECT_EQ(g->mouse_at({40, 150}).rect, nullptr) << "below the gauge";
  EXPECT_EQ(g->mouse_at({277, 0}).rect, nullptr) << "right of the gauge";
}

TEST(quadrant_life, no_mouse_before_register_or_after_unregister) {
  auto g = gauge::load("levrack.gau");
  EXPECT_EQ(g->mouse(mouse_action::left_press, {40, 75}), nullptr);
  EXPECT_EQ(g->mouse_at({40, 75}).rect, nullptr);
  g->run(1);
  ASSERT_NE(g->mouse(mouse_action::left_press, {40, 75}), nullptr);  // captured by the left throttle
  ASSERT_EQ(g->sent().size(), 1u);
  g->kill();
  EXPECT_EQ(g->mouse(mouse_action::left_move, {40, 10}), nullptr);
  EXPECT_EQ(g->mouse(mouse_action::left_press, {40, 10}), nullptr);
  EXPECT_EQ(g->mouse_at({40, 75}).rect, nullptr);
  EXPECT_EQ(g->sent().size(), 1u);
}

// The topmost row of each knob drawn in its columns, or -1 if none is drawn there.
int drawn_top(const canvas& frame, SINT32 x, int width) {
  for (int y = 0; y < frame.height(); ++y)
    for (int dx = 0; dx < width; ++dx)
      if (frame.at(x + dx, y).a) return y;
  return -1;
}

struct knob_place {
  SINT32 x;
  ID bitmap;
};
constexpr knob_place places[] = {{32, 0x2000}, {69, 0x2000}, {121, 0x3000}, {147, 0x3000}, {198, 0x4000}, {226, 0x4000}};

// The frame the knobs make with their tops on the given rows: every knob pixel that is not
// pure black, on a transparent background.
canvas expected_frame(gauge& g, const int (&tops)[6]) {
  canvas c(277, 150);
  for (int i = 0; i < 6; ++i) {
    const canvas& p = g.bitmap(places[i].bitmap)->pixels;
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x)
        if (p.at(x, y).a && c.inside(places[i].x + x, tops[i] + y)) c.at(places[i].x + x, tops[i] + y) = p.at(x, y);
  }
  return c;
}

TEST_F(quadrant, knobs_are_drawn_at_the_height_of_their_variables) {
  struct {
    double values[6];  // variables 128, 163, 129, 164, 130, 165
    int tops[6];
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, {118, 118, 117, 117, 114, 114}},  // lowest rows on row 149
      {{16384, 16384, 16384, 16384, 16384, 16384}, {2, 2, 2, 2, 2, 2}},
      {{8192, 8192, 8192, 8192, 8192, 8192}, {60, 60, 60, 60, 58, 58}},  // propeller 59.5: toward its rest
      {{100, 100, 100, 100, 100, 100}, {118, 118, 117, 117, 114, 114}},  // less than a pixel of travel
      {{16384, 0, 8192, 0, 0, 16384}, {2, 118, 60, 117, 114, 2}},       // each knob its own variable
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 6; ++i) g->vars().set(levers[i].variable, c.values[i]);
    g->run(1);
    int measured[6];
    for (int i = 0; i < 6; ++i) measured[i] = drawn_top(g->frame(), places[i].x, g->bitmap(places[i].bitmap)->pixels.width());
    EXPECT_EQ(std::vector<int>(measured, measured + 6), std::vector<int>(c.tops, c.tops + 6));
    EXPECT_TRUE(g->frame().pixels() == expected_frame(*g, c.tops).pixels()) << "value " << c.values[0];
  }
}

// The slider's horizontal term, on the left throttle's record while the gauge is installed.
TEST_F(quadrant, a_horizontal_variable_moves_a_knob_sideways) {
  ELEMENT_SLIDER& k = knob(0);
  k.source_var_x.id = 999, k.scale_x = 0.75;
  for (auto [value, x] : {std::pair{10.0, 39}, {-10.0, 25}, {1.0, 32}}) {
    g->vars().set(999, value);
    g->run(1);
    EXPECT_EQ(drawn_top(g->frame(), x, 35), 118) << value;
    EXPECT_EQ(drawn_top(g->frame(), x - 1, 1), -1) << value << ": nothing left of the knob";
  }
  k.source_var_x = {0}, k.scale_x = 0;
}

TEST_F(quadrant, a_drag_on_the_right_propeller_moves_that_knob_and_nothing_else) {
  canvas before = g->frame();
  std::vector<key_event> sent = drag({160, 75}, {160, 30});
  g->run(1);
  ASSERT_EQ(sent.size(), 2u);
  for (const key_event& e : sent) EXPECT_EQ(e.event, 0x10184u);
  EXPECT_EQ(g->vars().all(), (std::map<UINT32, double>{{164, 13107}}));  // 120 * 16384 / 150
  const canvas& after = g->frame();
  EXPECT_EQ(drawn_top(after, 147, 24), 26);  // 117 - 91.998 pixels, truncated toward its rest
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 277; ++x)
      if (x < 147 || x > 170) ASSERT_EQ(after.at(x, y), before.at(x, y)) << x << "," << y;
}

}  // namespace
