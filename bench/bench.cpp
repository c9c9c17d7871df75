// Figures for each module: its file size against the bytes of its bitmaps (the floor no module
// can go below), and panelhost's time per tick (update, generate and draw).
#include <windows.h>

#include <cstdio>
#include <string>

#include "host/gauge.h"
#include "inspect/pe_file.h"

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
  return 0;
}
