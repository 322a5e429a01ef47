// Stand-ins for stand code not built yet, each declared in its owner's header. When an
// owner lands, its definitions here go and no #include changes.

#include "stands/stand_search.h"

namespace ovd {

// Replaced by the run-time stand learning.
void lf_addRealStandOption(int32_t, const LiveAc&, int32_t) {}

} // namespace ovd
