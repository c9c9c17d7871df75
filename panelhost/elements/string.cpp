// string element: not drawn by this host yet.
#include "host.h"

namespace panelhost {

extern const element_kind string_kind = {ELEMENT_TYPE_STRING, "string", 0, nullptr};

}  // namespace panelhost
