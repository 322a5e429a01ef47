#pragma once

// What the simulator link knows about the simulator and the user aircraft. The SimClient
// thread writes these from the simulator's messages; the start-up thread, the main loop,
// the engine and the window read them. Every value is handed over whole: atomics, texts
// in SyncStrings, and the records in Guarded holders that give out copies.

#include "foundation/sync_string.h"
#include "foundation/value_types.h"
#include "records/user_ac_state.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>

namespace ovd {

// A value that one thread replaces while others read it: a reader always gets one whole
// value, never half of an old and half of a new one.
template <typename T> class Guarded {
  public:
    Guarded() = default;
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(const T& value) {
        std::lock_guard lock(mutex_);
        value_ = value;
    }

  private:
    mutable std::mutex mutex_;
    T value_{};
};

// An optional double that can be read and written from any thread (NaN is "none").
class AtomicOptionalDouble {
  public:
    std::optional<double> get() const {
        const double v = value_.load();
        return std::isnan(v) ? std::nullopt : std::optional<double>(v);
    }
    void set(std::optional<double> v) { value_.store(v.value_or(std::numeric_limits<double>::quiet_NaN())); }
    void reset() { set(std::nullopt); }

  private:
    std::atomic<double> value_{std::numeric_limits<double>::quiet_NaN()};
};

// The last reply to the user-state request.
extern Guarded<UserAcState> userAcReply;
// Object id of the user aircraft (from that reply); ids above it are AI objects.
// 2 until the first reply.
extern std::atomic<uint32_t> userObjectId;
// The user position of the previous reply, for the teleport test; 0, 0 at the start of
// a run.
extern Guarded<LatLon> lastUserPos;
// The stand nearest to the user aircraft.
extern SyncString userStandName;
// SIM ON GROUND of the last once-a-second sample.
extern std::atomic<bool> userOnGround;
// A once-a-second sample arrived while the user position was known.
extern std::atomic<bool> userSampleSeen;
// Set by every once-a-second sample; the main loop exchanges it with false.
extern std::atomic<bool> newSimSecond;
// The simulator's UTC time, seconds since 1970, kept while the professional edition of
// RealTraffic is connected.
extern std::atomic<int64_t> simUtcSeconds;
// The user aircraft's title, at most 48 characters.
extern SyncString userAcTitle;
// Half wingspan of the user aircraft, nautical miles; none until its model is known.
extern AtomicOptionalDouble userHalfSpan;
// AircraftCategory of the user aircraft.
extern std::atomic<int32_t> userCategory;
// The flight runs (the "Sim" system event).
extern std::atomic<bool> simRunning;
// The simulator sent its quit message; the SimClient thread takes it as the simulator
// gone.
extern std::atomic<bool> simQuitReceived;

// Days from 1970-01-01 to the given day of the year (1 = January 1st) of the year.
int64_t gf_daysSince1970(int64_t year, int64_t dayOfYear);

} // namespace ovd
