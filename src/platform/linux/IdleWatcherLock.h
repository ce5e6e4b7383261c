// The one watcher (`rupomosaver --idle`) per session: a POSIX record lock on
// a file in the private per-user lock directory, named after the session's
// display. The kernel tells who holds it (F_GETLK), so a new watcher or the
// settings dialog can end the one that runs without a pid file that could
// go stale. Used by the watcher and by the dialog; no GTK here.
#pragma once

#include <string>

namespace rupomo::platform::linuxdesktop {

class IdleWatcherLock {
 public:
  IdleWatcherLock() = default;
  IdleWatcherLock(const IdleWatcherLock&) = delete;
  IdleWatcherLock& operator=(const IdleWatcherLock&) = delete;
  ~IdleWatcherLock();

  // Takes the lock, ending the watcher that holds it (SIGTERM) and waiting up
  // to a few seconds for it to go. False, with why, when it cannot be had.
  bool TakeOver(std::string& why);

 private:
  int fd_ = -1;
};

// The lock file of this session's watcher ("" without a private directory).
std::string IdleWatcherLockPath();

// Ends this session's watcher, if one runs (SIGTERM). Returns at once.
void EndIdleWatcher();

}  // namespace rupomo::platform::linuxdesktop
