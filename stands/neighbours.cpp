#include "stands/neighbours.h"

namespace ovd {

std::atomic<bool> handmadeAirport{false};

} // namespace ovd
