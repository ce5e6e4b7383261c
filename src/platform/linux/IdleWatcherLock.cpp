// The watcher's lock. See IdleWatcherLock.h.
#include "IdleWatcherLock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "InstanceLock.h"

namespace rupomo::platform::linuxdesktop {
namespace {

// The pid that holds the lock on fd, or 0.
pid_t Holder(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  // F_GETLK overwrites probe with a lock that conflicts, or sets l_type to F_UNLCK. Locks of the
  // calling process never conflict, so its own lock gives 0 too.
  if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
  return probe.l_pid;
}

bool Lock(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // The zeroed start and length cover the whole file, as in Holder. F_SETLK does not wait;
  // TakeOver reads the errno left by a failure.
  return fcntl(fd, F_SETLK, &lock) == 0;
}

int OpenLockFile() {
  const std::string path = IdleWatcherLockPath();
  if (path.empty()) return -1;
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

std::string IdleWatcherLockPath() {
  const std::string directory = PrivateLockDirectory();
  if (directory.empty()) return {};
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  // Wayland wins when both are set. DISPLAY=":0" gives "x11-:0", which the loop below turns into
  // "x11-_0", so no slash can reach the file name.
  std::string session = wayland != nullptr && wayland[0] != '\0' ? std::string("wayland-") + wayland
                        : x11 != nullptr && x11[0] != '\0'       ? std::string("x11-") + x11
                                                                 : std::string("session");
  for (char& c : session) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.';
    if (!plain) c = '_';
  }
  return directory + "/rupomosaver-idle-" + session + ".lock";
}

IdleWatcherLock::~IdleWatcherLock() {
  // Record locks belong to the process: closing any descriptor of this file releases them.
  if (fd_ >= 0) close(fd_);
}

bool IdleWatcherLock::TakeOver(std::string& why) {
  fd_ = OpenLockFile();
  if (fd_ < 0) {
    why = IdleWatcherLockPath().empty() ? "no private folder for the watcher's lock (XDG_RUNTIME_DIR)"
                                        : std::string("its lock file cannot be opened: ") + std::strerror(errno);
    return false;
  }
  // The watcher before us ends within a second of SIGTERM; a few seconds
  // allow for a loaded machine. Waiting here happens once, at start.
  pid_t signalled = 0;
  // 250 attempts with 20 ms pauses make about 5 seconds.
  for (int attempt = 0; attempt < 250; ++attempt) {
    if (Lock(fd_)) return true;
    // These two mean that another process holds the lock; other errors would not pass by waiting.
    if (errno != EAGAIN && errno != EACCES) break;
    const pid_t holder = Holder(fd_);
    // Each new holder is signalled once. Holder gives 0 if the lock was freed since the attempt,
    // and kill with 0 would signal our own process group.
    if (holder > 0 && holder != signalled) {
      kill(holder, SIGTERM);
      signalled = holder;
    }
    const timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  why = signalled > 0 ? "the watcher already running (pid " + std::to_string(signalled) + ") does not end"
                      : std::string("its lock cannot be taken: ") + std::strerror(errno);
  return false;
}

void EndIdleWatcher() {
  const int fd = OpenLockFile();
  if (fd < 0) return;
  // With no watcher running, the open above may just have created the file, and Holder gives 0.
  if (const pid_t holder = Holder(fd); holder > 0 && holder != getpid()) kill(holder, SIGTERM);
  close(fd);
}

}  // namespace rupomo::platform::linuxdesktop
