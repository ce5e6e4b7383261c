// What the watcher's end-to-end tests share: the watcher beside the program
// in a test's folder, the processes it started, and timing.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace rupomo::x11test {
class Process;
}

namespace rupomo::idletest {

// Copies rupomosaver-idle beside the program copied to folder, as it is
// installed: `rupomosaver --idle` finds it there.
void CopyWatcherBeside(const std::string& folder);

// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid);
// Each of them as "pid (comm) state", for a failure's message.
std::string DescribeChildren(pid_t pid);
bool Alive(pid_t pid);

// Milliseconds since a moment.
inline long MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// SIGTERM while the saver shows: the watcher ends within a second with
// status 0, and its saver with it.
void ExpectSigtermEndsWatcherAndSaver(x11test::Process& watcher);

// The wait the tests give the watcher: 1.8 s (the X server counts 2 s). A
// saver that comes sooner than kNotBeforeMs after the last input came early.
constexpr char kWaitMinutes[] = "0.03";
constexpr long kNotBeforeMs = 1700;

}  // namespace rupomo::idletest
