// Ctrl+C. The console's handler (main.cpp) notes it; the loops that run ticks, frames, checks or
// a window look between their steps and end with `interruption`, having written what they had;
// the program then says "interrupted" and ends with exit_interrupted (util/exit_status.h).
#pragma once

#include <atomic>
#include <exception>

namespace panelhost {

struct interruption : std::exception {
  const char* what() const noexcept override { return "interrupted"; }
};

inline std::atomic<bool> interrupt_noted{false};
inline bool interrupted() { return interrupt_noted.load(std::memory_order_relaxed); }
inline void end_if_interrupted() {
  if (interrupted()) throw interruption();
}

}  // namespace panelhost
