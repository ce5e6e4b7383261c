// The termination signals' self-pipe: what the loop reads from it, and the
// end by a signal. Each case runs in a child process of its own: the
// handlers are the process's, installed once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "TerminationSignals.h"

namespace rupomo::platform::linuxdesktop {
namespace {

// The wait status of a child that runs body and exits with its result.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// Exit codes of the children: 0 when every check held, else the first that
// failed.
TEST(TerminationSignals, TheFirstTerminationSignalIsReadAndThePipeEmptied) {
  const int status = InChild([] {
    const int fd = CatchTerminationSignals();
    if (fd < 0) return 1;
    if (CatchTerminationSignals() != fd) return 2;  // once per process
    const CaughtSignals none = DrainCaughtSignals(fd);  // empty: returns at once
    if (none.Termination != 0 || none.Restart) return 3;
    for (int signal : {SIGHUP, SIGTERM, SIGINT}) raise(signal);
    const CaughtSignals caught = DrainCaughtSignals(fd);
    if (caught.Termination != SIGHUP || caught.Restart) return 4;
    if (DrainCaughtSignals(fd).Termination != 0) return 5;
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "a signal ended the process: " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminationSignals, TheRestartSignalIsCaughtOnlyWhenAskedFor) {
  const int status = InChild([] {
    const int fd = CatchTerminationSignals();
    CatchRestartSignal();
    raise(SIGUSR1);
    raise(SIGUSR1);
    const CaughtSignals restart = DrainCaughtSignals(fd);
    if (!restart.Restart || restart.Termination != 0) return 1;
    raise(SIGUSR1);
    raise(SIGTERM);
    const CaughtSignals both = DrainCaughtSignals(fd);
    if (!both.Restart || both.Termination != SIGTERM) return 2;
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "a signal ended the process: " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Not asked for, SIGUSR1 keeps its default action.
  const int uncaught = InChild([] {
    CatchTerminationSignals();
    raise(SIGUSR1);
    return 0;
  });
  EXPECT_TRUE(WIFSIGNALED(uncaught) && WTERMSIG(uncaught) == SIGUSR1);
}

// A caught signal, blocked or not, ends the process by that signal, as one
// not caught would: a daemon reads that as a normal end.
TEST(TerminationSignals, EndBySignalEndsTheProcessByThatSignal) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (bool blocked : {false, true}) {
      const int status = InChild([signal, blocked]() -> int {
        CatchTerminationSignals();
        if (blocked) {
          sigset_t set;
          sigemptyset(&set);
          sigaddset(&set, signal);
          sigprocmask(SIG_BLOCK, &set, nullptr);
        }
        EndBySignal(signal);
      });
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
          << "signal " << signal << (blocked ? " blocked" : "") << ": status " << status;
    }
  }
}

// Before anything is shown: the handler ends the process at once, with
// status 0 or by the signal; while a file is written, once it is whole.
TEST(TerminationSignals, BeforeAnythingIsShownASignalEndsTheProcessAtOnce) {
  for (bool bySignal : {false, true}) {
    const int status = InChild([bySignal] {
      CatchTerminationSignals();
      EndAtOnceUntilShown(true, bySignal);
      raise(SIGTERM);
      return 10;  // not reached
    });
    if (bySignal)
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  const int deferred = InChild([] {
    const int fd = CatchTerminationSignals();
    EndAtOnceUntilShown(true);
    {
      DeferredEarlyEnd writing;
      raise(SIGINT);
      // Still here while the file is written; the pipe has the signal too.
      if (DrainCaughtSignals(fd).Termination != SIGINT) return 11;
    }
    return 12;  // not reached: ended as the writing ended
  });
  EXPECT_TRUE(WIFEXITED(deferred) && WEXITSTATUS(deferred) == 0) << "status " << deferred;
  // Once something is shown, signals go through the pipe again.
  const int shown = InChild([] {
    const int fd = CatchTerminationSignals();
    EndAtOnceUntilShown(true);
    EndAtOnceUntilShown(false);
    raise(SIGHUP);
    return DrainCaughtSignals(fd).Termination == SIGHUP ? 0 : 13;
  });
  EXPECT_TRUE(WIFEXITED(shown) && WEXITSTATUS(shown) == 0) << "status " << shown;
}

}  // namespace
}  // namespace rupomo::platform::linuxdesktop
