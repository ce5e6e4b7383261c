// The timer contract every backend keeps, written once and instantiated per
// backend (headless: tests/core/FormsTest.cpp, X11: tests/x11/
// ScheduleAndLockTest.cpp; Windows and Wayland can do the same). A backend's
// Traits give:
//   static std::unique_ptr<P> Make();        its platform, P a Platform
//   static void Settle(P& platform, int ms); lets that much time pass, handling messages
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Platform.h"

namespace rupomo::testing {

template <class Traits>
class BackendContract : public ::testing::Test {
 protected:
  BackendContract() : platform_(Traits::Make()) {}
  void Settle(int milliseconds) { Traits::Settle(*platform_, milliseconds); }
  decltype(Traits::Make()) platform_;
};

TYPED_TEST_SUITE_P(BackendContract);

// Names an instantiation's cases as GoogleTest would by default. Naming the
// generator keeps the instantiation macro's variadic part non-empty, which
// clang's -Wpedantic asks for.
struct ContractNames {
  template <class Traits>
  static std::string GetName(int index) {
    return std::to_string(index);
  }
};

// Interval 0 stops a timer, a new interval starts it again, and a stopped
// timer keeps no message loop waiting.
TYPED_TEST_P(BackendContract, IntervalZeroStopsATimerUntilItGetsAnotherOne) {
  auto& platform = *this->platform_;
  int stoppedTicks = 0;
  int ticks = 0;
  std::unique_ptr<platform::Timer> stopped = platform.CreateTimer(0, [&] { ++stoppedTicks; });
  std::unique_ptr<platform::Timer> timer = platform.CreateTimer(10, [&] { ++ticks; });
  platform.RunMessageLoop([&] { return ticks >= 2; });
  timer->SetInterval(0);
  const int atStop = ticks;
  this->Settle(100);
  EXPECT_EQ(ticks, atStop);
  platform.RunMessageLoop([] { return false; });  // nothing can arrive: returns
  timer->SetInterval(10);
  platform.RunMessageLoop([&] { return ticks > atStop; });
  EXPECT_EQ(stoppedTicks, 0);
}

// A timer's owner may release it from its own tick; the loop then has
// nothing left that could wake it.
TYPED_TEST_P(BackendContract, ATimerMayBeReleasedFromItsOwnTick) {
  auto& platform = *this->platform_;
  int calls = 0;
  std::unique_ptr<platform::Timer> timer;
  timer = platform.CreateTimer(10, [&] {
    if (++calls == 3) timer.reset();
  });
  platform.RunMessageLoop([&] { return calls >= 3; });
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(timer, nullptr);
  platform.RunMessageLoop([] { return false; });
  this->Settle(100);
  EXPECT_EQ(calls, 3);
}

REGISTER_TYPED_TEST_SUITE_P(BackendContract, IntervalZeroStopsATimerUntilItGetsAnotherOne,
                            ATimerMayBeReleasedFromItsOwnTick);

}  // namespace rupomo::testing
