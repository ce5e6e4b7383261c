// Per-user single-instance locks on flock(2). See InstanceLock.h.
#include "InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace rupomo::platform::linuxdesktop {
namespace {

// A directory we own, that is not a link and that nobody else can read,
// write or enter.
bool IsPrivateDirectory(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

std::string FileNameFor(const std::string& name) {
  std::string safe;
  for (char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == '.';
    safe += plain ? c : '_';
  }
  return "rupomosaver-" + safe + ".lock";
}

}  // namespace

std::string PrivateLockDirectory(const std::string& tmp) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsPrivateDirectory(runtime)) return runtime;

  std::string own = tmp + "/rupomosaver-" + std::to_string(getuid());
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Whoever made it, it must be ours and closed to others before we trust it.
  return IsPrivateDirectory(own) ? own : std::string();
}

InstanceLocks::~InstanceLocks() {
  for (int fd : held_) close(fd);
}

bool InstanceLocks::Acquire(const std::string& name) {
  if (name.empty()) return false;  // an unnamed mutex never exists before
  std::string directory = PrivateLockDirectory();
  if (directory.empty()) return false;
  std::string path = directory + "/" + FileNameFor(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // flock belongs to the open file: a second open of the same file, even in
  // this process, finds it taken, as a second CreateMutex finds the mutex.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    held_.push_back(fd);
    return false;
  }
  bool taken = errno == EWOULDBLOCK;
  close(fd);
  return taken;
}

}  // namespace rupomo::platform::linuxdesktop
