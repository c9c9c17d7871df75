// The x87 state the modules compute in. The panel system calls the callbacks and mouse functions
// with whatever x87 state its thread holds: a graphics runtime may have set 24-bit precision, a
// language runtime unmasked exceptions, something else another rounding mode. Module code that
// computes with floating-point values does so inside a default_fpu: from its construction to
// leave(), the x87 runs in its default state (53-bit precision, round to nearest, every
// exception masked), so results are those of FLOAT64 arithmetic and nothing traps; leave() puts
// the caller's whole x87 environment back (control word, exception flags, stack), so no flag
// raised here stays behind. The x87 code never touches SSE, so MXCSR stays as it was.
//
// Values enter and leave through the class, so that the compiler cannot move a load before the
// switch (a signalling NaN traps when loaded under unmasked exceptions) or work after leave().
#pragma once
#include "gauge_format.h"

class default_fpu {
 public:
  // fnstenv saves the caller's environment and masks every exception, so nothing the caller
  // left pending fires here; then our own control word.
  default_fpu() { asm volatile("fnstenv %0\n\tfldcw %1" : "=m"(caller_) : "m"(control_word) : "memory"); }

  // A FLOAT64 from memory onto the x87, only now.
  FLOAT64 load(const FLOAT64& from) {
    FLOAT64 value;
    asm volatile("fldl %1" : "=t"(value) : "m"(from) : "memory");
    return value;
  }

  // The caller's environment back, and `result` as a FLOAT64 callback returns it, on the x87
  // stack. It is loaded in its 80-bit form, the one load that raises no exception (a double's
  // load flags a subnormal, and traps on a signalling NaN).
  FLOAT64 leave(FLOAT64 result) {
    long double held = result;
    FLOAT64 returned;
    asm volatile("fldenv %1\n\tfldt %2" : "=t"(returned) : "m"(caller_), "m"(held) : "memory");
    return returned;
  }

  // The caller's environment back, once `result` (worked out in our state) is settled.
  SINT32 leave(SINT32 result) {
    asm volatile("fldenv %1" : "+r"(result) : "m"(caller_) : "memory");
    return result;
  }

 private:
  static constexpr UINT16 control_word = 0x027F;  // 53-bit precision, round to nearest, all masked
  struct {
    UINT32 words[7];  // control, status and tag words, last instruction and operand
  } caller_;
};
