// One watcher per session: a new one ends the one that holds the lock, and
// the dialog's EndIdleWatcher ends it too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "IdleWatcherLock.h"
#include "TempDir.h"

namespace rupomo::platform::linuxdesktop {
namespace {

class WatcherLock : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1);
    setenv("WAYLAND_DISPLAY", "wayland-test", 1);
  }
  void TearDown() override {
    if (holder_ > 0) {
      kill(holder_, SIGKILL);
      waitpid(holder_, nullptr, 0);
    }
  }
  // A process that holds the lock until SIGTERM (or, ignoring, forever).
  void StartHolder(bool ignoreTerm) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    holder_ = fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      if (ignoreTerm) signal(SIGTERM, SIG_IGN);
      IdleWatcherLock lock;
      std::string why;
      const char taken = lock.TakeOver(why) ? 1 : 0;
      [[maybe_unused]] ssize_t n = write(ready[1], &taken, 1);
      for (;;) pause();
    }
    close(ready[1]);
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    close(ready[0]);
    ASSERT_EQ(taken, 1);
  }
  // Whether the holder ended within the time, by SIGTERM.
  bool HolderEndedByTerm(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(holder_, &status, WNOHANG) == holder_) {
        holder_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
      }
      usleep(10000);
    }
    return false;
  }

  testing::TempDir dir_;
  pid_t holder_ = -1;
};

TEST_F(WatcherLock, NewWatcherEndsTheOneRunningAndTakesItsPlace) {
  StartHolder(false);
  IdleWatcherLock lock;
  std::string why;
  EXPECT_TRUE(lock.TakeOver(why)) << why;
  EXPECT_TRUE(HolderEndedByTerm(1000));
  EXPECT_EQ(IdleWatcherLockPath(), dir_.Path().string() + "/rupomosaver-idle-wayland-wayland-test.lock");
}

TEST_F(WatcherLock, EndIdleWatcherEndsTheOneRunningAndNothingElse) {
  EndIdleWatcher();  // none runs: nothing happens, nothing fails
  StartHolder(false);
  EndIdleWatcher();
  EXPECT_TRUE(HolderEndedByTerm(1000));
}

TEST_F(WatcherLock, WatchersOfOtherDisplaysLiveSideBySide) {
  StartHolder(false);
  setenv("WAYLAND_DISPLAY", "wayland-other", 1);
  IdleWatcherLock lock;
  std::string why;
  EXPECT_TRUE(lock.TakeOver(why)) << why;
  EXPECT_FALSE(HolderEndedByTerm(100));
}

}  // namespace
}  // namespace rupomo::platform::linuxdesktop
