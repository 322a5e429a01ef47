#pragma once

// What the application shell calls of a piece not in the tree yet: the spawn's set of
// aircraft set aside for want of a livery. Declared with the name and meaning its owner
// gives it and defined as the smallest stand-in in pending_stubs.cpp; when the owner
// lands, the declaration and the stand-in go and the owner's header is included instead.

namespace ovd {

// engine/spawn.h: the aircraft set aside for want of a livery are tried again.
void gf_clearNoLiveryCandidates();

} // namespace ovd
