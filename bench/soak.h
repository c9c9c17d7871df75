// The soak: all six modules loaded into one process at once, each in turn installed, ticked and
// killed, over and over, with the process's memory and handles measured around it and every
// gauge's picture compared with its first. Used by bench/soak.cpp (figures) and by the test
// suite (a shorter run with bounds).
//
// Measuring under Wine: GetProcessMemoryInfo, GetGuiResources and GetProcessHandleCount report 0
// there, so each figure is also counted directly: committed private memory by walking the
// address space, heap bytes by walking every heap, GDI objects by asking the object type of
// every GDI handle slot, kernel handles from the system's list of handles (one call; where that
// list is not given, by asking every handle value for its flags: a call each, to the Wine server).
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

// This process's entries in the system's list of handles (NtQuerySystemInformation's
// SystemHandleInformation), or 0 where the list is not given.
inline DWORD listed_kernel_handles() {
  struct entry {  // SYSTEM_HANDLE_ENTRY
    ULONG owner;
    BYTE type, flags;
    USHORT value;
    PVOID object;
    ULONG access;
  };
  using query_t = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<query_t>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return 0;
  constexpr int system_handle_information = 16;
  constexpr LONG info_length_mismatch = LONG(0xC0000004);
  std::vector<BYTE> list(256 * 1024);
  ULONG got = 0;
  LONG status;
  while ((status = query(system_handle_information, list.data(), ULONG(list.size()), &got)) == info_length_mismatch)
    list.resize(std::max<size_t>(2 * list.size(), got));
  if (status < 0 || got < sizeof(ULONG)) return 0;
  ULONG count;
  std::memcpy(&count, list.data(), sizeof count);
  if (got < sizeof(ULONG) + size_t(count) * sizeof(entry)) return 0;
  const DWORD self = GetCurrentProcessId();
  DWORD mine = 0;
  for (ULONG i = 0; i < count; ++i) {
    entry e;
    std::memcpy(&e, list.data() + sizeof(ULONG) + i * sizeof(entry), sizeof e);
    mine += e.owner == self;
  }
  return mine;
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
  if (!GetProcessHandleCount(self, &f.kernel_handles) || !f.kernel_handles) f.kernel_handles = listed_kernel_handles();
  if (!f.kernel_handles)
    for (uintptr_t h = 4; h < 0x10000; h += 4) {
      DWORD flags;
      f.kernel_handles += GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags) != 0;
    }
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
