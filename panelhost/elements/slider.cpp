// slider element: not drawn by this host yet.
#include "host.h"

namespace panelhost {

extern const element_kind slider_kind = {ELEMENT_TYPE_SLIDER, "slider", 0, nullptr};

}  // namespace panelhost
