// The soak: all six modules loaded into one process at once, each in turn installed, ticked and
// killed, over and over, with the process's memory and handles measured around it and every
// gauge's picture compared with its first. Used by bench/soak.cpp (figures) and by the test
// suite (a shorter run with bounds).
//
// Measuring under Wine: GetProcessMemoryInfo, GetGuiResources and GetProcessHandleCount report 0
// there, so each figure is also counted directly: committed private memory by walking the
// address space, heap bytes by walking every heap, GDI objects by asking the object type of
// every GDI handle slot, kernel handles by asking the handle values in use for their flags (a
// call each, to the Wine server).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/gauge.h"

namespace soak {

struct figures {
  size_t private_bytes = 0;  // committed private pages
  size_t heap_bytes = 0;     // busy blocks of every heap
  DWORD gdi_objects = 0, user_objects = 0, kernel_handles = 0;
};

// This process's kernel handles, found by asking handle values for their flags in turn, from
// the lowest: the Wine server gives out the lowest free value, so the values in use lie low, and
// the count stops after a long run of free ones. (The system's list of every process's handles,
// one call, would do it in fewer requests, but Wine's server can fault building that list while
// another process ends: the whole server, and with it every program on it.)
inline DWORD probed_kernel_handles() {
  constexpr DWORD free_run_to_stop = 1024;
  DWORD count = 0, free_run = 0;
  for (uintptr_t h = 4; free_run < free_run_to_stop && h < 0x1000000; h += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags))
      ++count, free_run = 0;
    else
      ++free_run;
  }
  return count;
}

inline figures measure() {
  figures f;
  HANDLE self = GetCurrentProcess();
  PROCESS_MEMORY_COUNTERS_EX counters{};
  if (GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
    f.private_bytes = counters.PrivateUsage;
  if (!f.private_bytes) {
    MEMORY_BASIC_INFORMATION m;
    for (uintptr_t at = 0; VirtualQuery(reinterpret_cast<const void*>(at), &m, sizeof m) == sizeof m;) {
      if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) f.private_bytes += m.RegionSize;
      uintptr_t next = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
      if (next <= at) break;  // the top of the address space
      at = next;
    }
  }
  HANDLE heaps[64];
  DWORD count = GetProcessHeaps(64, heaps);
  for (DWORD i = 0; i < count && i < 64; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY e{};
    while (HeapWalk(heaps[i], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) f.heap_bytes += e.cbData;
    HeapUnlock(heaps[i]);
  }
  f.gdi_objects = GetGuiResources(self, GR_GDIOBJECTS);
  f.user_objects = GetGuiResources(self, GR_USEROBJECTS);
  if (!f.gdi_objects)  // Wine finds an object by its slot alone when the handle's upper half is 0
    for (uintptr_t slot = 1; slot < 0x10000; ++slot)
      f.gdi_objects += GetObjectType(reinterpret_cast<HGDIOBJ>(slot)) != 0;
  if (!GetProcessHandleCount(self, &f.kernel_handles) || !f.kernel_handles) f.kernel_handles = probed_kernel_handles();
  return f;
}

// The six gauges loaded at once, with their variables set so that every element shows something.
struct panel {
  std::vector<std::unique_ptr<panelhost::gauge>> gauges;
  std::vector<panelhost::canvas> first;  // each gauge's picture from its first life
  static constexpr int ticks = 3;        // per life: update, generate, draw

  explicit panel(const std::string& dir) {
    for (const char* name : {"boostdial", "levrack", "hdgread", "tachread", "lampbtn", "litesw"})
      gauges.push_back(panelhost::gauge::load(dir + "/" + name + ".gau"));
    set_variables(0);
    for (auto& g : gauges) first.push_back(life(*g));
  }

  // Values that differ with `k`; k = 0 is the set the pictures are compared at.
  void set_variables(int k) {
    for (auto& g : gauges) {
      panelhost::variables& v = g->vars();
      v.set(187, 20000 + 1000 * (k % 20));
      for (UINT32 lever : {128u, 163u, 129u, 164u, 130u, 165u}) v.set(lever, (k * 997 + lever * 31) % 16385);
      v.set(81, (k * 37 + 90) % 360);
      v.set(429, (k * 113 + 2400) % 3000);
      v.set(104, k % 2), v.set(10, (k + 1) % 2);
    }
  }

  // One life: installed (with query and initialize), ticked, killed. The picture of its last tick.
  panelhost::canvas life(panelhost::gauge& g) {
    g.run(ticks);
    panelhost::canvas picture = g.frame();
    g.kill();
    return picture;
  }

  // `n` lives in turn over the six gauges, with the variables changing between them.
  void cycles(int n, int start = 1) {
    for (int i = 0; i < n; ++i) {
      set_variables(start + i);
      life(*gauges[size_t(i) % gauges.size()]);
    }
  }

  // The gauges whose picture at the first variables differs from their first one.
  std::vector<std::string> changed_pictures() {
    set_variables(0);
    std::vector<std::string> changed;
    for (size_t i = 0; i < gauges.size(); ++i) {
      panelhost::canvas now = life(*gauges[i]);
      if (now.width() != first[i].width() || now.height() != first[i].height() || now.pixels() != first[i].pixels())
        changed.push_back(gauges[i]->name());
    }
    return changed;
  }
};

}  // namespace soak
