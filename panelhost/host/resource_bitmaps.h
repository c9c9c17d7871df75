// A gauge's bitmaps from its module's own resources, as the Windows loader mapped them.
#pragma once

#include <memory>

#include "gauge_format.h"
#include "pixels/loaded_image.h"

namespace panelhost {

// The bitmap resource `resource_id` of the module, loaded; host_error "bitmap 0x1000 ..." saying
// why it cannot be.
std::unique_ptr<loaded_image> load_bitmap(HMODULE module, ID resource_id);

}  // namespace panelhost
