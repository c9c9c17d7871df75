// Figures: each module's file size against the bytes of its bitmaps (the floor no module can go
// below) and panelhost's time per tick (update, generate and draw) with every variable changing
// at each tick and with none changing; the same for the whole sample panel; and the preview's
// costs per frame: composing the panel's picture and encoding it.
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
#include "view/live_panel.h"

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

// One full frame of panelhost view: the model's step and the update of every gauge, the
// composition and the copy into a window, as the window does them, only where gauges' frames
// changed: with the model running (the engine speeding up from a standstill, the levers still:
// the dial, the engine speed and the heading move) and with every variable changing at every
// frame (every gauge moves); and whole (every gauge scaled, composed and copied again, as after
// a zoom or a reload). Each row starts from the same state, and is the best of three runs (the
// machine is shared: a run that other programs slowed down says less).
void frame_figures(const std::string& gauges, const std::string& config, int frames) {
  using namespace panelhost;
  try {
    live_panel live({config, {gauges}, ""});
    preview_model model = read_preview_model(join_path(folder_of(config), "preview-model.ini"));
    model.set_start(live.current().vars());
    live.current().vars().set(128, 14199);  // the left throttle up: the engine speeds up for seconds
    WNDCLASSA c{};
    c.lpfnWndProc = DefWindowProcA;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "bench_frame";
    RegisterClassA(&c);
    HWND window = CreateWindowA("bench_frame", "bench", WS_POPUP, 0, 0, 800, 700, nullptr, nullptr, c.hInstance, nullptr);
    HDC dc = GetDC(window);
    std::printf("\nfull frame of %s (model, update of %zu gauges, composition, copy to a window), ms:\n", config.c_str(),
                live.current().gauges().size());
    std::printf("%-6s %-8s %10s %10s %10s %10s %10s\n", "scale", "frame", "ms/frame", "update", "compose", "copy",
                "pixels");
    enum kind { model_running, all_changing, whole };
    struct figures {
      double frame = 0, update = 0, compose = 0, copy = 0, pixels = 0;  // a frame's, on average
    };
    auto run = [&](int scale, kind k) {
      variables& vars = live.current().vars();
      model.set_start(vars);
      vars.set(128, 14199), vars.set(187, 0), vars.set(429, 0);  // the left throttle up, the engine at rest
      live.tick(), live.compose(scale, true);
      figures f;
      for (int i = -10; i < frames; ++i) {  // the first ten warm up
        double t0 = now_ms();
        if (k == all_changing) set_changing(vars, i);
        else model.step(vars, 1 / updates_per_second);
        live.tick();
        double t1 = now_ms();
        std::vector<pixel_box> changed = live.compose(scale, k == whole);
        double t2 = now_ms();
        double n = 0;
        for (const pixel_box& b : changed) {
          live.paint(dc, RECT{b.x0, b.y0, b.x1, b.y1});
          n += double(b.x1 - b.x0) * (b.y1 - b.y0);
        }
        GdiFlush();
        double t3 = now_ms();
        if (i >= 0) f.update += t1 - t0, f.compose += t2 - t1, f.copy += t3 - t2, f.pixels += n;
      }
      for (double* v : {&f.update, &f.compose, &f.copy, &f.pixels}) *v /= frames;
      f.frame = f.update + f.compose + f.copy;
      return f;
    };
    const char* names[] = {"model", "all", "whole"};
    for (int scale : {1, 2})
      for (kind k : {model_running, all_changing, whole}) {
        figures best = run(scale, k);
        for (int again = 0; again < 2; ++again)
          if (figures f = run(scale, k); f.frame < best.frame) best = f;
        std::printf("%-6d %-8s %10.3f %10.3f %10.3f %10.3f %10.0f\n", scale, names[k], best.frame, best.update,
                    best.compose, best.copy, best.pixels);
      }
    ReleaseDC(window, dc);
    DestroyWindow(window);
  } catch (const std::exception& e) {
    std::printf("full frame: %s\n", e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  const int ticks = argc > 2 ? std::atoi(argv[2]) : 2000;
  std::string config = argc > 3 ? argv[3] : "panels/twin/panel.cfg";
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
  frame_figures(dir, argc > 3 ? argv[3] : "panels/twin/panel.cfg", 300);
  return 0;
}
