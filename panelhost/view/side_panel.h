// The side panel of `panelhost view`: every token variable the loaded gauges read (but those the
// aircraft model hides), by number and name, with its value in its unit as typed text and as a
// slider over its range, and the last key events sent, by number and name; the names, units and
// decimals from the aircraft model.
#pragma once

#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "panel/scenario.h"

namespace panelhost {

class side_panel {
 public:
  static constexpr int width = 440;

  side_panel(HWND parent, HFONT font);
  ~side_panel();
  int height() const;
  void place(int x, int y, int height);

  // Rows for the variables the panel's gauges read, their values refreshed (not in a row being
  // edited). True when the rows changed, so the window may need another size.
  bool show(panel& p);
  // A slider moved: its variable set. Enter in a value's box: the typed value set (as --var reads
  // it: 31200, 30inHg, on), Escape: the box shows the value again, Ctrl+A: all of it selected.
  // True when the message was one of these.
  bool on_slider(HWND control, variables& vars);
  bool on_key(HWND focus, WPARAM key, variables& vars);
  bool owns(HWND control) const;  // keys typed there are the control's, not the window's
  void add_event(double seconds, const sent_event& e);
  // For the log: "variable 187 manifold_pressure = 31200 (30 inHg), typed; the box shows "30.00 inHg"".
  std::vector<std::string> take_changes() { return std::exchange(changes_, {}); }
  // Why the value typed last was not taken, for the window's status strip; "" once a value is set.
  const std::string& refusal() const { return refusal_; }

 private:
  struct row {
    UINT32 id;
    HWND label = nullptr, edit = nullptr, slider = nullptr;
    bool ranged = false;  // low and high from the aircraft model; else made up to fit the value
    bool whole = false;   // a switch: 0 or 1
    double low = 0, high = 0;
    double shown = NAN;
  };
  void rebuild(const std::vector<UINT32>& ids);
  void layout();
  void show_value(row& r, double value, bool force);
  void set(row& r, variables& vars, double value, const char* how);
  std::string box_text(const row& r) const;
  std::string box_shows(const row& r) const;  // "; the box shows "30 inHg"", for the log

  HWND parent_;
  HFONT font_;
  HWND variables_title_, events_title_, events_;
  std::vector<row> rows_;
  std::vector<std::string> changes_;
  std::string refusal_;
  int x_ = 0, y_ = 0, height_ = 0;
};

}  // namespace panelhost
