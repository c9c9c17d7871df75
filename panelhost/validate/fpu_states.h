// Module code under the floating-point states a panel system's thread may be in. A host calls
// the callbacks and mouse functions with whatever x87 and SSE state its graphics layer or runtime
// set; a module must give the same results in each and leave the state as it found it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "gauge_format.h"

namespace panelhost {

// An x87 control word and an MXCSR that a caller may hold.
struct fpu_state {
  const char* name;
  UINT16 x87_control;
  UINT32 mxcsr;
};

constexpr UINT16 x87_default_control = 0x027F;  // 53-bit precision, round to nearest, all masked
constexpr UINT32 mxcsr_default = 0x1F80;         // round to nearest, all masked

// The default state first, then 24- and 64-bit precision, the other rounding modes alone and
// with 24 bits, invalid-operation, zero-divide and overflow exceptions unmasked (each, and all
// three) alone and with 24 bits, and an MXCSR with flush-to-zero, denormals-are-zero and
// rounding toward zero.
const std::vector<fpu_state>& fpu_states();

// What a call left behind.
struct fpu_outcome {
  BYTE st0[10];       // a FLOAT64 result as the x87 holds it, 80 bits (for a call that returns one)
  UINT32 eax;         // an integer result
  UINT16 x87_control;
  UINT16 x87_status;  // exception flags in the low six bits; the call starts with none
  UINT16 x87_tag;     // two bits a register, 3 for empty
  UINT32 mxcsr;
  int stack_depth() const;  // x87 registers in use when the call returned
};

// Calls the __stdcall function `function` with the 32-bit words `args` (the first nearest the
// return address) under `state`: an empty x87 stack, no exception flag set, the state's control
// word and MXCSR. Captures what the call left before anything else runs, then puts the caller's
// own state back. A FLOAT64 result is taken off the x87 stack when `returns_float`. Module code
// that faults is for the caller's guard (gauge::call) to stop.
fpu_outcome call_in_state(const void* function, std::span<const UINT32> args, const fpu_state& state,
                          bool returns_float);

// The names of the x87 exception flags in `flags` ("invalid operation, overflow").
std::string x87_exception_names(UINT16 flags);

}  // namespace panelhost
