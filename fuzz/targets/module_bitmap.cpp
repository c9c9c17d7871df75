// A bitmap resource (a DIB: header, palette, rows, no file header) through the one decoder of a
// module's bitmaps, which inspect, validate and the host's drawing use.
#include "promise.h"

void fuzz_module_bitmap(const std::uint8_t* data, std::size_t size) {
  pe_bitmap bm;
  try {
    bm = pe_bitmap::parse({data, data + size});
  } catch (const pe_error& e) {
    check_refusal(e.what());
    return;
  }
  check_bitmap_resource(bm, size);
}
