// The single-instance lock of the Linux backends: a named mutex kept per user,
// as an flock on a file in a private per-user directory. The kernel drops
// the lock when the process ends, however it ends, so a lock never goes
// stale. It does not guard anything across users or machines.
#pragma once

#include <string>
#include <vector>

namespace rupomo::platform::linuxdesktop {

// The private per-user directory for lock files: $XDG_RUNTIME_DIR when it is
// an absolute path to a directory of ours that nobody else may enter,
// otherwise <tmp>/rupomosaver-<uid>, created 0700 and checked to be ours.
// Empty when neither is safe. tmp is "/tmp" outside tests.
std::string PrivateLockDirectory(const std::string& tmp = "/tmp");

class InstanceLocks {
 public:
  InstanceLocks() = default;
  InstanceLocks(const InstanceLocks&) = delete;
  InstanceLocks& operator=(const InstanceLocks&) = delete;
  ~InstanceLocks();

  // Takes the lock called name and keeps it until this object goes (the
  // process's end). Returns true when someone, this process included,
  // already holds it. Any failure to lock returns false: the program then
  // runs as if it were alone.
  bool Acquire(const std::string& name);

 private:
  std::vector<int> held_;  // open descriptors that carry the locks
};

}  // namespace rupomo::platform::linuxdesktop
