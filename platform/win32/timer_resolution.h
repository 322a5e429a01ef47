#pragma once

// The multimedia timer resolution calls. There is no system timer to tune here (the
// sleeps of this machine are already fine-grained), so the calls only keep count, and
// a test can see whether every raise was undone.

#ifdef _WIN32

// The real interface of the system.
#include "platform/win32/win_types.h"

#include <mmsystem.h>

#else

#include "platform/win32/win_types.h"

#include <cstdint>

inline constexpr UINT TIMERR_NOERROR = 0;
inline constexpr UINT TIMERR_NOCANDO = 97;

// Asks for a timer resolution of uPeriod milliseconds (1 or more); TIMERR_NOCANDO for 0.
UINT timeBeginPeriod(UINT uPeriod);
// Undoes one timeBeginPeriod with the same period; TIMERR_NOCANDO when none is open.
UINT timeEndPeriod(UINT uPeriod);

namespace ovd::win32 {

// timeBeginPeriod calls not yet undone, all periods together.
int64_t timerPeriodsRaised();

} // namespace ovd::win32

#endif // _WIN32
