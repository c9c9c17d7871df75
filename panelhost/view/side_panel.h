// The side panel of `panelhost view`: every token variable the loaded gauges read, with its
// value as typed text and as a slider over its range, and the last key events sent.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "panel/scenario.h"
#include "view/variable_facts.h"

namespace panelhost {

class side_panel {
 public:
  static constexpr int width = 400;

  side_panel(HWND parent, HFONT font);
  ~side_panel();
  int height() const;
  void place(int x, int y, int height);

  // Rows for the variables the panel's gauges read, their values refreshed (not in a row being
  // edited). True when the rows changed, so the window may need another size.
  bool show(panel& p);
  // A slider moved: its variable set. Enter in a value's box: the typed value set, Escape: the
  // box shows the value again. True when the message was one of these.
  bool on_slider(HWND control, variables& vars);
  bool on_key(HWND focus, WPARAM key, variables& vars);
  bool owns(HWND control) const;  // keys typed there are the control's, not the window's
  void add_event(double seconds, const sent_event& e);
  // "variable N set to V (typed)", for the log.
  std::vector<std::string> take_changes() { return std::exchange(changes_, {}); }

 private:
  struct row {
    UINT32 id;
    variable_facts facts;
    HWND label, edit, slider;
    double low, high;
    double shown;
  };
  void rebuild(const std::vector<UINT32>& ids);
  void layout();
  void show_value(row& r, double value, bool force);
  void set(row& r, variables& vars, double value, const char* how);

  HWND parent_;
  HFONT font_;
  HWND variables_title_, events_title_, events_;
  std::vector<row> rows_;
  std::vector<std::string> changes_;
  int x_ = 0, y_ = 0, height_ = 0;
};

}  // namespace panelhost
