// Figures for each module: its file size against the bytes of its bitmaps (the floor no module
// can go below), and panelhost's time per tick (update, generate and draw).
#include <windows.h>

#include <cstdio>
#include <string>

#include "host/gauge.h"
#include "inspect/pe_file.h"
#include "preview/preview_model.h"
#include "view/live_panel.h"

namespace {

double now_ms() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000 / double(f.QuadPart);
}

// One full frame of panelhost view: the model's step and the update of every gauge, the whole
// composition (forced, as if every gauge had changed), and the copy into a window.
void frame_figures(const std::string& gauges, const std::string& config, int frames) {
  using namespace panelhost;
  try {
    live_panel live({config, {gauges}, ""});
    preview_model model = read_preview_model(join_path(folder_of(config), "preview-model.ini"));
    model.set_start(live.current().vars());
    WNDCLASSA c{};
    c.lpfnWndProc = DefWindowProcA;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "bench_frame";
    RegisterClassA(&c);
    HWND window = CreateWindowA("bench_frame", "bench", WS_POPUP, 0, 0, 800, 700, nullptr, nullptr, c.hInstance, nullptr);
    HDC dc = GetDC(window);
    std::printf("\nfull frame of %s (model, update of %zu gauges, composition, copy to a window):\n", config.c_str(),
                live.current().gauges().size());
    std::printf("%-6s %10s %10s %10s %10s\n", "scale", "ms/frame", "update", "compose", "copy");
    for (int scale : {1, 2}) {
      double update = 0, compose = 0, copy = 0;
      for (int i = -10; i < frames; ++i) {  // the first ten warm up
        double t0 = now_ms();
        model.step(live.current().vars(), 1 / updates_per_second);
        live.tick();
        double t1 = now_ms();
        live.compose(scale, true);
        double t2 = now_ms();
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), live.width(), -live.height(), 1, 32, BI_RGB};
        SetDIBitsToDevice(dc, 0, 0, live.width(), live.height(), 0, 0, 0, live.height(), live.bgra().data(), &bi,
                          DIB_RGB_COLORS);
        GdiFlush();
        double t3 = now_ms();
        if (i >= 0) update += t1 - t0, compose += t2 - t1, copy += t3 - t2;
      }
      std::printf("%-6d %10.3f %10.3f %10.3f %10.3f\n", scale, (update + compose + copy) / frames, update / frames,
                  compose / frames, copy / frames);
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
  const char* names[] = {"boostdial", "levrack", "hdgread", "tachread", "lampbtn", "litesw"};
  std::printf("%-10s %8s %8s %8s %12s\n", "module", "file", "bitmaps", "other", "us/tick");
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
      g->vars().set(187, 30000), g->vars().set(81, 270), g->vars().set(429, 2400), g->vars().set(104, 1);
      g->vars().set(10, 1), g->vars().set(128, 8192);
      g->run(10);  // warm up: bitmaps loaded, fonts made
      LARGE_INTEGER f, t0, t1;
      QueryPerformanceFrequency(&f);
      QueryPerformanceCounter(&t0);
      g->run(ticks);
      QueryPerformanceCounter(&t1);
      double us = double(t1.QuadPart - t0.QuadPart) * 1e6 / double(f.QuadPart) / ticks;
      std::printf("%-10s %8lu %8zu %8ld %12.1f\n", name, size, bitmaps, long(size) - long(bitmaps), us);
    } catch (const std::exception& e) {
      std::printf("%-10s %s\n", name, e.what());
    }
  }
  frame_figures(dir, argc > 3 ? argv[3] : "panels/twin/panel.cfg", 300);
  return 0;
}
