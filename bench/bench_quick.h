#pragma once

// The quick form of the benchmarks (OVD_BENCH_QUICK set, as scripts/test runs them):
// small data and short streams, only to show that every benchmark still runs. The
// figures worth reading come from a full run (see README).

#include <cstdlib>

namespace ovd::bench {

inline bool quick() {
    static const bool value = std::getenv("OVD_BENCH_QUICK") != nullptr;
    return value;
}

// The full size, or the quick one.
template <typename T> T sized(T full, T small) {
    return quick() ? small : full;
}

} // namespace ovd::bench
