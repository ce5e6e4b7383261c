// When a periodic timer fires next. Implements the steady schedule of the
// Linux backends' timers; it does not read any clock itself.
#pragma once

#include <cstdint>

namespace rupomo::platform::linuxdesktop {

// Deadlines stay on the grid previous + k * interval, so slow ticks do not
// make the timer drift. Grid points that passed before the tick started are
// folded into that tick, as a system timer folds missed expirations into one
// pending message: a late tick is followed by the next grid point, never by
// a burst of catch-up ticks. All values in the same unit; interval > 0.
constexpr std::int64_t NextDeadline(std::int64_t previous, std::int64_t interval,
                                    std::int64_t tickStart) {
  std::int64_t next = previous + interval;
  if (next <= tickStart) next += ((tickStart - next) / interval + 1) * interval;
  return next;
}

}  // namespace rupomo::platform::linuxdesktop
