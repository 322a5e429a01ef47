#pragma once

// Park airport handling: the user's reserved stand at the park airport.

#include <string>

namespace ovd {

// Name of the user's reserved stand at the park airport; empty when none. Engine thread.
extern std::string reservedStandName;

} // namespace ovd
