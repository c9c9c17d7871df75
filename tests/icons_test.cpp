// The lamp push-button and the panel light switch as built: their records byte for byte, their
// bitmap resources, what the host draws for each state of the variable, and what the mouse does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "host/gauge.h"
#include "util/text.h"

using namespace panelhost;
using testing::HasSubstr;

namespace {

// Checks two icon gauges against one row of declared values each, from raw record bytes up to a
// full click. One path looks at the module without the host: loaded_module and decode read its
// bitmaps through Windows, and expected_frame composes the picture they should give. The other
// runs it in a host gauge, where shown() sets the variable and runs one round. Tests compare the
// two, then send mouse actions and look at the sent events, the variables and the next frame. A
// gauge is installed by its first run, so records are changed before it.
static_assert(sizeof(ELEMENT_ICON) == 140);  // the icon's bytes compared below, the 2 at +112

struct icon_gauge {
  const char* name;
  UINT32 variable, event, help_id;
  SINT32 width, height;  // the gauge, and the click child's box
  SINT32 icon_x, icon_y;
  SINT32 image_width, image_height;
  FLAGS32 background_flags, icon_flags;
};

// The 5 by 11 image at (26, 4) spans x 26 to 30 and y 4 to 14 of a 34 by 20 gauge, so most of the
// click area shows no picture.
constexpr icon_gauge lampbtn = {"lampbtn", 104, 0x100BF, 0xAD80, 34, 20, 26, 4, 5, 11, 0x4001, 0x7};
constexpr icon_gauge litesw = {"litesw", 10, 0x100D6, 0xAB40, 40, 61, 0, 0, 40, 61, 0x1, 0x3};

// gtest finds this by the argument's namespace; without it a failing case would be printed as the
// struct's raw bytes.
void PrintTo(const icon_gauge& g, std::ostream* os) { *os << g.name; }

std::string file_of(const icon_gauge& g) { return std::string(g.name) + ".gau"; }

// A module as the Windows loader leaves it: no panel system bound, nothing installed.
struct loaded_module {
  HMODULE handle;
  explicit loaded_module(const icon_gauge& g) : handle(LoadLibraryA(file_of(g).c_str())) {}
  ~loaded_module() { FreeLibrary(handle); }
  GAUGEHDR* header() const {
    auto linkage = reinterpret_cast<LINKAGE*>(GetProcAddress(handle, "Linkage"));
    return linkage->gauge_table[0];
  }
};

// A record's bytes as 32-bit words, so a difference names its byte offset: "+112: 0x2".
std::vector<std::string> words_at(const void* p, size_t size) {
  std::vector<std::string> out(size / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    UINT32 w;
    std::memcpy(&w, static_cast<const BYTE*>(p) + 4 * i, 4);
    out[i] = "+" + std::to_string(4 * i) + ": " + hex(w);
  }
  return out;
}

// `size` bytes of zero with the given 32-bit words at their byte offsets, in the same form.
std::vector<std::string> words(size_t size, std::initializer_list<std::pair<size_t, UINT32>> set) {
  std::vector<BYTE> bytes(size, 0);
  // Each offset plus 4 must fit within size, as nothing is checked here. Bytes not named stay
  // zero, so a stray value anywhere in a record shows as a difference.
  for (auto [offset, value] : set) std::memcpy(&bytes[offset], &value, 4);
  return words_at(bytes.data(), size);
}

UINT32 address(const void* p) { return UINT32(uintptr_t(p)); }

// A bitmap resource decoded by GDI, not by the host, with pure black as alpha 0.
canvas decode(HMODULE module, int id) {
  auto bitmap = static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) return {};
  BITMAP info;
  GetObjectA(bitmap, sizeof info, &info);
  BITMAPINFO request = {};
  // The negative height asks for rows from the top down, so row y of the buffer is row y of the
  // canvas. At 32 bits a pixel the rows have no padding.
  request.bmiHeader = {sizeof(BITMAPINFOHEADER), info.bmWidth, -info.bmHeight, 1, 32, BI_RGB};
  std::vector<RGBQUAD> pixels(size_t(info.bmWidth) * info.bmHeight);
  HDC dc = CreateCompatibleDC(nullptr);
  GetDIBits(dc, bitmap, 0, info.bmHeight, pixels.data(), &request, DIB_RGB_COLORS);
  DeleteDC(dc);
  DeleteObject(bitmap);
  canvas out(info.bmWidth, info.bmHeight);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      RGBQUAD q = pixels[size_t(y) * out.width() + x];
      bool black = !q.rgbRed && !q.rgbGreen && !q.rgbBlue;
      out.at(x, y) = {q.rgbRed, q.rgbGreen, q.rgbBlue, uint8_t(black ? 0 : 255)};
    }
  return out;
}

// What the gauge must show: nothing but the icon's image for the state, its black undrawn.
canvas expected_frame(const icon_gauge& g, HMODULE module, bool on) {
  // The two states' images are three ids apart. Image pixel (0, 6) of lampbtn lands at (26, 10) in
  // the gauge; black pixels leave the new canvas as it was.
  canvas image = decode(module, on ? 0x2003 : 0x2000), frame(g.width, g.height);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.at(x, y).a) frame.at(g.icon_x + x, g.icon_y + y) = image.at(x, y);
  return frame;
}

BOOL __stdcall collect_id(HMODULE, LPCSTR, LPSTR name, LONG_PTR ids) {
  // A resource name is either an integer packed into the pointer or real text. Text becomes -1, so
  // a named bitmap spoils the expected list instead of being lost.
  reinterpret_cast<std::vector<int>*>(ids)->push_back(IS_INTRESOURCE(name) ? int(uintptr_t(name)) : -1);
  return TRUE;
}

int transparent_pixels(const canvas& c) {
  int n = 0;
  for (const rgba& p : c.pixels()) n += p.a == 0;
  return n;
}

// gtest builds a new fixture for every test, so each starts with a freshly loaded gauge that has
// sent nothing.
class icon_gauges : public testing::TestWithParam<icon_gauge> {
 protected:
  void SetUp() override {
    g = gauge::load(file_of(GetParam()));
  }
  // The frame after one round with the variable at `value`.
  const canvas& shown(double value) {
    g->vars().set(GetParam().variable, value);
    g->run(1);
    // This is the gauge's own frame, which a later round may redraw; a test that needs two
    // pictures at once copies the pixels.
    return g->frame();
  }
  ELEMENT_ICON* icon() const {
    // Points into the loaded module's own record, so writing through it changes what the host
    // reads at install.
    return reinterpret_cast<ELEMENT_ICON*>(g->header()->element_list[0]->child_list[0]);
  }
  std::unique_ptr<gauge> g;
};

TEST_P(icon_gauges, records_hold_exactly_the_declared_values) {
  const icon_gauge& p = GetParam();
  // Loaded, bound, not installed: the host has written none of its fields yet.
  GAUGEHDR* header = g->header();
  ELEMENT_HEADER* background = header->element_list[0];
  ASSERT_NE(background->child_list, nullptr);
  ELEMENT_HEADER* icon = background->child_list[0];
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(background->child_list[1], nullptr);

  // All words are compared, not just the named ones. Offset 32 holds the address of the gauge
  // header and 40 that of the child list, which are known only after loading.
  EXPECT_EQ(words_at(background, sizeof(ELEMENT_STATIC_IMAGE)),
            words(sizeof(ELEMENT_STATIC_IMAGE), {{0, 0}, {4, 0x1000}, {32, address(header)},
                                                 {40, address(background->child_list)}, {48, p.background_flags}}));
  EXPECT_EQ(words_at(icon, sizeof(ELEMENT_ICON)),
            words(sizeof(ELEMENT_ICON), {{0, 4}, {4, 0x2000}, {8, UINT32(p.icon_x)}, {12, UINT32(p.icon_y)},
                                         {32, address(header)}, {48, p.icon_flags}, {60, p.variable}, {112, 2}}));

  // The rectangle list, reached through the child the host finds at a point once installed.
  g->run(1);
  const MOUSERECT* child = g->mouse_at({0, 0}).rect;
  ASSERT_NE(child, nullptr);
  const UINT32 none = UINT32(CURSOR_NONE);
  // The child's neighbours lie in the same array, 44 bytes apart: -1 is the record with the help
  // id, 1 and 2 are the records after the child. This needs mouse_at to return a pointer into the
  // module's list, not a copy.
  for (auto [k, record] : {std::pair{-1, words(44, {{0, 1}, {20, none}, {24, p.help_id}})},
                           {0, words(44, {{0, 2}, {12, UINT32(p.width)}, {16, UINT32(p.height)}, {20, 5},
                                          {28, 0x20000000}, {32, p.event}})},
                           {1, words(44, {{0, 3}, {20, none}})},
                           {2, words(44, {{0, 0}, {20, none}})}})
    EXPECT_EQ(words_at(child + k, 44), record) << "mouse rectangle " << k + 2;
}

TEST_P(icon_gauges, module_holds_the_three_bitmaps_and_no_others) {
  const icon_gauge& p = GetParam();
  loaded_module m(p);
  ASSERT_NE(m.handle, nullptr);
  struct {
    int id;
    bool present;
    SINT32 width, height;
  } cases[] = {
      {0x1000, true, p.width, p.height},
      {0x2000, true, p.image_width, p.image_height},
      {0x2001, false},
      {0x2002, false},
      {0x2003, true, p.image_width, p.image_height},
  };
  for (auto c : cases) {
    SCOPED_TRACE(hex(c.id));
    HRSRC found = FindResourceExA(m.handle, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(c.id), 0x409);
    EXPECT_EQ(found != nullptr, c.present);
    if (!c.present) continue;
    canvas image = decode(m.handle, c.id);
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
  }

  std::vector<int> ids;
  // A module's resource directory keeps integer ids in ascending order, so the list can be
  // compared as it comes.
  EnumResourceNamesA(m.handle, MAKEINTRESOURCEA(2), collect_id, LONG_PTR(&ids));
  EXPECT_EQ(ids, (std::vector<int>{0x1000, 0x2000, 0x2003}));

  // The background is wholly transparent; the off and on images are different pictures.
  EXPECT_EQ(transparent_pixels(decode(m.handle, 0x1000)), p.width * p.height);
  EXPECT_NE(decode(m.handle, 0x2000).pixels(), decode(m.handle, 0x2003).pixels());
}

TEST_P(icon_gauges, off_shows_the_first_image_and_any_other_value_the_one_three_ids_above) {
  const icon_gauge& p = GetParam();
  loaded_module m(p);
  const canvas off = expected_frame(p, m.handle, false), on = expected_frame(p, m.handle, true);
  ASSERT_NE(off.pixels(), on.pixels());
  // The second 0 comes after a 1, so off is also checked as a change back. Negative zero equals
  // zero and is off; 0.5 is on, which fails if the value is cut to an integer first.
  const struct {
    double value;
    bool on;
  } cases[] = {{0, false}, {1, true}, {0, false}, {-0.0, false}, {0.5, true}, {-1, true}, {2, true}};
  for (auto c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(shown(c.value).pixels(), (c.on ? on : off).pixels());
  }
}

TEST(lampbtn_picture, dark_shows_nothing_and_lit_exactly_the_five_by_five_square) {
  auto g = gauge::load("lampbtn.gau");
  const rgba edge = {66, 66, 33, 255}, first = {231, 247, 132, 255}, glow = {239, 247, 132, 255};
  for (double value : {0.0, 1.0}) {
    g->vars().set(104, value);
    g->run(1);
    const canvas& f = g->frame();
    ASSERT_EQ(f.width(), 34);
    ASSERT_EQ(f.height(), 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 34; ++x) {
        rgba want = {};
        // The image starts at y 4, but its first six rows are undrawn, so the square begins at y
        // 10. Row 10 has the edge colour, row 11 the first and rows 12 to 14 the glow; with value
        // 0 no pixel is wanted.
        if (value && x >= 26 && x <= 30 && y >= 10 && y <= 14) want = y == 10 ? edge : y == 11 ? first : glow;
        EXPECT_EQ(f.at(x, y), want) << "value " << value << " at " << x << "," << y;
      }
  }
}

TEST(litesw_picture, margin_and_corners_are_the_172_transparent_pixels_of_each_rocker) {
  auto g = gauge::load("litesw.gau");
  for (double value : {0.0, 1.0}) {
    SCOPED_TRACE(value);
    g->vars().set(10, value);
    g->run(1);
    const canvas& f = g->frame();
    // The top row gives 40 and each side column 60 more below it. The bottom row has no margin of
    // its own, so its middle must be drawn.
    EXPECT_EQ(transparent_pixels(f), 172);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(f.at(x, 0).a, 0) << "top row at x " << x;
    for (int y = 0; y < 61; ++y) {
      EXPECT_EQ(f.at(0, y).a, 0) << "left column at y " << y;
      EXPECT_EQ(f.at(39, y).a, 0) << "right column at y " << y;
    }
    // Top row and side columns make 160; the other 12 round the four corners.
    int corners[2][2] = {};
    for (int y = 1; y < 61; ++y)
      for (int x = 1; x < 39; ++x) {
        if (f.at(x, y).a) continue;
        // The corner zones reach x 1 to 3 and 36 to 38, y 1 to 3 and 57 to 60. A pixel must be in
        // both an x and a y zone, so a gap along an edge fails.
        bool left = x < 4, right = x > 35, top = y < 4, bottom = y > 56;
        ASSERT_TRUE((left || right) && (top || bottom)) << "transparent pixel off the corners at " << x << "," << y;
        ++corners[bottom][right];
      }
    for (auto& row : corners)
      for (int n : row) EXPECT_GT(n, 0) << "a corner is not rounded";
  }
}

TEST_P(icon_gauges, a_left_press_anywhere_in_the_area_sends_the_event_once_whatever_is_shown) {
  const icon_gauge& p = GetParam();
  // The last point lies inside the icon's image, in its bottom row: for lampbtn x is 26 + 5 / 2
  // and y is 4 + 11 - 1, that is (28, 14).
  const PIXPOINT points[] = {{0, 0},
                             {p.width - 1, 0},
                             {0, p.height - 1},
                             {p.width - 1, p.height - 1},
                             {p.width / 2, p.height / 2},
                             {p.icon_x + p.image_width / 2, p.icon_y + p.image_height - 1}};
  for (double state : {0.0, 1.0})
    for (PIXPOINT at : points) {
      SCOPED_TRACE(testing::Message() << "state " << state << " at " << at.x << "," << at.y);
      // A click switches the variable, so the state is set again before each one.
      shown(state);
      size_t before = g->sent().size();
      const MOUSERECT* acted = g->mouse(mouse_action::left_press, at);
      ASSERT_NE(acted, nullptr);
      EXPECT_EQ(acted->event_id, p.event);
      // Holding, moving and releasing the button add nothing: the child answers a click only.
      g->mouse(mouse_action::left_move, {at.x + 1, at.y});
      g->mouse(mouse_action::left_release, at);
      ASSERT_EQ(g->sent().size(), before + 1);
      EXPECT_EQ(g->sent().back().event, p.event);
      EXPECT_EQ(g->sent().back().value, 0u);
    }
}

TEST_P(icon_gauges, no_other_mouse_action_sends_anything) {
  const icon_gauge& p = GetParam();
  const SINT32 w = p.width, h = p.height;
  const struct {
    mouse_action action;
    PIXPOINT at;
  } cases[] = {
      {mouse_action::left_press, {-1, 0}},         {mouse_action::left_press, {0, -1}},
      {mouse_action::left_press, {w, 0}},          {mouse_action::left_press, {0, h}},
      {mouse_action::left_press, {w, h}},          {mouse_action::left_press, {-1, -1}},
      {mouse_action::left_press, {w + 100, h / 2}}, {mouse_action::left_move, {0, 0}},
      {mouse_action::left_move, {w / 2, h / 2}},   {mouse_action::left_release, {0, 0}},
      {mouse_action::left_release, {w / 2, h / 2}}, {mouse_action::left_move, {-1, -1}},
  };
  shown(0);
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.action) << " at " << c.at.x << "," << c.at.y);
    EXPECT_EQ(g->mouse(c.action, c.at), nullptr);
  }
  EXPECT_TRUE(g->sent().empty());
  // A click also switches the variable, so an unchanged 0 confirms that no event was acted on.
  EXPECT_EQ(g->vars().get(p.variable), 0);
}

TEST_P(icon_gauges, every_pixel_takes_clicks_with_the_hand_and_the_tooltip_even_when_nothing_shows) {
  const icon_gauge& p = GetParam();
  shown(0);
  // At 0 lampbtn draws none of its 680 pixels, so clicks here cannot depend on the picture.
  if (std::string(p.name) == "lampbtn") EXPECT_EQ(transparent_pixels(g->frame()), p.width * p.height);
  size_t clicks = 0;
  for (SINT32 y = 0; y < p.height; ++y)
    for (SINT32 x = 0; x < p.width; ++x) {
      mouse_hit hit = g->mouse_at({x, y});
      ASSERT_NE(hit.rect, nullptr) << x << "," << y;
      EXPECT_EQ(hit.cursor, CURSOR_HAND) << x << "," << y;
      EXPECT_EQ(hit.help_id, p.help_id) << x << "," << y;
      // Each press counts without a release between them, and no round runs in the loop. The total
      // is 680 for lampbtn and 2440 for litesw.
      EXPECT_NE(g->mouse(mouse_action::left_press, {x, y}), nullptr) << x << "," << y;
      ++clicks;
    }
  EXPECT_EQ(g->sent().size(), clicks);
  for (PIXPOINT outside : {PIXPOINT{-1, 0}, PIXPOINT{p.width, 0}, PIXPOINT{0, p.height}}) {
    mouse_hit hit = g->mouse_at(outside);
    EXPECT_EQ(hit.rect, nullptr);
    EXPECT_EQ(hit.cursor, CURSOR_NONE);
    EXPECT_EQ(hit.help_id, 0u);
  }
}

TEST_P(icon_gauges, the_picture_changes_only_when_the_variable_does) {
  const icon_gauge& p = GetParam();
  const std::vector<rgba> off = shown(0).pixels();
  const std::vector<rgba> on = shown(1).pixels();
  ASSERT_NE(off, on);
  for (double state : {0.0, 1.0}) {
    SCOPED_TRACE(state);
    const std::vector<rgba>& same = state ? on : off;
    shown(state);
    // Mouse actions that do nothing, and more rounds: still the same picture.
    g->mouse(mouse_action::left_move, {1, 1});
    g->mouse(mouse_action::left_release, {1, 1});
    g->mouse(mouse_action::left_press, {p.width, p.height});
    g->run(5);
    EXPECT_EQ(g->frame().pixels(), same);
    // A click whose event the simulator does not act on leaves the picture as it was.
    g->mouse(mouse_action::left_press, {1, 1});
    // The press has switched the variable; putting it back before the round makes the gauge see
    // what it would if the event had been ignored.
    g->vars().set(p.variable, state);
    g->run(1);
    EXPECT_EQ(g->frame().pixels(), same);
  }
}

TEST_P(icon_gauges, click_event_variable_picture_end_to_end) {
  const icon_gauge& p = GetParam();
  loaded_module m(p);
  const canvas off = expected_frame(p, m.handle, false), on = expected_frame(p, m.handle, true);
  EXPECT_EQ(shown(0).pixels(), off.pixels());
  for (bool lit : {true, false, true}) {
    g->mouse(mouse_action::left_press, {p.width / 2, p.height / 2});
    g->mouse(mouse_action::left_release, {p.width / 2, p.height / 2});
    // The variable changes at the click itself, before any round; the picture follows in the next
    // round.
    EXPECT_EQ(g->vars().get(p.variable), lit ? 1 : 0);
    g->run(1);
    EXPECT_EQ(g->frame().pixels(), (lit ? on : off).pixels()) << "after click to " << lit;
  }
  EXPECT_EQ(g->sent().size(), 3u);
}

// A module whose icon declares an unusable image count, or images it does not carry, is refused
// at install with one clear line; the records are the built module's, changed after loading.
TEST_P(icon_gauges, install_refuses_an_icon_with_an_unusable_image_count_or_a_missing_image) {
  // Images are three ids apart: the third from 0x2000 is 0x2000 + 2 * 3 = 0x2006, which the module
  // lacks, and the second from 0xFFFE would be 0x10001, past the last id. With 0x2001 the first
  // image is already missing.
  const struct {
    SINT32 image_count;
    ID resource_id;
    const char* message;
  } cases[] = {
      {0, 0x2000, "icon 0x2000 declares 0 images"},
      {-1, 0x2000, "icon 0x2000 declares -1 images"},
      {17, 0x2000, "icon 0x2000 declares 17 images"},
      {3, 0x2000, "icon 0x2000 image 3 of 3: bitmap 0x2006 is not among the module's resources"},
      {2, 0x2001, "icon 0x2001 image 1 of 2: bitmap 0x2001 is not among the module's resources"},
      {2, 0xFFFE, "icon 0xFFFE with 2 images lies outside the resource ids 1 to 0xFFFF"},
      {2, 0, "icon 0x0 with 2 images lies outside"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.message);
    icon()->image_count = c.image_count;
    icon()->header.resource_id = c.resource_id;
    try {
      // A refused install leaves the gauge uninstalled, so each run tries again and reads the
      // record as just changed.
      g->run(1);
      ADD_FAILURE() << "installed";
    } catch (const host_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_FALSE(g->installed());
  }
  // With the record restored the same gauge installs.
  icon()->image_count = 2;
  icon()->header.resource_id = 0x2000;
  EXPECT_NO_THROW(g->run(1));
}

INSTANTIATE_TEST_SUITE_P(, icon_gauges, testing::Values(lampbtn, litesw),
                         [](const testing::TestParamInfo<icon_gauge>& info) { return std::string(info.param.name); });

}  // namespace
