// The version resource reader, on a resource's bytes alone.
#include "promise.h"

void fuzz_version_resource(const std::uint8_t* data, std::size_t size) {
  try {
    check_version_resource(pe_version_info::parse({data, data + size}), size);
  } catch (const pe_error& e) {
    check_refusal(e.what());
  }
}
