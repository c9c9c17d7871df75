// Figures: each module's file size against the bytes of its bitmaps (the floor no module can go
// below) and panelhost's time per tick (update, generate and draw) with every variable changing
// at each tick and with none changing; the same for the whole sample panel; the preview's
// costs per frame: composing the panel's picture and encoding it; enlarging a frame by 2 and 4
// by each road of the canvas; the time from a configuration's file to a window's first picture,
// for the sample panel and an aircraft-sized file; and a full frame of panelhost view.
//
//   bench.exe GAUGE_FOLDER [TICKS] [PANEL_CONFIGURATION]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/gauge.h"
#include "files/pe_file.h"
#include "preview/preview_model.h"
#include "panel/panel.h"
#include "util/text.h"
#include "view/live_panel.h"

#include "upscale_frame.h"

namespace {

double now_ms() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000 / double(f.QuadPart);
}

double now_us() {
  static LARGE_INTEGER f = [] {
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    return v;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1e6 / double(f.QuadPart);
}

// Microseconds per call of `f(i)`, i = 0 .. n - 1, timed in groups of ten calls: the median
// group, so that the moments the machine's other work takes the processor count for little.
double time_us(int n, const std::function<void(int)>& f) {
  std::vector<double> groups;
  for (int i = 0; i < n;) {
    int k = std::min(10, n - i);
    double t0 = now_us();
    for (int end = i + k; i < end; ++i) f(i);
    groups.push_back((now_us() - t0) / k);
  }
  std::nth_element(groups.begin(), groups.begin() + groups.size() / 2, groups.end());
  return groups[groups.size() / 2];
}

// What changes at tick i: every variable a gauge draws, each tick to a value that moves what it
// shows (the needle turns, every knob moves by pixels, the texts and the icons change).
void set_changing(panelhost::variables& v, int i) {
  v.set(187, (i & 1 ? 40 : 12) * 1040);  // the needle swings between its goals, 6 degrees a tick
  v.set(81, i % 360), v.set(429, (i * 7) % 10000), v.set(104, i & 1), v.set(10, i & 1);
  const UINT32 levers[] = {128, 163, 129, 164, 130, 165};
  for (int k = 0; k < 6; ++k) v.set(levers[k], (i * 997 + k * 2000) % 16385);
}

void set_still(panelhost::variables& v) {
  v.set(187, 30000), v.set(81, 270), v.set(429, 2400), v.set(104, 1), v.set(10, 1);
  for (UINT32 lever : {128, 163, 129, 164, 130, 165}) v.set(lever, 8192);
}

void module_figures(const std::string& dir, int ticks) {
  const char* names[] = {"boostdial", "levrack", "hdgread", "tachread", "lampbtn", "litesw"};
  std::printf("%-10s %8s %8s %8s %14s %14s\n", "module", "file", "bitmaps", "other", "us/tick change",
              "us/tick still");
  for (const char* name : names) {
    std::string path = dir + "/" + name + ".gau";
    try {
      pe_file file = pe_file::read(path);
      HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      DWORD size = GetFileSize(h, nullptr);
      CloseHandle(h);
      size_t bitmaps = 0;
      for (const pe_resource& r : file.resources)
        if (r.type.is(PE_RT_BITMAP)) bitmaps += r.data.size();

      auto g = panelhost::gauge::load(path);
      set_still(g->vars());
      g->run(100);  // warm up: bitmaps loaded, fonts made, the needle at its goal
      double changing = time_us(ticks, [&](int i) { set_changing(g->vars(), i), g->run(1); });
      set_still(g->vars());
      g->run(100);
      double still = time_us(ticks, [&](int) { g->run(1); });
      std::printf("%-10s %8lu %8zu %8ld %14.1f %14.1f\n", name, size, bitmaps, long(size) - long(bitmaps), changing,
                  still);
    } catch (const std::exception& e) {
      std::printf("%-10s %s\n", name, e.what());
    }
  }
}

void panel_figures(const std::string& dir, const std::string& config, int ticks) {
  try {
    panelhost::panel_layout layout = panelhost::read_layout(config, {dir});
    panelhost::panel p(layout.window(""));
    set_still(p.vars());
    p.run(100);
    double changing = time_us(ticks, [&](int i) { set_changing(p.vars(), i), p.run(1); });
    set_still(p.vars());
    p.run(100);
    double still = time_us(ticks, [&](int) { p.run(1); });
    std::printf("\nwhole panel (%s, %zu gauges), us/tick at scale 1: %.1f all changing, %.1f nothing changing\n",
                config.c_str(), p.gauges().size(), changing, still);

    // The preview's frames: the panel at scale 2, a tick's change at a time; then one encoded.
    const int frames = std::max(1, ticks / 20);
    double compose = time_us(frames, [&](int i) { set_changing(p.vars(), i), p.run(1), p.picture(2); });
    double compose_still = time_us(frames, [&](int) { p.run(1), p.picture(2); });
    panelhost::canvas picture = p.picture(2);
    std::string png = "bench-frame.png";
    double encode = time_us(std::max(1, frames / 10), [&](int) { picture.write_png(png); });
    DeleteFileA(png.c_str());
    std::printf("preview frame (%d x %d): compose %.0f us all changing, %.0f us nothing changing (tick included); "
                "PNG encode %.0f us\n",
                picture.width(), picture.height(), compose, compose_still, encode);
  } catch (const std::exception& e) {
    std::printf("whole panel: %s\n", e.what());
  }
}

// A 640 x 480 frame (upscale_frame.h) enlarged whole into a picture made once, as the window
// enlarges a gauge's frame into the one it keeps: by each road of the canvas, all of which give
// the same pixels (checked here too).
void upscale_figures() {
  using panelhost::scaling;
  const panelhost::canvas frame = upscale_frame();
  std::printf("\nupscale of a %d x %d frame, us:\n%-7s %10s %14s %10s\n", frame.width(), frame.height(), "factor",
              "kernel", "whole numbers", "doubles");
  for (int factor : {2, 4}) {
    const int w = frame.width() * factor, h = frame.height() * factor;
    panelhost::canvas out(w, h);
    double us[3];
    const scaling roads[] = {scaling::fastest, scaling::whole_numbers, scaling::doubles};
    for (int i = 0; i < 3; ++i)
      us[i] = time_us(i < 2 ? 30 : 3, [&](int) { panelhost::canvas::rescale(frame, out, frame.bounds(), roads[i]); });
    bool same = out.pixels() == panelhost::canvas::scaled(frame, w, h).pixels();
    std::printf("%-7d %10.0f %14.0f %10.0f%s\n", factor, us[0], us[1], us[2], same ? "" : "   PICTURES DIFFER");
  }
}

// One full frame of panelhost view: the model's step and the update of every gauge, the
// composition and the copy into a window, as the window does them, only where gauges' frames
// changed: with the model running (the engine speeding up from a standstill, the levers still:
// the dial, the engine speed and the heading move) and with every variable changing at every
// frame (every gauge moves); and whole (every gauge scaled, composed and copied again, as after
// a zoom or a reload). Each run starts from the same state.
class frame_bench {
 public:
  enum kind { model_running, all_changing, whole };
  struct figures {
    double frame = 0, update = 0, compose = 0, copy = 0, pixels = 0;  // a frame's, on average
  };

  frame_bench(const std::string& gauges, const std::string& config)
      : live_({config, {gauges}, ""}),
        model_(panelhost::read_preview_model(panelhost::join_path(panelhost::folder_of(config), "preview-model.ini"))) {
    WNDCLASSA c{};
    c.lpfnWndProc = DefWindowProcA;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "bench_frame";
    RegisterClassA(&c);
    window_ = CreateWindowA("bench_frame", "bench", WS_POPUP, 0, 0, 800, 700, nullptr, nullptr, c.hInstance, nullptr);
    dc_ = GetDC(window_);
  }
  ~frame_bench() {
    ReleaseDC(window_, dc_);
    DestroyWindow(window_);
  }
  size_t gauges() { return live_.current().gauges().size(); }

  figures run(int scale, kind k, int frames) {
    panelhost::variables& vars = live_.current().vars();
    model_.set_start(vars);
    vars.set(128, 14199), vars.set(187, 0), vars.set(429, 0);  // the left throttle up, the engine at rest
    live_.tick(), live_.compose(scale, true);
    figures f;
    for (int i = -10; i < frames; ++i) {  // the first ten warm up
      double t0 = now_ms();
      if (k == all_changing) set_changing(vars, i);
      else model_.step(vars, 1 / panelhost::updates_per_second);
      live_.tick();
      double t1 = now_ms();
      std::vector<panelhost::pixel_box> changed = live_.compose(scale, k == whole);
      double t2 = now_ms();
      double n = 0;
      for (const panelhost::pixel_box& b : changed) {
        live_.paint(dc_, RECT{b.x0, b.y0, b.x1, b.y1});
        n += double(b.x1 - b.x0) * (b.y1 - b.y0);
      }
      GdiFlush();
      double t3 = now_ms();
      if (i >= 0) f.update += t1 - t0, f.compose += t2 - t1, f.copy += t3 - t2, f.pixels += n;
    }
    for (double* v : {&f.update, &f.compose, &f.copy, &f.pixels}) *v /= frames;
    f.frame = f.update + f.compose + f.copy;
    return f;
  }

 private:
  panelhost::live_panel live_;
  panelhost::preview_model model_;
  HWND window_;
  HDC dc_;
};

// The window's rows: each the best of three runs (the machine is shared: a run that other
// programs slowed down says less).
void frame_figures(const std::string& gauges, const std::string& config, int frames) {
  try {
    frame_bench bench(gauges, config);
    std::printf("\nfull frame of %s (model, update of %zu gauges, composition, copy to a window), ms:\n", config.c_str(),
                bench.gauges());
    std::printf("%-6s %-8s %10s %10s %10s %10s %10s\n", "scale", "frame", "ms/frame", "update", "compose", "copy",
                "pixels");
    const char* names[] = {"model", "all", "whole"};
    for (int scale : {1, 2})
      for (frame_bench::kind k : {frame_bench::model_running, frame_bench::all_changing, frame_bench::whole}) {
        frame_bench::figures best = bench.run(scale, k, frames);
        for (int again = 0; again < 2; ++again)
          if (frame_bench::figures f = bench.run(scale, k, frames); f.frame < best.frame) best = f;
        std::printf("%-6d %-8s %10.3f %10.3f %10.3f %10.3f %10.0f\n", scale, names[k], best.frame, best.update,
                    best.compose, best.copy, best.pixels);
      }
  } catch (const std::exception& e) {
    std::printf("full frame: %s\n", e.what());
  }
}

// The time from a configuration's file to the first picture of one of its windows: read, the
// window read in full, its gauges loaded and installed, one tick, composed at scale 1; and of the
// reading alone. An aircraft-sized file (tests/configs/aircraft-twin.cfg: six windows, two virtual
// cockpits, most modules and bitmaps not there) beside the sample panel's, in a folder of its own
// with the sample's background under the name it gives, the modules from the gauge folder.
void first_picture_figures(const std::string& gauges, const std::string& sample) {
  using namespace panelhost;
  const std::string aircraft = "tests/configs/aircraft-twin.cfg";
  wchar_t temp[MAX_PATH + 1] = L"";
  GetTempPathW(MAX_PATH + 1, temp);
  const std::string folder = narrow(temp) + "panelhost-bench-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryW(widen(folder).c_str(), nullptr);
  const std::string copied = folder + "\\aircraft-twin.cfg", background = folder + "\\panelgauges_background.bmp";
  CopyFileW(widen(aircraft).c_str(), widen(copied).c_str(), FALSE);
  CopyFileW(widen(join_path(folder_of(sample), "background.bmp")).c_str(), widen(background).c_str(), FALSE);
  struct configuration {
    const char* what;
    std::string file, window;
  };
  const configuration configurations[] = {{"sample panel", sample, ""}, {"aircraft-sized file", copied, "Window06"}};
  std::printf("\nfrom the file to the first picture of a window (ms, median of 15):\n");
  std::printf("%-22s %-10s %10s %12s %10s\n", "configuration", "window", "read", "to picture", "warnings");
  for (const configuration& c : configurations) {
    try {
      int warnings = 0;
      auto read = [&] { return read_layout(c.file, {gauges}, 1252).window(c.window); };
      double reading = time_us(150, [&](int) { read(); }) / 1000;
      double drawing = time_us(15, [&](int) {
                         warnings = 0;
                         panel p(read(), {}, panel::host_errors::end, [&](const layout_warning&) { ++warnings; });
                         p.run(1);
                         p.picture(1);
                       }) / 1000;
      std::printf("%-22s %-10s %10.3f %12.3f %10d\n", c.what, read().name.c_str(), reading, drawing, warnings);
    } catch (const std::exception& e) {
      std::printf("%-22s %s\n", c.what, e.what());
    }
  }
  DeleteFileW(widen(copied).c_str()), DeleteFileW(widen(background).c_str()), RemoveDirectoryW(widen(folder).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  const int ticks = argc > 2 ? std::atoi(argv[2]) : 2000;
  const std::string config = argc > 3 ? argv[3] : "panels/twin/panel.cfg";
  module_figures(dir, ticks);
  panel_figures(dir, config, ticks);
  upscale_figures();
  first_picture_figures(dir, config);
  frame_figures(dir, config, 300);
  return 0;
}
