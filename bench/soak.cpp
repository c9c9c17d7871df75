// Soak figures: the six modules in one process, 10,000 lives (install, ticks, kill) in turn, the
// process's memory and handles before and after, and whether every picture is still the first.
// Run: cmake/wine-run build/bench/soak.exe build/gauges [lives]
#include <cstdio>
#include <cstdlib>

#include "soak.h"

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  const int lives = argc > 2 ? std::atoi(argv[2]) : 10000;
  try {
    soak::panel panel(dir);
    panel.cycles(60);  // warm up: fonts, heaps and caches at their working size
    soak::figures before = soak::measure();
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    panel.cycles(lives, 61);
    QueryPerformanceCounter(&t1);
    soak::figures after = soak::measure();
    std::vector<std::string> changed = panel.changed_pictures();

    double seconds = double(t1.QuadPart - t0.QuadPart) / double(f.QuadPart);
    std::printf("%d install/kill cycles over 6 modules (%d ticks each), %.1f s, %.0f us per cycle\n",
                lives, soak::panel::ticks, seconds, seconds * 1e6 / lives);
    std::printf("%-16s %12s %12s %12s\n", "figure", "before", "after", "growth");
    auto row = [](const char* name, long long a, long long b) {
      std::printf("%-16s %12lld %12lld %12lld\n", name, a, b, b - a);
    };
    row("private bytes", (long long)before.private_bytes, (long long)after.private_bytes);
    row("heap bytes", (long long)before.heap_bytes, (long long)after.heap_bytes);
    row("GDI objects", before.gdi_objects, after.gdi_objects);
    row("USER objects", before.user_objects, after.user_objects);
    row("kernel handles", before.kernel_handles, after.kernel_handles);
    std::printf("pictures after the soak: %s\n", changed.empty() ? "all six identical to their first" : "CHANGED:");
    for (const std::string& name : changed) std::printf("  %s\n", name.c_str());
    return changed.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soak: %s\n", e.what());
    return 1;
  }
}
