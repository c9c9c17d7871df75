// A service table that records every call a module makes, for checking the frame's calls, their
// order and their arguments without drawing anything. Install hands the background an image
// record of the recorder's own, so the module's install routine can read its size.
#pragma once

#include <cstdint>
#include <vector>

#include "gauge_format.h"
#include "host/service_slots.h"

namespace panelhost {

struct recorded_call {
  service position;  // the operation called
  std::vector<uintptr_t> args;
};

class recorder {
 public:
  explicit recorder(PIXPOINT image_size = {100, 100});
  ~recorder();
  PANELS* table();  // the recording table; only one recorder is in force at a time
  IMAGE image;      // what element_list_install attaches to the background
  std::vector<recorded_call> calls;
  std::vector<UINT32> trapped;  // positions called that the panel system does not provide
};

}  // namespace panelhost
