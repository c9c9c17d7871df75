// icon element: not drawn by this host yet.
#include "host.h"

namespace panelhost {

extern const element_kind icon_kind = {ELEMENT_TYPE_ICON, "icon", 0, nullptr};

}  // namespace panelhost
