// The window of `panelhost view`: the panel drawn at its scale in the top left corner, a status
// strip under it (model, messages, keys), and the side panel on the right (the token variables
// the gauges read, editable, and the last key events). Gauges are updated 18 times a second;
// the panel is composed, and copied to the window, only where gauges' frames changed.
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "host/drawn_alone.h"
#include "host/module_guard.h"
#include "model/model.h"
#include "panel/layout.h"
#include "preview/preview_model.h"
#include "util/interrupt.h"
#include "util/text.h"
#include "view/side_panel.h"
#include "view/view.h"

namespace panelhost {

const char view_keys[] =
    "R reload  P pause model  S screenshot  + - zoom  Left Right turn  Q quit";
const char view_keys_help[] =
    "Keys in the window (also listed under the panel):\n"
    "  R or F5       load the files again now (it also happens by itself when they change)\n"
    "  P or Pause    pause or resume the preview engine model\n"
    "  S             save the panel as it is drawn to view-NNN.png (the next free NNN) in the\n"
    "                --shots folder, the current one unless given; the strip says where\n"
    "  + and -       zoom in and out (1 to 4 pixels a unit)\n"
    "  Left, Right   turn the heading by the model's heading_step\n"
    "  Q or Esc      quit (every gauge is killed, in line order)";

namespace {

constexpr int status_height = 150;  // the status, the keys and a few wrapped messages
constexpr int least_strip_width = 420;  // the status strip's, under a narrow panel: room for its lines
constexpr int max_scale = 4;

// The declared cursor, as the nearest standard cursor of Windows.
struct cursor_map {
  SINT32 declared;
  LPCSTR standard;
  const char* name;
};
const cursor_map cursors[] = {
    {CURSOR_HAND, IDC_HAND, "IDC_HAND"},
};
const cursor_map arrow{CURSOR_NONE, IDC_ARROW, "IDC_ARROW"};
const cursor_map& standard_cursor(SINT32 declared) {
  for (const cursor_map& c : cursors)
    if (c.declared == declared) return c;
  return arrow;
}

// A file's whole path as this desktop names it: under Wine its Unix path (Wine's own kernel32
// export says it), on Windows the full Windows path.
std::string whole_path(const std::string& path) {
  std::wstring wide = widen(path);
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
  if (n >= full.size()) full.resize(n), n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0) return path;
  full.resize(n);
  using unix_name_of = char*(CDECL*)(LPCWSTR);
  FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
  auto unix_name = reinterpret_cast<unix_name_of>(reinterpret_cast<void*>(found));
  if (char* name = unix_name ? unix_name(full.c_str()) : nullptr) {
    std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
  }
  return narrow(full);
}

class view_window {
 public:
  view_window(const view_options& o, live_panel& live, const preview_model* model)
      : o_(o), live_(live), model_(model), scale_(o.scale) {}

  int run();

 private:
  static LRESULT CALLBACK main_proc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK area_proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT on_main(HWND, UINT, WPARAM, LPARAM);
  LRESULT on_area(HWND, UINT, WPARAM, LPARAM);

  void log(const char* format, ...);
  void create();
  void place();  // sizes the window for the panel at scale_
  void tick();
  void after_input();  // key events and faults into the log, the side panel and the status
  void warn();  // the loaded panel's warnings, to the error output
  // The host's own ways of telling: notices about module code, its debug output, and the line
  // panelhost ends with (shown until a key or a click, at most half a minute).
  void listen_to_the_host();
  void show_end(const std::string& line);
  void on_key(WPARAM key);
  bool hover(PIXPOINT at);  // true when the pointer came to another rectangle
  void screenshot();
  void note_alone();  // a module shown alone: whether its look needs a panel's background
  void repaint_status();
  void reload();
  void redraw_if_changed();
  PIXPOINT window_point(LPARAM lp) const {
    return {floor_div(GET_X_LPARAM(lp), scale_), floor_div(GET_Y_LPARAM(lp), scale_)};
  }
  std::string status_line() const;
  int strip_width() const;  // the panel's width at its scale, or the strip's least
  void paint_strip(HWND h);  // the status strip under the panel

  const view_options& o_;
  live_panel& live_;
  const preview_model* model_;
  int scale_;
  bool paused_ = false, quit_ = false;
  HWND main_ = nullptr, area_ = nullptr, tooltip_ = nullptr;
  HFONT font_ = nullptr;
  std::unique_ptr<side_panel> side_;
  PIXPOINT last_{};
  // What the pointer is over.
  int hover_gauge_ = -2;
  const MOUSERECT* hover_rect_ = nullptr;
  SINT32 cursor_ = CURSOR_NONE;
  std::string tip_;
  std::vector<std::string> messages_;  // faults and load errors, the last shown
  std::string alone_note_;             // a module alone's, that its look needs a panel's background
  std::string shot_note_;              // the last screenshot's path
  std::string refusal_;                // as the status strip shows it: why a typed value was refused
  std::vector<std::string> notices_;   // the host's about module code (a module left loaded, say): kept
  std::string ending_;                 // the line panelhost ends with
  int redraws_ = 0;
  int shots_ = 0;
};

void view_window::log(const char* format, ...) {
  if (!o_.log) return;
  va_list a;
  va_start(a, format);
  std::printf("tick %d ", live_.tick_count());
  std::vprintf(format, a);
  std::printf("\n");
  std::fflush(stdout);
  va_end(a);
}

LRESULT CALLBACK view_window::main_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE)
    SetWindowLongPtrA(h, GWLP_USERDATA, LONG_PTR(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams));
  auto self = reinterpret_cast<view_window*>(GetWindowLongPtrA(h, GWLP_USERDATA));
  return self ? self->on_main(h, m, w, l) : DefWindowProcA(h, m, w, l);
}

LRESULT CALLBACK view_window::area_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE)
    SetWindowLongPtrA(h, GWLP_USERDATA, LONG_PTR(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams));
  auto self = reinterpret_cast<view_window*>(GetWindowLongPtrA(h, GWLP_USERDATA));
  return self ? self->on_area(h, m, w, l) : DefWindowProcA(h, m, w, l);
}

void view_window::create() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA main_class{};
  main_class.lpfnWndProc = main_proc;
  main_class.hInstance = instance;
  main_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  main_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  main_class.lpszClassName = "panelhost_view";
  RegisterClassA(&main_class);
  WNDCLASSA area_class{};
  area_class.lpfnWndProc = area_proc;
  area_class.hInstance = instance;
  area_class.lpszClassName = "panelhost_panel";
  RegisterClassA(&area_class);

  font_ = HFONT(GetStockObject(DEFAULT_GUI_FONT));
  std::string title = "panelhost view: " + live_.title();
  main_ = CreateWindowExA(0, "panelhost_view", "", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                          WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance, this);
  SetWindowTextW(main_, widen(title).c_str());  // paths and names in UTF-8
  area_ = CreateWindowExA(0, "panelhost_panel", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main_, nullptr, instance, this);
  tooltip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, main_, nullptr, instance, nullptr);
  TOOLINFOA tool{};
  tool.cbSize = TTTOOLINFOA_V1_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = main_;
  tool.uId = UINT_PTR(area_);
  tool.lpszText = const_cast<char*>("");
  SendMessageA(tooltip_, TTM_ADDTOOLA, 0, LPARAM(&tool));
  SendMessageA(tooltip_, TTM_ACTIVATE, FALSE, 0);
  side_ = std::make_unique<side_panel>(main_, font_);
  place();
  ShowWindow(main_, SW_SHOW);
  UpdateWindow(main_);
  SetFocus(area_);
}

void view_window::place() {
  int w = live_.current().layout().width * scale_, h = live_.current().layout().height * scale_;
  MoveWindow(area_, 0, 0, w, h, TRUE);
  int width = strip_width() + side_panel::width;
  int height = std::max(h + status_height, side_->height());
  side_->place(strip_width(), 0, height);
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, GetWindowLongA(main_, GWL_STYLE), FALSE, 0);
  SetWindowPos(main_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  // Every control drawn again: a moved one may keep bits copied from where others were.
  RedrawWindow(main_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

int view_window::strip_width() const { return std::max(live_.current().layout().width * scale_, least_strip_width); }

std::string view_window::status_line() const {
  std::string s = live_.title() + "   scale " + std::to_string(scale_) + "   ";
  s += !model_ ? "no model" : paused_ ? "model paused" : "model running";
  return s;
}

// The status line, the keys, then (whole and wrapped) the line panelhost ends with, the last
// screenshot's path or a note, and in red why a typed value was refused, why the files were not
// loaded again, every gauge stopped, and what the configuration asks for that is left out (the
// lines panel and scenario warn with).
void view_window::paint_strip(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  int top = live_.current().layout().height * scale_ + 4;
  int right = strip_width() - 6;
  auto line = [&](const std::string& text, COLORREF colour, int row) {
    SetTextColor(dc, colour);
    RECT r{6, top + row * 16, right, top + row * 16 + 16};
    DrawTextW(dc, widen(text).c_str(), -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  };
  line(status_line(), GetSysColor(COLOR_BTNTEXT), 0);
  line(view_keys, GetSysColor(COLOR_GRAYTEXT), 1);
  std::string messages = ending_.empty() ? "" : ending_ + "\n";
  if (!refusal_.empty()) messages += refusal_ + "\n";
  if (!live_.load_error().empty()) messages += "not reloaded: " + live_.load_error() + "\n";
  for (const std::string& m : messages_) messages += m + "\n";
  for (const std::string& m : notices_) messages += "warning: " + m + "\n";
  for (const std::string& m : live_.warnings()) messages += "warning: " + m + "\n";
  RECT client, text;
  GetClientRect(h, &client);
  text = {6, top + 2 * 16 + 4, right, client.bottom - 4};
  const UINT wrapped = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;
  if (std::string notes = alone_note_ + (alone_note_.empty() || shot_note_.empty() ? "" : "\n") + shot_note_;
      !notes.empty()) {
    std::wstring note = widen(notes);
    RECT used = text;
    DrawTextW(dc, note.c_str(), -1, &used, wrapped | DT_CALCRECT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(dc, note.c_str(), -1, &text, wrapped);
    text.top = used.bottom + 2;
  }
  SetTextColor(dc, RGB(190, 0, 0));
  DrawTextW(dc, widen(messages).c_str(), -1, &text, wrapped);
  EndPaint(h, &ps);
}

LRESULT view_window::on_main(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT:
      paint_strip(h);
      return 0;
    case WM_NOTIFY: {
      auto n = reinterpret_cast<NMHDR*>(l);
      if (n->hwndFrom == tooltip_ && n->code == TTN_SHOW) log("tooltip shown \"%s\"", tip_.c_str());
      return 0;
    }
    case WM_HSCROLL:
      if (side_->on_slider(HWND(l), live_.current().vars())) after_input();
      return 0;
    case WM_COMMAND:
      return 0;
    case WM_CLOSE:
      quit_ = true;
      return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

LRESULT view_window::on_area(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT: {
      // Each rectangle of what needs painting, not the box around them all: the gauges that
      // changed lie apart.
      HRGN update = CreateRectRgn(0, 0, 0, 0);
      GetUpdateRgn(h, update, FALSE);
      std::vector<char> data(GetRegionData(update, 0, nullptr));
      auto* region = reinterpret_cast<RGNDATA*>(data.data());
      bool parts = !data.empty() && GetRegionData(update, DWORD(data.size()), region);
      DeleteObject(update);
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (parts)
        for (DWORD i = 0; i < region->rdh.nCount; ++i) live_.paint(dc, reinterpret_cast<const RECT*>(region->Buffer)[i]);
      else
        live_.paint(dc, ps.rcPaint);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(h);
      SetCapture(h);
      last_ = window_point(l);
      live_.press(last_);
      after_input();
      return 0;
    case WM_MOUSEMOVE:
      last_ = window_point(l);
      if (live_.captured()) {
        live_.move(last_), after_input();
      } else if (hover(last_)) {
        // The tooltip saw this move before it had the new text: once more, so its delay starts.
        MSG msg{h, m, w, l, DWORD(GetMessageTime()), {GET_X_LPARAM(l), GET_Y_LPARAM(l)}};
        SendMessageA(tooltip_, TTM_RELAYEVENT, 0, LPARAM(&msg));
      }
      return 0;
    case WM_LBUTTONUP:
      last_ = window_point(l);
      if (live_.captured()) live_.release(last_), after_input();
      if (GetCapture() == h) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:  // the mouse taken away during a drag: the drag ends where it was
      if (live_.captured()) live_.release(last_), after_input();
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(l) == HTCLIENT) {
        SetCursor(LoadCursorA(nullptr, standard_cursor(cursor_).standard));
        return TRUE;
      }
      break;
  }
  return DefWindowProcA(h, m, w, l);
}

bool view_window::hover(PIXPOINT at) {
  live_panel::hover_info h = live_.hover(at);
  if (h.gauge == hover_gauge_ && h.hit.rect == hover_rect_) return false;
  hover_gauge_ = h.gauge, hover_rect_ = h.hit.rect, cursor_ = h.hit.cursor;
  SetCursor(LoadCursorA(nullptr, standard_cursor(cursor_).standard));
  const model_tooltip* tip = h.hit.help_id ? model().tooltip(h.hit.help_id) : nullptr;
  const char* text = tip ? tip->text.c_str() : nullptr;
  tip_ = text ? text : "";
  std::wstring wide_tip = widen(tip_);  // the model's texts are UTF-8
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V1_SIZE;
  tool.hwnd = main_;
  tool.uId = UINT_PTR(area_);
  tool.lpszText = wide_tip.data();
  SendMessageA(tooltip_, TTM_POP, 0, 0);
  SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, LPARAM(&tool));
  SendMessageA(tooltip_, TTM_ACTIVATE, !tip_.empty(), 0);
  if (h.gauge < 0) {
    log("hover %d,%d: no gauge there", at.x, at.y);
    return true;
  }
  std::string help = !h.hit.help_id ? "no tooltip"
                     : text        ? "tooltip " + hex(h.hit.help_id) + " \"" + text + "\""
                                   : "tooltip " + hex(h.hit.help_id) + " (no text for it)";
  const panel::placed& g = live_.current().gauges()[h.gauge];
  std::string extra = g.where.extra.empty() ? "" : " (" + printable(join(g.where.extra)) + ")";  // CP, FO
  log("hover %s%s at %d,%d: cursor %s (%s), %s", g.g->name().c_str(), extra.c_str(), h.point.x, h.point.y,
      cursor_name(cursor_).c_str(), standard_cursor(cursor_).name, help.c_str());
  return true;
}

void view_window::after_input() {
  for (const sent_event& e : live_.take_events()) {
    log("key event %s from %s", model().key_event_label(e.event, SINT32(e.value)).c_str(), e.gauge.c_str());
    side_->add_event(e.tick / updates_per_second, e);
  }
  for (const std::string& f : live_.take_faults()) {
    log("fault: %s", f.c_str());
    messages_.push_back(f);
    InvalidateRect(main_, nullptr, TRUE);
  }
  for (const std::string& change : side_->take_changes()) log("%s", change.c_str());
  if (side_->refusal() != refusal_) refusal_ = side_->refusal(), repaint_status();
}

void view_window::repaint_status() {
  RECT strip{0, live_.current().layout().height * scale_, strip_width(), 1 << 15};
  InvalidateRect(main_, &strip, TRUE);
}

void view_window::screenshot() {
  // The next number no file of the folder has: a run does not write over an earlier run's shots.
  std::error_code ignored;
  std::filesystem::create_directories(file_path(o_.shots), ignored);
  std::string name;
  do {
    char file[32];
    std::snprintf(file, sizeof file, "view-%03d.png", ++shots_);
    name = join_path(o_.shots, file);
  } while (GetFileAttributesW(widen(name).c_str()) != INVALID_FILE_ATTRIBUTES);
  try {
    live_.shown().write_png(name);
    std::string path = whole_path(name);
    log("screenshot %s", path.c_str());
    shot_note_ = "screenshot: " + path;
  } catch (const std::exception& e) {
    log("screenshot failed: %s", e.what());
    shot_note_ = std::string("screenshot failed: ") + e.what();
  }
  repaint_status();
}

void view_window::note_alone() {
  std::string note;
  if (ends_with(lower(o_.source.file), ".gau") && !live_.current().gauges().empty())
    note = drawn_alone_note(*live_.current().gauges()[0].g);
  if (!note.empty()) note = "note: " + note;
  if (note == alone_note_) return;
  alone_note_ = note;
  if (!note.empty()) log("%s", note.c_str());
  repaint_status();
}

void view_window::warn() {
  for (const std::string& w : live_.take_warnings()) {
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: warning: %s\n", w.c_str());
  }
}

void view_window::listen_to_the_host() {
  set_module_notices([this](const std::string& line) {
    log("warning: %s", line.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: warning: %s\n", line.c_str());
    notices_.push_back(line);
    InvalidateRect(main_, nullptr, TRUE);
  });
  set_module_debug_output([this](const std::string& gauge, const std::string& text) {
    log("debug from %s: %s", gauge.c_str(), text.c_str());
  });
  set_end_notice([this](const std::string& line) { show_end(line); });
}

void view_window::show_end(const std::string& line) {
  ending_ = "panelhost ends: " + line;
  log("%s", ending_.c_str());
  InvalidateRect(main_, nullptr, TRUE);
  UpdateWindow(main_);
  // Nothing else of the window runs now: only its painting, until a key, a click or closing.
  for (ULONGLONG until = GetTickCount64() + 30000; GetTickCount64() < until && !quit_;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    for (MSG m; PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);) {
      if (m.message == WM_KEYDOWN || m.message == WM_LBUTTONDOWN || m.message == WM_QUIT) return;
      if (m.message == WM_PAINT) DispatchMessageA(&m);
    }
  }
}

void view_window::reload() {
  bool ok = live_.reload();
  warn();
  place();
  if (ok) {
    messages_.clear();
    hover_gauge_ = -2, hover_rect_ = nullptr;
    // The new panel on the screen before the line says so.
    live_.tick();
    side_->show(live_.current());
    redraw_if_changed();
    UpdateWindow(area_);
    log("reloaded %s: %zu gauges", live_.title().c_str(), live_.current().gauges().size());
    note_alone();
  } else {
    log("reload failed: %s", live_.load_error().c_str());
  }
}

void view_window::on_key(WPARAM key) {
  switch (key) {
    case 'R': case VK_F5: reload(); break;
    case 'P': case VK_PAUSE:
      if (!model_) break;
      paused_ = !paused_;
      log("model %s", paused_ ? "paused" : "running");
      repaint_status();
      break;
    case 'S': screenshot(); break;
    case VK_ADD: case VK_OEM_PLUS: case VK_SUBTRACT: case VK_OEM_MINUS: {
      bool in = key == VK_ADD || key == VK_OEM_PLUS;
      int next = std::clamp(scale_ + (in ? 1 : -1), 1, max_scale);
      if (next == scale_) break;
      scale_ = next;
      log("zoom %d", scale_);
      place();
      break;
    }
    case VK_LEFT: case VK_RIGHT:
      if (model_) model_->turn(live_.current().vars(), key == VK_LEFT ? -model_->heading_step : model_->heading_step);
      break;
    case 'Q': case VK_ESCAPE: quit_ = true; break;
  }
}

void view_window::redraw_if_changed() {
  std::vector<pixel_box> changed = live_.compose(scale_);
  if (changed.empty()) return;
  ++redraws_;
  for (const pixel_box& b : changed) {  // only these are copied to the window
    RECT r{b.x0, b.y0, b.x1, b.y1};
    InvalidateRect(area_, &r, FALSE);
  }
}

void view_window::tick() {
  if (model_ && !paused_) model_->step(live_.current().vars(), 1 / updates_per_second);
  live_.tick();
  after_input();
  if (live_.tick_count() % 3 == 0 && live_.files_changed()) reload();
  if (side_->show(live_.current())) place();
  redraw_if_changed();
}

int view_window::run() {
  warn();
  create();
  listen_to_the_host();
  tick();  // the first picture shows what the gauges drew
  UpdateWindow(area_);
  POINT origin{0, 0};
  ClientToScreen(area_, &origin);
  RECT whole;
  GetWindowRect(main_, &whole);
  log("ready: %s at %ld,%ld on the screen, %d x %d pixels; the window at %ld,%ld, %ld x %ld", live_.title().c_str(),
      origin.x, origin.y, live_.width(), live_.height(), whole.left, whole.top, whole.right - whole.left,
      whole.bottom - whole.top);
  note_alone();
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1 / updates_per_second));
  auto next = clock::now();
  while (!quit_) {
    if (interrupted()) break;  // Ctrl+C in its console: closed as by Q, and the program says so
    auto now = clock::now();
    if (now >= next) {
      tick();
      next += period;
      if (clock::now() > next + period) next = clock::now() + period;  // behind: no burst to catch up
      continue;
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(wait), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) quit_ = true;
      // A key goes to the window that has the focus when it is read, as on Windows: Wine gives a
      // key the focus it found when the key came, and one typed just after a click into a value
      // box came before the click had moved the focus there.
      if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST && GetFocus()) msg.hwnd = GetFocus();
      // A value box clicked again within the double-click time gets a double click, which the
      // edit control answers without taking the focus (it gave it up at Enter): it takes it here,
      // or what is typed next would go to the window's own keys.
      if (msg.message == WM_LBUTTONDBLCLK && side_->owns(msg.hwnd) && GetFocus() != msg.hwnd) SetFocus(msg.hwnd);
      if (msg.message == WM_KEYDOWN && side_->on_key(msg.hwnd, msg.wParam, live_.current().vars())) {
        after_input();
        continue;
      }
      if (msg.message == WM_KEYDOWN && !side_->owns(msg.hwnd)) {
        on_key(msg.wParam);
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  log("closed after %d ticks, %d redraws", live_.tick_count(), redraws_);
  set_end_notice({}), set_module_debug_output({}), set_module_notices({});
  DestroyWindow(main_);
  return 0;
}

}  // namespace

int run_view(const view_options& o) {
  live_panel live(o.source);
  std::optional<preview_model> model;
  if (!o.model.empty()) model = read_preview_model(o.model);
  if (model) model->set_start(live.current().vars());
  for (auto [id, value] : o.vars) live.current().vars().set(id, value);
  view_window w(o, live, model ? &*model : nullptr);
  int status = w.run();
  return status;  // the live panel kills every gauge in line order as it goes
}

}  // namespace panelhost
