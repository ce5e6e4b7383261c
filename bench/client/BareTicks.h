// What both bare clients share: a stop flag that SIGTERM and SIGINT set, and
// ticks on absolute deadlines a fixed interval apart.
#pragma once

#include <cerrno>
#include <csignal>
#include <ctime>

namespace bare {

inline volatile std::sig_atomic_t stop = 0;

inline void StopOnSignals() {
  std::signal(SIGTERM, [](int) { stop = 1; });
  std::signal(SIGINT, [](int) { stop = 1; });
}

inline timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// Sleeps until `interval` milliseconds after the last deadline, which moves
// on: a late tick does not shift the ones after it.
inline void SleepUntilNextTick(timespec& deadline, long interval) {
  deadline.tv_nsec += interval * 1000000L;
  while (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR && stop == 0) {
  }
}

}  // namespace bare
