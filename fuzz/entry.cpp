// A fuzz program: libFuzzer's entry calls one target (TARGET, set by the build); a broken
// promise prints what was broken and aborts, so the fuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#include "promise.h"

void TARGET(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TARGET(data, size);
  return 0;
}

[[noreturn]] void broken_promise(const std::string& what) {
  std::fprintf(stderr, "broken promise: %s\n", what.c_str());
  std::abort();
}
