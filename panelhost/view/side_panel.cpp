// The side panel's controls: one row a variable (number and name, value in its unit, slider), then
// the list of key events, newest first.
#include "view/side_panel.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "model/model.h"
#include "util/text.h"

namespace panelhost {
namespace {

constexpr int row_height = 26, title_height = 22, events_height = 180, margin = 8;
constexpr int label_width = 150, box_width = 100;
constexpr int slider_steps = 1000;
constexpr size_t max_events = 200;

// A range for a variable whose range is unknown: 0 to a round number above twice its value.
double round_span(double v) {
  double need = std::max(100.0, 2 * std::fabs(v));
  double step = std::pow(10.0, std::floor(std::log10(need)));
  for (double k : {1.0, 2.0, 5.0, 10.0})
    if (k * step >= need) return k * step;
  return 10 * step;
}

// A value box's paint made whole off the screen and copied to it in one piece. The edit control
// clears its box and then draws the text on it, and the screen may be updated between the two: a
// box whose text changes at every update (the heading's while the model turns it) was seen blank
// or with its text in part, a flicker.
LRESULT CALLBACK painted_whole(HWND box, UINT m, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR) {
  if (m == WM_NCDESTROY) RemoveWindowSubclass(box, painted_whole, id);
  if (m == WM_ERASEBKGND) return 1;  // cleared with the rest, off the screen
  if (m != WM_PAINT || w) return DefSubclassProc(box, m, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(box, &ps);
  RECT client;
  GetClientRect(box, &client);
  HDC off = CreateCompatibleDC(dc);
  HBITMAP bits = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ was = SelectObject(off, bits);
  DefSubclassProc(box, WM_ERASEBKGND, WPARAM(off), 0);
  DefSubclassProc(box, WM_PAINT, WPARAM(off), 0);  // the control paints into the DC it is given
  const RECT& r = ps.rcPaint;
  BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, off, r.left, r.top, SRCCOPY);
  SelectObject(off, was);
  DeleteObject(bits);
  DeleteDC(off);
  EndPaint(box, &ps);
  return 0;
}

}  // namespace

side_panel::side_panel(HWND parent, HFONT font) : parent_(parent), font_(font) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  auto make = [&](const char* cls, const char* text, DWORD style, DWORD ex = 0) {
    HWND h = CreateWindowExA(ex, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent_, nullptr, instance, nullptr);
    SendMessageA(h, WM_SETFONT, WPARAM(font_), FALSE);
    return h;
  };
  variables_title_ = make("STATIC", "Token variables the gauges read (Enter sets a value typed as 31200, 30inHg, on)", SS_LEFT);
  events_title_ = make("STATIC", "Key events sent (time, gauge, event, value)", SS_LEFT);
  events_ = make("LISTBOX", "", WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOSEL, WS_EX_CLIENTEDGE);
}

side_panel::~side_panel() { rebuild({}); }

int side_panel::height() const {
  return margin + title_height + int(rows_.size()) * row_height + margin + title_height + events_height + margin;
}

void side_panel::place(int x, int y, int height) {
  x_ = x, y_ = y, height_ = height;
  layout();
}

void side_panel::layout() {
  int x = x_ + margin, y = y_ + margin, w = width - 2 * margin;
  MoveWindow(variables_title_, x, y, w, title_height - 4, TRUE);
  y += title_height;
  for (row& r : rows_) {
    MoveWindow(r.label, x, y + 4, label_width, row_height - 8, TRUE);
    MoveWindow(r.edit, x + label_width + 4, y + 1, box_width, row_height - 4, TRUE);
    int slider_x = label_width + box_width + 8;
    MoveWindow(r.slider, x + slider_x, y, w - slider_x, row_height - 2, TRUE);
    y += row_height;
  }
  y += margin;
  MoveWindow(events_title_, x, y, w, title_height - 4, TRUE);
  y += title_height;
  MoveWindow(events_, x, y, w, std::max(events_height, y_ + height_ - margin - y), TRUE);
}

void side_panel::rebuild(const std::vector<UINT32>& ids) {
  for (row& r : rows_) DestroyWindow(r.label), DestroyWindow(r.edit), DestroyWindow(r.slider);
  rows_.clear();
  HINSTANCE instance = GetModuleHandleA(nullptr);
  for (UINT32 id : ids) {
    row r{id};
    // The slider runs over the variable's range in the simulator's numbers; a switch takes 0 and 1.
    if (const model_variable* v = model().variable(id)) {
      r.ranged = v->has_range || v->is_switch();
      r.whole = v->is_switch();
      r.low = v->is_switch() ? 0 : v->low_number();
      r.high = v->is_switch() ? 1 : v->high_number();
    }
    std::string label = model().variable_label(id);
    auto make = [&](const char* cls, const char* text, DWORD style, DWORD ex = 0) {
      HWND h = CreateWindowExA(ex, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent_, nullptr, instance, nullptr);
      SendMessageA(h, WM_SETFONT, WPARAM(font_), FALSE);
      return h;
    };
    r.label = make("STATIC", label.c_str(), SS_LEFT);
    r.edit = make("EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL | ES_RIGHT, WS_EX_CLIENTEDGE);
    SetWindowSubclass(r.edit, painted_whole, 0, 0);
    r.slider = make(TRACKBAR_CLASSA, "", WS_TABSTOP | TBS_HORZ | TBS_NOTICKS);
    SendMessageA(r.slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, slider_steps));
    rows_.push_back(r);
  }
  layout();
}

void side_panel::show_value(row& r, double v, bool force) {
  if (!force && (v == r.shown || (std::isnan(v) && std::isnan(r.shown)))) return;
  r.shown = v;
  // The box's text set only when it is to show other text (and not while it is being typed in):
  // a box set anew is drawn again, blank for a moment, and a value that changes below the box's
  // precision at every update would make it flicker.
  if (GetFocus() != r.edit) {
    std::string text = model().value_in_unit(r.id, v);
    if (box_text(r) != text) SetWindowTextA(r.edit, text.c_str());
  }
  if (GetCapture() == r.slider) return;
  if (!r.ranged && std::isfinite(v) && (v > r.high || v < r.low || r.high == 0))
    r.low = 0, r.high = round_span(v);
  double at = r.high > r.low ? (v - r.low) / (r.high - r.low) : 0;
  SendMessageA(r.slider, TBM_SETPOS, TRUE, LPARAM(std::lround(std::clamp(std::isfinite(at) ? at : 0, 0.0, 1.0) * slider_steps)));
}

bool side_panel::show(panel& p) {
  std::set<UINT32> read;
  for (auto& g : p.gauges())
    for (UINT32 id : g.g->variables_read())
      if (const model_variable* v = model().variable(id); !v || !v->hidden) read.insert(id);
  std::vector<UINT32> ids(read.begin(), read.end());
  bool changed = ids.size() != rows_.size() ||
                 !std::equal(ids.begin(), ids.end(), rows_.begin(), [](UINT32 id, const row& r) { return id == r.id; });
  if (changed) rebuild(ids);
  for (row& r : rows_) show_value(r, p.vars().get(r.id), changed);
  if (changed)
    for (const row& r : rows_) {  // where each box is, for scripts that drive the window
      RECT box;
      GetWindowRect(r.edit, &box);
      changes_.push_back("variable " + std::to_string(r.id) + " value box at " + std::to_string((box.left + box.right) / 2) +
                         "," + std::to_string((box.top + box.bottom) / 2) + " on the screen" + box_shows(r));
    }
  return changed;
}

std::string side_panel::box_text(const row& r) const {
  char text[64] = "";
  GetWindowTextA(r.edit, text, sizeof text);
  return text;
}

std::string side_panel::box_shows(const row& r) const { return "; the box shows \"" + box_text(r) + "\""; }

void side_panel::set(row& r, variables& vars, double value, const char* how) {
  vars.set(r.id, value);
  refusal_.clear();
  show_value(r, value, true);
  std::string warning = model().range_warning(r.id, value);
  changes_.push_back("variable " + model().assignment_label(r.id, value) + ", " + how +
                     (warning.empty() ? "" : ", " + warning) + box_shows(r));
}

bool side_panel::on_slider(HWND control, variables& vars) {
  for (row& r : rows_) {
    if (r.slider != control) continue;
    double at = double(SendMessageA(control, TBM_GETPOS, 0, 0)) / slider_steps;
    double v = r.low + at * (r.high - r.low);
    if (r.whole) v = std::round(v);
    if (v != vars.get(r.id)) set(r, vars, v, "slider");
    return true;
  }
  return false;
}

bool side_panel::on_key(HWND focus, WPARAM key, variables& vars) {
  bool select_all = key == 'A' && GetKeyState(VK_CONTROL) < 0;  // the edit control has no Ctrl+A of its own
  if (key != VK_RETURN && key != VK_ESCAPE && !select_all) return false;
  for (row& r : rows_) {
    if (r.edit != focus) continue;
    if (select_all) {
      SendMessageA(r.edit, EM_SETSEL, 0, -1);
      return true;
    }
    if (key == VK_RETURN) {
      // As --var takes it: in the simulator's numbers (31200), in the unit (30inHg), off or on.
      const std::string text = box_text(r);
      try {
        double v = model().parse_value(r.id, text);
        if (!std::isfinite(v)) throw model_error("expected a finite number, got \"" + printable(text) + "\"");
        SetFocus(parent_);
        set(r, vars, v, "typed");
        return true;
      } catch (const model_error& e) {
        MessageBeep(MB_ICONWARNING);
        SetFocus(parent_);
        show_value(r, vars.get(r.id), true);
        std::string refused = "variable " + model().variable_label(r.id) + " not set: " + e.what();
        refusal_ = refused + "; it keeps " + box_text(r);
        changes_.push_back(refused + box_shows(r));
        return true;
      }
    }
    SetFocus(parent_);
    show_value(r, vars.get(r.id), true);
    return true;
  }
  return false;
}

bool side_panel::owns(HWND control) const {
  for (const row& r : rows_)
    if (control == r.edit || control == r.slider) return true;
  return false;
}

void side_panel::add_event(double seconds, const sent_event& e) {
  char text[160];
  std::snprintf(text, sizeof text, "%8.2f s   %-9s %s", seconds, e.gauge.c_str(),
                model().key_event_label(e.event, SINT32(e.value)).c_str());
  SendMessageA(events_, LB_INSERTSTRING, 0, LPARAM(text));
  if (size_t(SendMessageA(events_, LB_GETCOUNT, 0, 0)) > max_events) SendMessageA(events_, LB_DELETESTRING, max_events, 0);
}

}  // namespace panelhost
