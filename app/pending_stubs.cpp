// Stand-in for what the shell calls of a piece not in the tree yet (see pending_stubs.h).

#include "app/pending_stubs.h"

namespace ovd {

// Replaced when the spawn keeps the aircraft it set aside for want of a livery.
void gf_clearNoLiveryCandidates() {}

} // namespace ovd
