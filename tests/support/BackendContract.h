// The contract every backend keeps, written once and instantiated per
// backend (headless: tests/core/FormsTest.cpp, X11: tests/x11/BackendTest.cpp,
// Wayland: tests/wayland/ContractTest.cpp, Windows: tests/win32/unit/
// Win32BackendTests.cpp): timers, errors raised by handlers, and controls
// that outlive their dialog, instance mutexes and the pointer's display
// count. A backend's Traits give:
//   struct Environment;                      what its platform needs (a display, a folder of
//                                            its own for instance locks), made first;
//                                            bool Ready() const
//   static std::unique_ptr<P> Make();        its platform, P a Platform
//   static void Settle(P& platform, int ms); lets that much time pass, handling messages
//   static void PostKey(P& platform, Window& window, std::uint16_t key);
//                                            sends the window a key (Escape or Space) through the
//                                            system, to arrive in the message loop
// and may give:
//   static void Sync(P& platform);           waits until the display system has answered all the
//                                            program asked and handles what came: a check that
//                                            nothing happened then needs no time to pass (without
//                                            it, Settle(50))
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "RecordedEvents.h"
#include "platform/Platform.h"

namespace rupomo::testing {

// The keys the contract sends, as the system's virtual keys.
constexpr std::uint16_t kEscape = 0x1B;
constexpr std::uint16_t kSpace = 0x20;

// For a backend that needs nothing around it.
struct NoEnvironment {
  bool Ready() const { return true; }
};

// Settle for a backend whose time is the clock's: handles messages for that
// long.
inline void ProcessMessagesFor(platform::Platform& platform, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    platform.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

template <class Traits, class = void>
struct HasSync : std::false_type {};
template <class Traits>
struct HasSync<Traits, std::void_t<decltype(&Traits::Sync)>> : std::true_type {};

template <class Traits>
class BackendContract : public ::testing::Test {
 protected:
  // Everything the program asked of the display has had its answer.
  void SettleDisplay() {
    if constexpr (HasSync<Traits>::value)
      Traits::Sync(*platform_);
    else
      Settle(50);
  }
  void SetUp() override {
    ASSERT_TRUE(environment_.Ready());
    platform_ = Traits::Make();
    ASSERT_NE(platform_, nullptr);
  }
  void Settle(int milliseconds) { Traits::Settle(*platform_, milliseconds); }
  void PostKey(platform::Window& window, std::uint16_t key) { Traits::PostKey(*platform_, window, key); }

  typename Traits::Environment environment_;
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

// An error raised by a tick leaves the message loop, for the caller to show;
// the timer goes on, and interval 0 still stops it.
TYPED_TEST_P(BackendContract, ATicksErrorLeavesTheLoopAndTheTimerGoesOn) {
  auto& platform = *this->platform_;
  int calls = 0;
  std::unique_ptr<platform::Timer> timer = platform.CreateTimer(10, [&] {
    if (++calls == 1) throw std::runtime_error("from a tick");
  });
  EXPECT_THROW(platform.RunMessageLoop([] { return false; }), std::runtime_error);
  platform.RunMessageLoop([&] { return calls >= 3; });
  EXPECT_GE(calls, 3);
  timer->SetInterval(0);
  const int stopped = calls;
  this->Settle(100);
  EXPECT_EQ(calls, stopped);
}

// An error raised by a window's handler leaves the message loop with its
// own text, not the program; the loop then runs on and delivers the next.
TYPED_TEST_P(BackendContract, AnInputHandlersErrorLeavesTheLoopWhichRunsOn) {
  auto& platform = *this->platform_;
  RecordedEvents events;
  platform::WindowSpec spec;
  spec.Caption = "RupomoSaver";
  spec.Kind = platform::WindowKind::Saver;
  spec.HideCursor = true;
  spec.Bounds = {0, 0, 320, 240};
  std::unique_ptr<platform::Window> window = platform.CreateWindow(spec, events);
  events.OnKey = [] { throw std::runtime_error("from a key handler"); };
  ASSERT_NO_FATAL_FAILURE(this->PostKey(*window, kEscape));
  std::string said;
  try {
    platform.RunMessageLoop([] { return false; });
  } catch (const std::runtime_error& error) {
    said = error.what();
  }
  EXPECT_EQ(said, "from a key handler");
  bool done = false;
  events.OnKey = [&] { done = true; };
  ASSERT_NO_FATAL_FAILURE(this->PostKey(*window, kSpace));
  platform.RunMessageLoop([&] { return done; });
  // One each (Wayland's test keyboard, wtype, names every key its own way).
  EXPECT_EQ(events.Keys.size(), 2u);
}

// A dialog with a group box holding an edit box and a scroll bar, and a
// button, as the settings dialog has them; all report to controlEvents.
struct ContractDialog {
  ContractDialog(platform::Platform& platform, RecordedControl& controlEvents) {
    platform::WindowSpec spec;
    spec.Kind = platform::WindowKind::Dialog;
    spec.Caption = "dialog";
    spec.Bounds = {0, 0, 300, 200};
    window = platform.CreateWindow(spec, events);
    const platform::ControlPeer* group = nullptr;
    for (platform::ControlKind kind : {platform::ControlKind::GroupBox, platform::ControlKind::Edit,
                                       platform::ControlKind::HScrollBar, platform::ControlKind::Button}) {
      platform::ControlSpec control;
      control.Kind = kind;
      control.Parent = kind == platform::ControlKind::Edit || kind == platform::ControlKind::HScrollBar ? group : nullptr;
      control.Width = 100;
      control.Height = 24;
      control.Min = 1;
      control.Max = 100;
      control.Position = 30;
      control.Text = "30";
      peers.push_back(window->CreateControl(control, controlEvents));
      if (kind == platform::ControlKind::GroupBox) group = peers.back().get();
    }
    window->Show();
    platform.ProcessMessages();
  }
  platform::ControlPeer& Edit() { return *peers[1]; }
  platform::ControlPeer& ScrollBar() { return *peers[2]; }

  RecordedEvents events;
  std::unique_ptr<platform::Window> window;
  std::vector<std::unique_ptr<platform::ControlPeer>> peers;
};

// What the program sets in a control is not reported back to it as the
// user's change.
TYPED_TEST_P(BackendContract, ControlsReportNothingTheProgramSets) {
  auto& platform = *this->platform_;
  RecordedControl controlEvents;
  ContractDialog dialog(platform, controlEvents);
  dialog.Edit().SetText("平均");
  dialog.ScrollBar().SetPosition(50);
  dialog.peers[3]->SetText("OK");
  this->SettleDisplay();
  EXPECT_TRUE(controlEvents.Texts.empty());
  EXPECT_TRUE(controlEvents.Positions.empty());
  EXPECT_EQ(controlEvents.Clicks, 0);
}

// A dialog's controls may outlive it: what is said to them afterwards goes
// nowhere, harmlessly (a toolkit must not see widgets it has freed).
TYPED_TEST_P(BackendContract, ControlsMayOutliveTheirDialog) {
  auto& platform = *this->platform_;
  RecordedControl controlEvents;
  ContractDialog dialog(platform, controlEvents);
  const platform::WndHandle handle = dialog.window->Handle();
  dialog.window.reset();
  platform.ProcessMessages();
  EXPECT_FALSE(platform.IsWindowVisible(handle));
  dialog.Edit().SetText("1");
  dialog.ScrollBar().SetPosition(3);
  dialog.peers.clear();
  EXPECT_TRUE(controlEvents.Texts.empty());
  EXPECT_TRUE(controlEvents.Positions.empty());
}

// A named instance mutex is new to its first creator and found by every
// later one, this process included; another name is another mutex. The
// pointer's display count goes down with each hide and up with each show.
TYPED_TEST_P(BackendContract, InstanceMutexesAndThePointersDisplayCount) {
  auto& platform = *this->platform_;
  // New to this run, whatever other runs hold.
  const std::string name =
      "RUPOMO_CONTRACT_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  EXPECT_FALSE(platform.CreateInstanceMutex(name));
  EXPECT_TRUE(platform.CreateInstanceMutex(name));
  EXPECT_FALSE(platform.CreateInstanceMutex(name + "_OTHER"));

  const int hidden = platform.ShowCursor(false);
  EXPECT_EQ(platform.ShowCursor(false), hidden - 1);
  EXPECT_EQ(platform.ShowCursor(true), hidden);
  EXPECT_EQ(platform.ShowCursor(true), hidden + 1);
}

REGISTER_TYPED_TEST_SUITE_P(BackendContract, IntervalZeroStopsATimerUntilItGetsAnotherOne,
                            ATimerMayBeReleasedFromItsOwnTick, ATicksErrorLeavesTheLoopAndTheTimerGoesOn,
                            AnInputHandlersErrorLeavesTheLoopWhichRunsOn, ControlsReportNothingTheProgramSets,
                            ControlsMayOutliveTheirDialog, InstanceMutexesAndThePointersDisplayCount);

}  // namespace rupomo::testing
