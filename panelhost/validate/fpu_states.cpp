// Module code under the floating-point states a panel system's thread may be in (fpu_states.h).
#include "validate/fpu_states.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util/errors.h"

namespace panelhost {

// What the call routine below reads and writes, at the offsets it names.
struct fpu_call {
  const void* function;  // +0
  UINT32 args[4];        // +4
  UINT32 count;          // +20
  UINT32 control;        // +24, the x87 control word to call under
  UINT32 mxcsr;          // +28
  UINT32 own_control;    // +32, the caller's, put back after
  UINT32 own_mxcsr;      // +36
  UINT32 eax;            // +40
  UINT32 mxcsr_after;    // +44
  UINT32 env[7];         // +48, the x87 environment the call left
  UINT32 returns_float;  // +76
  BYTE st0[10];          // +80
};
static_assert(offsetof(fpu_call, args) == 4 && offsetof(fpu_call, control) == 24 &&
              offsetof(fpu_call, own_control) == 32 && offsetof(fpu_call, eax) == 40 &&
              offsetof(fpu_call, env) == 48 && offsetof(fpu_call, returns_float) == 76 &&
              offsetof(fpu_call, st0) == 80);

extern "C" void panelhost_fpu_call(fpu_call*);

// In assembly, so that no instruction of the compiler's runs between setting the state and the
// call, or between the call and reading what it left: fnstenv and stmxcsr come first (no-wait
// forms, so an exception the call left pending does not fire here), then fnclex, and only then
// the result is taken off the stack. The frame pointer restores the stack whatever the callee
// removed.
asm(R"(
  .text
  .globl _panelhost_fpu_call
_panelhost_fpu_call:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 8(%ebp), %ebx
  fnstcw 32(%ebx)
  stmxcsr 36(%ebx)
  movl 20(%ebx), %ecx
1:
  testl %ecx, %ecx
  jz 2f
  pushl (%ebx,%ecx,4)
  decl %ecx
  jmp 1b
2:
  fninit
  fldcw 24(%ebx)
  ldmxcsr 28(%ebx)
  call *(%ebx)
  movl 8(%ebp), %ebx
  movl %eax, 40(%ebx)
  fnstenv 48(%ebx)
  stmxcsr 44(%ebx)
  fnclex
  cmpl $0, 76(%ebx)
  je 3f
  fstpt 80(%ebx)
3:
  fninit
  fldcw 32(%ebx)
  ldmxcsr 36(%ebx)
  leal -12(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

const std::vector<fpu_state>& fpu_states() {
  // Control word: bits 0-5 the exception masks (invalid 0x1, zero-divide 0x4, overflow 0x8),
  // bits 8-9 precision (0 24-bit, 2 53-bit, 3 64-bit), bits 10-11 rounding (0 nearest, 1 down,
  // 2 up, 3 toward zero). MXCSR: 0x8000 flush to zero, 0x40 denormals are zero, 0x6000 rounding.
  static const std::vector<fpu_state> states = {
      {"default", 0x027F, mxcsr_default},
      {"24-bit precision", 0x007F, mxcsr_default},
      {"64-bit precision", 0x037F, mxcsr_default},
      {"rounding down", 0x067F, mxcsr_default},
      {"rounding up", 0x0A7F, mxcsr_default},
      {"rounding toward zero", 0x0E7F, mxcsr_default},
      {"24-bit precision, rounding down", 0x047F, mxcsr_default},
      {"24-bit precision, rounding up", 0x087F, mxcsr_default},
      {"24-bit precision, rounding toward zero", 0x0C7F, mxcsr_default},
      {"invalid operation unmasked", 0x027E, mxcsr_default},
      {"zero-divide unmasked", 0x027B, mxcsr_default},
      {"overflow unmasked", 0x0277, mxcsr_default},
      {"invalid, zero-divide and overflow unmasked", 0x0272, mxcsr_default},
      {"24-bit precision, invalid operation unmasked", 0x007E, mxcsr_default},
      {"24-bit precision, zero-divide unmasked", 0x007B, mxcsr_default},
      {"24-bit precision, overflow unmasked", 0x0077, mxcsr_default},
      {"24-bit precision, invalid, zero-divide and overflow unmasked", 0x0072, mxcsr_default},
      {"MXCSR flush to zero, denormals are zero, rounding toward zero", 0x027F, 0xFFC0},
  };
  return states;
}

int fpu_outcome::stack_depth() const {
  int used = 0;
  for (int r = 0; r < 8; ++r) used += ((x87_tag >> (2 * r)) & 3) != 3;
  return used;
}

fpu_outcome call_in_state(const void* function, std::span<const UINT32> args, const fpu_state& state,
                          bool returns_float) {
  fpu_call c{};
  c.function = function;
  if (args.size() > std::size(c.args)) throw host_error("call_in_state: more than four argument words");
  std::memcpy(c.args, args.data(), args.size_bytes());
  c.count = UINT32(args.size());
  c.control = state.x87_control;
  c.mxcsr = state.mxcsr;
  c.returns_float = returns_float;
  panelhost_fpu_call(&c);
  fpu_outcome out{};
  std::memcpy(out.st0, c.st0, sizeof out.st0);
  out.eax = c.eax;
  out.x87_control = UINT16(c.env[0]);
  out.x87_status = UINT16(c.env[1]);
  out.x87_tag = UINT16(c.env[2]);
  out.mxcsr = c.mxcsr_after;
  return out;
}

std::string x87_exception_names(UINT16 flags) {
  static const char* const names[] = {"invalid operation", "denormal operand", "zero-divide",
                                      "overflow", "underflow", "precision"};
  std::string out;
  for (int i = 0; i < 6; ++i)
    if (flags & (1 << i)) out += (out.empty() ? "" : ", ") + std::string(names[i]);
  return out;
}

}  // namespace panelhost
