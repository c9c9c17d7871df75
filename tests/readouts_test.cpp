// The heading and engine speed readouts as built: their records, their text callbacks called
// through the string element record's own pointer with the host's text buffer installed, the
// host's string element (buffer guard, font, failures) and the pictures it draws from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "elements/element.h"
#include "pixels/glyph_composer.h"
#include "host/gauge.h"
#include "test_support.h"

namespace {

using panelhost::canvas;
using panelhost::rgba;

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double two_to_31 = 2147483648.0;

ELEMENT_STATIC_IMAGE& background_of(GAUGEHDR* h) {
  return *reinterpret_cast<ELEMENT_STATIC_IMAGE*>(h->element_list[0]);
}
ELEMENT_STRING& text_of(GAUGEHDR* h) {
  return *reinterpret_cast<ELEMENT_STRING*>(background_of(h).header.child_list[0]);
}


// ---- records ----

struct declared_readout {
  const char* name;
  FLAGS32 background_flags;
  PIXPOINT position;
  bool failure_record;  // key 1, action 3
  FLAGS32 text_flags;
  UINT32 vars[3];
  PIXPOINT box;
  COLORREF foreground;
  const char* face;
  UINT32 max_chars;
  UINT32 tooltip;
};

const declared_readout declared[] = {
    {"hdgread", 0x0, {0, 0}, true, 0x4002, {81, 0, 0}, {60, 30}, 0xC8C8C8, "Courier New Bold", 3, 0xAB77},
    {"tachread", 0x1, {15, 14}, false, 0x4003, {429, 0, 5}, {48, 18}, 0x0000FF, "Courier New", 4, 0xAB58},
};

TEST(readout_records, hold_exactly_the_declared_values) {
  for (const declared_readout& d : declared) {
    SCOPED_TRACE(d.name);
    raw_module module(std::string(d.name) + ".gau");
    ASSERT_TRUE(module.handle);
    GAUGEHDR* h = module.header();
    ELEMENT_STATIC_IMAGE& bg = background_of(h);
    ELEMENT_HEADER** children = bg.header.child_list;
    ASSERT_TRUE(module.contains(children));
    EXPECT_EQ(children[1], nullptr) << "the string element is the only child";

    ELEMENT_STATIC_IMAGE expected_bg{};
    expected_bg.header = {ELEMENT_TYPE_STATIC_IMAGE, 0x1000, {0, 0}, {0, 0}, {0, 0}, h, nullptr, children,
                          nullptr, d.background_flags, 0, 0};
    EXPECT_EQ(std::memcmp(&expected_bg, &bg, sizeof bg), 0);

    ELEMENT_STRING& text = text_of(h);
    ELEMENT_STRING expected{};
    expected.header = {ELEMENT_TYPE_STRING, -1, d.position, {0, 0}, {0, 0}, h, nullptr, nullptr,
                       d.failure_record ? text.header.failure_records : nullptr, d.text_flags, 0, 0};
    for (int i = 0; i < 3; ++i) expected.source_var[i].id = d.vars[i];
    expected.update_cb = text.update_cb;
    expected.box_size = d.box;
    expected.fg_color = d.foreground;
    expected.bg_color = 0x000000;
    expected.highlight_color = 0x5C5C5C;
    std::strcpy(expected.font_name, d.face);
    expected.font_weight = 400;
    expected.font_charset = 1;
    expected.draw_text_flags = 0x25;
    expected.max_chars = d.max_chars;
    EXPECT_EQ(std::memcmp(&expected, &text, sizeof text), 0);
    EXPECT_TRUE(module.contains(reinterpret_cast<void*>(text.update_cb)));
    if (d.failure_record) {
      const FAILURE_RECORD failures[] = {{1, 3}, {0, 0}};
      ASSERT_TRUE(module.contains(text.header.failure_records));
      EXPECT_EQ(std::memcmp(failures, text.header.failure_records, sizeof failures), 0);
    }

    // The mouse rectangle list, found through the host: a tooltip and nothing to send.
    const MOUSERECT rects[3] = {{1, {0, 0, 0, 0}, -1, d.tooltip, 0, 0, nullptr, 0},
                                {3, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, 0},
                                {0, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, 0}};
    auto g = panelhost::gauge::load(std::string(d.name) + ".gau");
    g->run(1);
    panelhost::mouse_hit hit = g->mouse_at({20, 10});
    ASSERT_NE(hit.rect, nullptr);
    EXPECT_EQ(std::memcmp(rects, hit.rect, sizeof rects), 0);
    g->mouse(panelhost::mouse_action::left_press, {20, 10});
    g->mouse(panelhost::mouse_action::left_release, {20, 10});
    EXPECT_TRUE(g->sent().empty());
  }
}

// ---- callbacks ----

struct readout : testing::Test {
  std::unique_ptr<panelhost::gauge> g;
  ELEMENT_STRING* text = nullptr;
  void open(const char* name) {
    g = panelhost::gauge::load(std::string(name) + ".gau");
    g->run(1);
    text = &text_of(g->header());
    ASSERT_NE(text->string, nullptr) << "the host installs the text buffer";
  }
  // The callback through the record's own pointer; the module's data must not change (a write
  // past the text buffer faults at the page after it), and the host's next update must find a
  // terminated text in the buffer.
  double call(double argument) {
    std::vector<BYTE> before = writable_data(g->handle());
    double result = text->update_cb(argument);
    EXPECT_EQ(writable_data(g->handle()), before) << "the callback wrote the module's data";
    return result;
  }
  void expect_guard_intact(const std::string& what) {
    EXPECT_NO_THROW(g->update()) << what << ": wrote past the text buffer";
  }
};

struct text_case {
  double value;
  const char* text;
};

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(readout, heading_shows_three_digits_truncated_and_returns_its_argument) {
  open("hdgread");
  const text_case cases[] = {
      {0.0, "000"}, {7.9, "007"}, {90.5, "090"}, {359.999, "359"}, {-0.4, "000"},
      {123.75, "123"}, {-0.5, "000"}, {-0.0, "000"}, {std::nextafter(-1.0, 0), "000"},
      {999.99, "999"}, {std::nextafter(1000.0, 0), "999"}, {45, "045"}, {270, "270"},
      // what three characters cannot show
      {-1, "---"}, {-1.5, "---"}, {1000, "---"}, {10000, "---"}, {-1000, "---"}, {1e10, "---"},
      {two_to_31, "---"}, {-two_to_31 - 1, "---"}, {1e300, "---"}, {-1e300, "---"},
      {inf, "---"}, {-inf, "---"}, {nan, "---"}, {-nan, "---"},
  };
  for (const text_case& c : cases) {
    std::string what = "heading " + std::to_string(c.value);
    double result = call(c.value);
    EXPECT_STREQ(text->string, c.text) << what;
    EXPECT_TRUE(same(result, c.value)) << what << " returned " << result;
    expect_guard_intact(what);
  }
}

// Every whole value each field can show, a fraction above it (toward zero for negatives), gives
// exactly the text of the standard printf family.
TEST_F(readout, every_value_the_field_holds_gives_printfs_text) {
  struct field {
    const char* gauge;
    const char* format;
    int low, high;
  };
  for (const field& f : {field{"hdgread", "%.3d", 0, 999}, field{"tachread", "%4d", -999, 9999}}) {
    SCOPED_TRACE(f.gauge);
    open(f.gauge);
    for (int v = f.low; v <= f.high; ++v) {
      char expected[8];
      std::snprintf(expected, sizeof expected, f.format, v);
      double value = v + (v < 0 ? -0.5 : 0.5);
      text->source_var[0].var_value = value;  // the engine speed's; the heading takes the argument
      call(value);
      ASSERT_STREQ(text->string, expected) << v;
    }
    expect_guard_intact(f.gauge);
  }
}

TEST_F(readout, engine_speed_shows_its_variable_in_four_characters_whatever_the_argument) {
  open("tachread");
  const text_case cases[] = {
      {0.0, "   0"}, {850.6, " 850"}, {999.99, " 999"}, {-5.0, "  -5"}, {999.9, " 999"},
      {-0.5, "   0"}, {-0.0, "   0"}, {850, " 850"}, {850.7, " 850"}, {1234, "1234"},
      {9999.9, "9999"}, {-999.9, "-999"}, {-1.5, "  -1"}, {std::nextafter(10000.0, 0), "9999"},
      {std::nextafter(-1000.0, 0), "-999"},
      // what four characters cannot show
      {10000, "----"}, {-1000, "----"}, {1e10, "----"}, {two_to_31, "----"}, {-two_to_31 - 1, "----"},
      {1e300, "----"}, {-1e300, "----"}, {inf, "----"}, {-inf, "----"}, {nan, "----"},
  };
  const double arguments[] = {0, 850.7, -1, 1e300, nan, inf};
  for (const text_case& c : cases)
    for (double argument : arguments) {
      std::string what = "engine speed " + std::to_string(c.value) + ", argument " + std::to_string(argument);
      text->source_var[0].var_value = c.value;
      double result = call(argument);
      EXPECT_STREQ(text->string, c.text) << what;
      EXPECT_TRUE(same(result, c.value)) << what << " returned " << result;
      expect_guard_intact(what);
    }
}

// The host fills the source variables and passes the first one's value to the callback.
TEST_F(readout, host_update_shows_the_first_source_variable) {
  struct driven {
    const char* gauge;
    UINT32 variable;
    double value;
    const char* text;
  };
  const driven cases[] = {
      {"hdgread", 81, 359.999, "359"}, {"hdgread", 81, nan, "---"}, {"hdgread", 81, -1.5, "---"},
      {"tachread", 429, 850.7, " 850"}, {"tachread", 429, -inf, "----"}, {"tachread", 429, 1e10, "----"},
  };
  for (const driven& c : cases) {
    SCOPED_TRACE(std::string(c.gauge) + " " + std::to_string(c.value));
    open(c.gauge);
    g->vars().set(c.variable, c.value);
    g->vars().set(5, 2.5);
    ASSERT_NO_THROW(g->update());
    EXPECT_STREQ(text->string, c.text);
    EXPECT_TRUE(same(text->source_var[0].var_value, c.value));
    if (c.variable == 429) EXPECT_EQ(text->source_var[2].var_value, 2.5) << "the third source variable";
  }
}

// ---- the host's string element ----

// The text buffer's last byte, the terminator's, is the last of a page the host may write, and the
// page after it no one may touch: a callback that writes past its buffer faults there, in its own
// code (tests/trust_test.cpp has one).
TEST_F(readout, the_text_buffer_ends_where_a_page_no_one_may_touch_begins) {
  for (const char* name : {"hdgread", "tachread"}) {
    SCOPED_TRACE(name);
    open(name);
    const char* end = text->string + text->max_chars + 1;
    MEMORY_BASIC_INFORMATION own{}, after{};
    ASSERT_NE(VirtualQuery(end - 1, &own, sizeof own), 0u);
    ASSERT_NE(VirtualQuery(end, &after, sizeof after), 0u);
    EXPECT_EQ(own.Protect, DWORD(PAGE_READWRITE));
    EXPECT_EQ(static_cast<const char*>(after.BaseAddress), end) << "the buffer ends at a page boundary";
    EXPECT_EQ(after.Protect, DWORD(PAGE_NOACCESS));
    EXPECT_EQ(after.State, DWORD(MEM_COMMIT));
  }
}

TEST_F(readout, kill_frees_the_buffer_and_clears_the_pointer) {
  open("hdgread");
  g->kill();
  EXPECT_EQ(text->string, nullptr);
  g->run(1);  // installs afresh
  ASSERT_NE(text->string, nullptr);
  call(45);
  EXPECT_STREQ(text->string, "045");
}

// Under Wine, both faces must come out as an outline font of fixed pitch.
TEST(readout_font, is_fixed_pitch_truetype_in_the_declared_weight) {
  for (const char* name : {"hdgread", "tachread"}) {
    SCOPED_TRACE(name);
    auto g = panelhost::gauge::load(std::string(name) + ".gau");
    HFONT font = panelhost::string_font(&text_of(g->header()).header, g->layout());
    ASSERT_NE(font, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA metrics;
    ASSERT_TRUE(GetTextMetricsA(dc, &metrics));
    EXPECT_EQ(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH, 0) << "GDI sets this bit for a variable pitch";
    EXPECT_NE(metrics.tmPitchAndFamily & TMPF_TRUETYPE, 0);
    EXPECT_EQ(metrics.tmWeight, 400);
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc, sizeof face, face);
    SIZE ones, eights, spaced;
    GetTextExtentPoint32A(dc, "1111", 4, &ones);
    GetTextExtentPoint32A(dc, "8888", 4, &eights);
    GetTextExtentPoint32A(dc, "  -5", 4, &spaced);
    EXPECT_EQ(ones.cx, eights.cx) << face;
    EXPECT_EQ(ones.cx, spaced.cx) << face;
    EXPECT_LE(ones.cx, text_of(g->header()).box_size.x) << "four characters fit the box";
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
  }
}

// ---- pictures ----

struct ink_box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, pixels = 0;
  void add(int x, int y) {
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    ++pixels;
  }
};

canvas render(const char* name, UINT32 variable, double value, std::vector<UINT32> failures = {}) {
  auto g = panelhost::gauge::load(std::string(name) + ".gau");
  g->vars().set(variable, value);
  for (UINT32 key : failures) g->set_failure(key, true);
  g->run(1);
  return g->frame();
}

// Where a picture's colour differs from the gauge's background bitmap.
ink_box ink(const canvas& picture, const char* name) {
  auto g = panelhost::gauge::load(std::string(name) + ".gau");
  const canvas& plate = g->bitmap(0x1000)->pixels;
  ink_box box;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      rgba p = picture.at(x, y), under = plate.at(x, y);
      if (p.r != under.r || p.g != under.g || p.b != under.b) box.add(x, y);
    }
  return box;
}

// The text's ink lies in the box with equal margins left and right and, up to the face's
// descent, top and bottom.
void expect_centred(const ink_box& ink, int x, int y, int width, int height) {
  ASSERT_GT(ink.pixels, 20);
  EXPECT_GE(ink.left, x);
  EXPECT_GE(ink.top, y);
  EXPECT_LT(ink.right, x + width);
  EXPECT_LT(ink.bottom, y + height);
  int left = ink.left - x, right = x + width - 1 - ink.right;
  int top = ink.top - y, bottom = y + height - 1 - ink.bottom;
  EXPECT_LE(std::abs(left - right), 2) << "margins left " << left << " right " << right;
  EXPECT_LE(std::abs(top - bottom), 3) << "margins top " << top << " bottom " << bottom;
  EXPECT_GT(ink.bottom - ink.top + 1, height / 3) << "digits of a readable size";
}

TEST(readout_picture, heading_is_light_grey_digits_centred_in_a_solid_black_window) {
  canvas picture = render("hdgread", 81, 123);
  ink_box digits = ink(picture, "hdgread");
  expect_centred(digits, 0, 0, 60, 30);
  rgba brightest{};
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      rgba p = picture.at(x, y);
      ASSERT_EQ(p.a, 255) << "opaque at " << x << "," << y;
      ASSERT_TRUE(p.r == p.g && p.g == p.b && p.r <= 200) << "grey at " << x << "," << y;
      if (p.r > brightest.r) brightest = p;
    }
  EXPECT_EQ(brightest, (rgba{200, 200, 200, 255}));

  for (const auto& [key, blank] : std::vector<std::pair<UINT32, bool>>{{1, true}, {2, false}}) {
    SCOPED_TRACE("failure key " + std::to_string(key));
    canvas failed = render("hdgread", 81, 123, {key});
    EXPECT_EQ(ink(failed, "hdgread").pixels, blank ? 0 : digits.pixels);
    if (blank)
      for (const rgba& p : failed.pixels()) ASSERT_EQ(p, (rgba{0, 0, 0, 255})) << "solid black";
  }
}

TEST(readout_picture, engine_speed_is_red_digits_centred_over_the_dark_field) {
  canvas picture = render("tachread", 429, 1234);
  ink_box digits = ink(picture, "tachread");
  expect_centred(digits, 15, 14, 48, 18);
  auto g = panelhost::gauge::load("tachread.gau");
  const canvas& plate = g->bitmap(0x1000)->pixels;
  int red = 0;
  for (int y = 14; y < 32; ++y)
    for (int x = 15; x < 63; ++x) {
      rgba p = picture.at(x, y), under = plate.at(x, y);
      if (p == under) continue;  // the transparent box keeps the field as it is
      EXPECT_TRUE(p.r > under.r && p.g <= under.g && p.b <= under.b) << "red over the field at " << x << "," << y;
      if (p.r >= 230 && p.g <= 10 && p.b <= 10) ++red;
    }
  EXPECT_GT(red, 10) << "the foreground 0x0000FF is pure red";

  // Fixed pitch, text centred as a whole: the units digit stays where it is.
  ink_box short_value = ink(render("tachread", 429, 850), "tachread");
  ink_box long_value = ink(render("tachread", 429, 1110), "tachread");
  EXPECT_EQ(short_value.right, long_value.right);
  EXPECT_GT(short_value.left, long_value.left);
}

// A module that writes another box size into its string record after install is drawn at the
// size it had then (the text's surface was made for it): the same pictures, read from nowhere
// past the surface, for new texts and glyphs drawn for the first time.
TEST(readout_picture, a_box_size_written_after_install_changes_nothing) {
  for (const char* name : {"hdgread", "tachread"}) {
    SCOPED_TRACE(name);
    auto g = panelhost::gauge::load(std::string(name) + ".gau");
    const UINT32 variable = std::string(name) == "hdgread" ? 81 : 429;
    g->vars().set(variable, 1);
    g->run(1);
    ELEMENT_STRING& text = text_of(g->header());
    const PIXPOINT declared = text.box_size;
    int value = 2;
    for (PIXPOINT written : {PIXPOINT{600, 400}, PIXPOINT{1, 1}, PIXPOINT{declared.x * 3, declared.y}}) {
      for (int i = 0; i < 12; ++i, value = value * 7 + 3) {
        g->vars().set(variable, value % 1200 - 100);
        text.box_size = written;
        g->run(1);
        canvas drawn = g->frame();
        text.box_size = declared;
        g->redraw_all(), g->run(1);
        ASSERT_TRUE(drawn.pixels() == g->frame().pixels()) << written.x << " x " << written.y << ", text \"" << text.string << "\"";
      }
    }
  }
}

// A module that writes another maximum into its string record after install is held to the text
// buffer the host made then: a larger one is no licence to write past it, and its checks read
// nothing beyond the buffer; a smaller one does not make its texts an overrun. The pictures stay.
TEST(readout_picture, a_maximum_written_after_install_is_held_to_the_buffer_made_then) {
  for (const char* name : {"hdgread", "tachread"}) {
    for (UINT32 written : {UINT32(256), UINT32(100000), UINT32(1)}) {
      SCOPED_TRACE(std::string(name) + ", maximum " + std::to_string(written));
      auto g = panelhost::gauge::load(std::string(name) + ".gau");
      g->vars().set(std::string(name) == "hdgread" ? 81 : 429, 270);
      g->run(1);
      const canvas before = g->frame();
      ELEMENT_STRING& text = text_of(g->header());
      const UINT32 declared = text.max_chars;
      text.max_chars = written;
      ASSERT_NO_THROW(g->run(1));
      EXPECT_TRUE(g->frame().pixels() == before.pixels()) << "text \"" << text.string << "\"";
      // Past the buffer of the install's maximum is still past it, whatever the record says now:
      // the page no one may touch.
      MEMORY_BASIC_INFORMATION after{};
      ASSERT_NE(VirtualQuery(text.string + declared + 1, &after, sizeof after), 0u);
      EXPECT_EQ(after.Protect, DWORD(PAGE_NOACCESS));
    }
  }
}

// The gauge's picture drawn again whole, every text by DrawText (none composed from glyphs the
// element drew before): what its records show now, whatever the element drew or kept before.
canvas drawn_whole_by_drawtext(panelhost::gauge& g) {
  struct restore {
    ~restore() { panelhost::text_drawing.from_glyphs = true; }
  } glyphs_again;
  panelhost::text_drawing.from_glyphs = false;
  g.redraw_all(), g.draw();
  return g.frame();
}

// A module may write another look into its string record after install (colours, transparency,
// place, text drawing flags) while the text stays the same: the next tick shows it, as the
// picture drawn whole does, and so does every text after it (glyphs drawn under the old flags
// not reused); writing the record back shows the old look again.
TEST(readout_picture, a_look_written_after_install_shows_at_the_next_tick) {
  struct look_change {
    const char* what;
    void (*before)(ELEMENT_STRING&);  // written and drawn before the change, or nullptr
    void (*change)(ELEMENT_STRING&);
  };
  const look_change changes[] = {
      {"foreground colour", nullptr, [](ELEMENT_STRING& s) { s.fg_color = RGB(40, 220, 90); }},
      {"background colour", [](ELEMENT_STRING& s) { s.header.image_flags &= ~FLAGS32(IMAGE_USE_TRANSPARENCY); },
       [](ELEMENT_STRING& s) { s.bg_color = RGB(30, 60, 160); }},
      {"transparency bit", [](ELEMENT_STRING& s) { s.bg_color = RGB(128, 128, 128); },
       [](ELEMENT_STRING& s) { s.header.image_flags ^= IMAGE_USE_TRANSPARENCY; }},
      {"position", nullptr, [](ELEMENT_STRING& s) { s.header.position.x += 3, s.header.position.y += 2; }},
      {"text drawing flags", nullptr, [](ELEMENT_STRING& s) { s.draw_text_flags = DT_SINGLELINE; }},  // top left
  };
  for (const char* name : {"hdgread", "tachread"}) {
    SCOPED_TRACE(name);
    auto g = panelhost::gauge::load(std::string(name) + ".gau");
    const UINT32 variable = std::string(name) == "hdgread" ? 81 : 429;
    const int values[] = {124, 7, 999, 321};  // after the change, each with glyphs drawn before it
    g->vars().set(variable, 123);
    g->run(1);
    ELEMENT_STRING& text = text_of(g->header());
    const ELEMENT_STRING installed = text;
    for (const look_change& c : changes) {
      SCOPED_TRACE(c.what);
      if (c.before) c.before(text);
      for (int v : values) g->vars().set(variable, v), g->run(1);
      g->vars().set(variable, 123);
      g->run(1);
      const canvas before = g->frame();
      c.change(text);
      g->run(1);
      canvas drawn = g->frame();
      canvas expected = drawn_whole_by_drawtext(*g);
      EXPECT_FALSE(expected.pixels() == before.pixels()) << "the change shows in the picture";
      EXPECT_TRUE(drawn.pixels() == expected.pixels()) << "the picture after the change, text \"" << text.string << "\"";
      for (int v : values) {
        g->vars().set(variable, v), g->run(1);
        drawn = g->frame();
        EXPECT_TRUE(drawn.pixels() == drawn_whole_by_drawtext(*g).pixels()) << "then the text \"" << text.string << "\"";
      }
      text = installed;
      g->run(1);
      drawn = g->frame();
      EXPECT_TRUE(drawn.pixels() == drawn_whole_by_drawtext(*g).pixels()) << "the record written back";
    }
  }
}

// Every text a readout can show (the heading from -1 to 1000, the engine speed from -1000 to
// 10000: dashes beyond), composed from the glyphs the string element drew once, is the picture
// DrawText gives for the whole text, pixel for pixel.
TEST(readout_picture, texts_composed_from_glyphs_are_what_drawtext_draws) {
  using panelhost::text_drawing;
  struct shown {
    const char* name;
    UINT32 variable;
    int from, to;
  };
  for (const shown& r : {shown{"hdgread", 81, -2, 1001}, shown{"tachread", 429, -1001, 10001}}) {
    SCOPED_TRACE(r.name);
    auto g = panelhost::gauge::load(std::string(r.name) + ".gau");
    long composed = 0, differing = 0;
    for (int v = r.from; v <= r.to; ++v) {
      g->vars().set(r.variable, v);
      text_drawing.from_glyphs = true;
      long before = text_drawing.composed;
      g->redraw_all(), g->run(1);
      composed += text_drawing.composed - before;
      canvas from_glyphs = g->frame();
      text_drawing.from_glyphs = false;
      g->redraw_all(), g->run(1);
      if (!(from_glyphs.pixels() == g->frame().pixels()) && ++differing <= 5)
        ADD_FAILURE() << "the text for " << v << ", \"" << text_of(g->header()).string << "\", differs";
    }
    text_drawing.from_glyphs = true;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(composed, r.to - r.from + 1) << "every text composed from glyphs";
  }
}

}  // namespace
