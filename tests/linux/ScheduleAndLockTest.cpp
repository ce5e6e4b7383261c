// The timer's schedule and the per-user single-instance lock: no display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "InstanceLock.h"
#include "TempDir.h"
#include "TimerSchedule.h"

namespace rupomo::platform::linuxdesktop {
namespace {

// The expected deadline is the first point previous + k * interval, with k at least 1, that lies
// strictly after tickStart. From 0 by 30, a tick at 95 has passed 30, 60 and 90, so 120 is next;
// from -50 by 20, a tick at -45 gives -30.
TEST(TimerSchedule, StaysOnItsGridAndFoldsMissedTicksIntoOne) {
  struct Case {
    std::int64_t previous, interval, tickStart, expected;
  };
  const Case cases[] = {
      {0, 30, 1, 30},     // on time: one interval after the deadline, not after the tick
      {0, 30, 29, 30},    // a tick late by most of a period keeps the grid
      {0, 30, 30, 60},    // started at the next deadline: that one is folded in
      {0, 30, 95, 120},   // three periods missed: the next grid point, no burst
      {100, 7, 100, 107},
      {-50, 20, -45, -30},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextDeadline(c.previous, c.interval, c.tickStart), c.expected)
        << c.previous << " + " << c.interval << " at " << c.tickStart;
}

// A private temporary directory standing in for /tmp and the runtime dir.
class LockTest : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so the old value is copied before setenv
  // replaces it, and TearDown puts it back.
  void SetUp() override {
    base_ = dir_.Path().string();
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) oldRuntime_ = old;
    // Kept apart from the text, since a variable set to nothing and one not set are restored
    // differently.
    hadRuntime_ = old != nullptr;
    runtime_ = base_ + "/run";
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_)
      setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

  // Whether another process finds the lock taken.
  static bool HeldElsewhere(const std::string& name) {
    // The child tries the lock with an InstanceLocks of its own and reports through its exit code:
    // 1 when Acquire found the name taken, 0 when it got it. _exit skips the destructors of the
    // objects copied from the parent.
    pid_t child = fork();
    if (child == 0) {
      InstanceLocks locks;
      _exit(locks.Acquire(name) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  }

  rupomo::testing::TempDir dir_;
  std::string base_;
  std::string runtime_;
  std::string oldRuntime_;
  bool hadRuntime_ = false;
};

TEST_F(LockTest, HeldUntilItsOwnerGoesAndThenFreeAgain) {
  {
    // The inner scope destroys the owner before the last check.
    InstanceLocks locks;
    EXPECT_FALSE(locks.Acquire("RUPOMO_SAVER"));
    EXPECT_TRUE(locks.Acquire("RUPOMO_SAVER")) << "a second creation in the same process finds it";
    EXPECT_FALSE(locks.Acquire("OTHER"));
    EXPECT_TRUE(HeldElsewhere("RUPOMO_SAVER"));
  }
  EXPECT_FALSE(HeldElsewhere("RUPOMO_SAVER")) << "no stale lock after the owner is gone";
}

TEST_F(LockTest, ReleasedWhenTheOwnerIsKilled) {
  // The byte in the pipe tells the parent that the owner has called Acquire; without it the check
  // could run too early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t owner = fork();
  if (owner == 0) {
    InstanceLocks locks;
    locks.Acquire("RUPOMO_SAVER");
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_TRUE(HeldElsewhere("RUPOMO_SAVER"));
  // SIGKILL cannot be caught, so no destructor runs in the owner: the lock has to go with the
  // process.
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
  EXPECT_FALSE(HeldElsewhere("RUPOMO_SAVER"));
  close(ready[0]);
  close(ready[1]);
}

TEST_F(LockTest, LivesInTheRuntimeDirectoryWhenItIsPrivate) {
  EXPECT_EQ(PrivateLockDirectory(base_), runtime_);
  InstanceLocks locks;
  locks.Acquire("RUPOMO_SAVER");
  struct stat info {};
  EXPECT_EQ(stat((runtime_ + "/rupomosaver-RUPOMO_SAVER.lock").c_str(), &info), 0);
}

TEST_F(LockTest, FallsBackToAPrivateDirectoryOfItsOwn) {
  const std::string own = base_ + "/rupomosaver-" + std::to_string(getuid());
  ASSERT_EQ(chmod(runtime_.c_str(), 0755), 0);  // open to others: not private
  // Unset, relative and open to others each lead to the fallback. The first pass finds no such
  // directory yet, the later two find the one already made.
  for (const char* runtime : {static_cast<const char*>(nullptr), "relative/path", runtime_.c_str()}) {
    if (runtime == nullptr)
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", runtime, 1);
    EXPECT_EQ(PrivateLockDirectory(base_), own) << (runtime ? runtime : "(unset)");
    struct stat info {};
    ASSERT_EQ(lstat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

TEST_F(LockTest, RefusesAFallbackDirectoryOthersCanEnter) {
  unsetenv("XDG_RUNTIME_DIR");
  const std::string own = base_ + "/rupomosaver-" + std::to_string(getuid());
  ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
  // The umask cuts the mode given to mkdir, for example 0777 to 0755 under 022; chmod sets it
  // exactly.
  ASSERT_EQ(chmod(own.c_str(), 0777), 0);
  EXPECT_EQ(PrivateLockDirectory(base_), "");
  ASSERT_EQ(rmdir(own.c_str()), 0);
  // The link's target is itself private, mode 0700, so only the link can be the reason for the
  // refusal.
  ASSERT_EQ(symlink(runtime_.c_str(), own.c_str()), 0);
  EXPECT_EQ(PrivateLockDirectory(base_), "") << "a link planted in its place is not followed";
}

}  // namespace
}  // namespace rupomo::platform::linuxdesktop
