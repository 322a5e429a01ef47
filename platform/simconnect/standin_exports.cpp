#include "platform/simconnect/standin_exports.h"

#include "platform/simconnect/simconnect.h"

namespace ovd::standin {

const Controls& controls() {
    static const Controls table = [] {
        Controls t;
#define OVD_CONTROL_SET(name) t.name = &name;
        OVD_STANDIN_CONTROLS(OVD_CONTROL_SET)
#undef OVD_CONTROL_SET
        return t;
    }();
    return table;
}

} // namespace ovd::standin

#ifdef OVD_SIMCONNECT_DLL
OVD_SIMCONNECT_API const ovd::standin::Controls* OvdStandin_Controls() {
    return &ovd::standin::controls();
}
#endif
