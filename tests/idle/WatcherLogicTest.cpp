// The watcher's logic with a fake idle source, fake checks and a fake saver:
// when it starts the saver, and what holds it back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "IdleWatcher.h"

namespace rupomo::platform::idle {
namespace {

struct FakeSource : IdleSource {
  std::string Name() const override { return "fake"; }
  void Start(std::uint32_t waitMs, std::function<void()> onIdle) override {
    StartedWith = waitMs;
    Idle = std::move(onIdle);
  }
  void Restart() override { ++Restarts; }
  std::uint32_t StartedWith = 0;
  int Restarts = 0;
  std::function<void()> Idle;
};

struct FakeChecks : SessionChecks {
  bool Locked() override { return IsLocked; }
  bool OtherSaverRunning() override { return Other; }
  bool Inhibited() override { return IsInhibited; }
  void WatchInhibitors(std::function<void()> onEnded) override { InhibitorsChanged = std::move(onEnded); }
  bool IsLocked = false, Other = false, IsInhibited = false;
  std::function<void()> InhibitorsChanged;
};

struct FakeSaver : SaverProcess {
  bool Start(std::function<void()> onEnded) override {
    if (Refuse) return false;
    ++Starts;
    IsRunning = true;
    Ended = std::move(onEnded);
    return true;
  }
  bool Running() const override { return IsRunning; }
  void Stop() override {}
  void End() {
    IsRunning = false;
    if (Ended) Ended();
  }
  bool IsRunning = false, Refuse = false;
  int Starts = 0;
  std::function<void()> Ended;
};

struct WatcherLogic : ::testing::Test {
  FakeSource source;
  FakeChecks checks;
  FakeSaver saver;
  IdleWatcher watcher{source, checks, saver, 180000};
  void SetUp() override { watcher.Start(); }
};

TEST_F(WatcherLogic, StartsOneSaverPerIdleStretchAndAnotherAfterItEnded) {
  EXPECT_EQ(source.StartedWith, 180000u);
  ASSERT_TRUE(source.Idle);
  source.Idle();
  EXPECT_EQ(saver.Starts, 1);
  // The source says idle again while the saver shows (a second seat, a
  // restarted notification): never a second saver.
  source.Idle();
  EXPECT_EQ(saver.Starts, 1);
  saver.End();
  source.Idle();
  EXPECT_EQ(saver.Starts, 2);
  EXPECT_EQ(watcher.SaversStarted(), 2);
}

TEST_F(WatcherLogic, LockedSessionOrAnotherInstanceLetsTheStretchPass) {
  struct Case {
    const char* what;
    bool locked, other;
  };
  for (const Case& c : {Case{"locked", true, false}, Case{"another instance", false, true}}) {
    SCOPED_TRACE(c.what);
    checks.IsLocked = c.locked;
    checks.Other = c.other;
    source.Idle();
    EXPECT_EQ(saver.Starts, 0);
    EXPECT_FALSE(watcher.HeldByInhibitor());
    // Released, nothing starts until the next stretch of idleness.
    checks.IsLocked = checks.Other = false;
    if (checks.InhibitorsChanged) checks.InhibitorsChanged();
    EXPECT_EQ(saver.Starts, 0);
    EXPECT_EQ(source.Restarts, 0);
  }
  source.Idle();
  EXPECT_EQ(saver.Starts, 1);
}

TEST_F(WatcherLogic, InhibitorHoldsItOffAndItsReleaseStartsTheWaitAfresh) {
  checks.IsInhibited = true;
  source.Idle();
  EXPECT_EQ(saver.Starts, 0);
  EXPECT_TRUE(watcher.HeldByInhibitor());
  // Another inhibitor went while this one stays: still held.
  checks.InhibitorsChanged();
  EXPECT_EQ(source.Restarts, 0);
  checks.IsInhibited = false;
  checks.InhibitorsChanged();
  EXPECT_EQ(source.Restarts, 1);
  EXPECT_FALSE(watcher.HeldByInhibitor());
  EXPECT_EQ(saver.Starts, 0);  // not at once: after the whole wait
  source.Idle();
  EXPECT_EQ(saver.Starts, 1);
  // A release seen again later does not restart anything.
  checks.InhibitorsChanged();
  EXPECT_EQ(source.Restarts, 1);
}

TEST_F(WatcherLogic, SaverThatCannotStartIsTriedAtTheNextStretch) {
  saver.Refuse = true;
  source.Idle();
  EXPECT_EQ(watcher.SaversStarted(), 0);
  saver.Refuse = false;
  source.Idle();
  EXPECT_EQ(watcher.SaversStarted(), 1);
}

TEST(WaitFromMinutes, AcceptsPositiveFractionalMinutesOnly) {
  struct Case {
    const char* text;
    std::uint32_t ms;
  };
  for (const Case& c : {Case{"10", 600000}, Case{"0.05", 3000}, Case{"1.5", 90000}, Case{"540", 32400000},
                        Case{"0.00001", 1}, Case{"0", 0}, Case{"-1", 0}, Case{"541", 0}, Case{"", 0},
                        Case{"abc", 0}, Case{"3x", 0}, Case{"0,5", 0}, Case{"nan", 0}, Case{"inf", 0},
                        Case{"1e1", 600000}}) {
    EXPECT_EQ(WaitFromMinutes(c.text), c.ms) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace rupomo::platform::idle
