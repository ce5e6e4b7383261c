// Starting a program for a test and waiting for it with a time limit.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rupomo::x11test {

struct ProcessOptions {
  std::vector<std::string> Args;                  // Args[0] is the program
  std::map<std::string, std::string> SetEnv;      // added to ours
  std::vector<std::string> UnsetEnv;
  // Run as this user and group instead of ours (tests running as root).
  std::optional<uid_t> User;
  std::optional<gid_t> Group;
  // A limit on the size of the files it writes (RLIMIT_FSIZE), with SIGXFSZ
  // ignored: a write past it fails with EFBIG, as one on a full disk fails.
  std::optional<unsigned long> FileSizeLimit;
};

class Process {
 public:
  explicit Process(const ProcessOptions& options);
  ~Process();  // kills it if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // The exit status, or nothing when it has not ended in time (or died by a
  // signal: then -signal).
  std::optional<int> Wait(int milliseconds);
  void Signal(int signal);
  // Whether it has installed a handler for the signal (/proc/PID/status).
  bool Catches(int signal) const;
  std::string Stderr() const;  // what it wrote to standard error

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string stderrPath_;
};

// Runs a program to its end and returns its exit status (-1 on time-out).
int Run(const ProcessOptions& options, int milliseconds = 20000);

// How often a process went to sleep and woke: its threads' voluntary
// context switches.
long Wakeups(pid_t pid);

// Waits until the process woke at most (or, with atLeast, at least) limit
// times over the last second.
bool WakesInASecond(pid_t pid, long limit, bool atLeast);

}  // namespace rupomo::x11test
