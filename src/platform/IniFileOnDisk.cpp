// The INI calls on files: the one place where the settings touch the disk,
// with the file calls of each system's C run time.
#include "platform/IniFileOnDisk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include "core/IniFile.h"

namespace rupomo::ini {
namespace {

std::filesystem::path PathOf(const std::string& utf8) { return std::filesystem::u8path(utf8); }

std::error_code LastError() { return {errno, std::generic_category()}; }

// The few file calls the reads and writes need, on the C run time of each
// system. Opening never waits: not for a FIFO's other end, not for a device.
#ifdef _WIN32
int OpenForReading(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
// Only a file made by this call: a name that is taken fails with EEXIST.
int CreateNew(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int ProcessId() { return _getpid(); }
// Windows keeps no mode bits beyond read-only, which the rename keeps.
void TakeMode(int, const std::filesystem::path&) {}
bool IsRegularFile(int fd, bool& directory) {
  struct _stat64 info {};
  if (_fstat64(fd, &info) != 0) return false;
  directory = (info.st_mode & _S_IFMT) == _S_IFDIR;
  return (info.st_mode & _S_IFMT) == _S_IFREG;
}
long ReadSome(int fd, char* buffer, unsigned size) { return _read(fd, buffer, size); }
long WriteSome(int fd, const char* data, unsigned size) { return _write(fd, data, size); }
int SyncToDisk(int fd) { return _commit(fd); }
int CloseFile(int fd) { return _close(fd); }
#else
int OpenForReading(const std::filesystem::path& path) {
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
// Only a file made by this call: whatever is at the name already (a file, a
// link, a FIFO) fails it with EEXIST, and is neither followed nor touched.
int CreateNew(const std::filesystem::path& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
}
int ProcessId() { return static_cast<int>(getpid()); }
// The new file gets the permissions of the one it replaces.
void TakeMode(int fd, const std::filesystem::path& replaced) {
  struct stat info {};
  if (stat(replaced.c_str(), &info) == 0) fchmod(fd, info.st_mode & 07777);
}
bool IsRegularFile(int fd, bool& directory) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  directory = S_ISDIR(info.st_mode);
  return S_ISREG(info.st_mode);
}
long ReadSome(int fd, char* buffer, unsigned size) {
  ssize_t n;
  do n = read(fd, buffer, size);
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}
long WriteSome(int fd, const char* data, unsigned size) {
  ssize_t n;
  do n = write(fd, data, size);
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}
int SyncToDisk(int fd) { return fsync(fd); }
int CloseFile(int fd) { return close(fd); }
#endif

// An open file, closed when it goes.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) CloseFile(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Fd() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  // Closes it now; a write can still fail here.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || CloseFile(fd) == 0;
  }

 private:
  int fd_;
};

// The whole of a regular file. The type is checked on the open file, so a
// path swapped for a FIFO after a check cannot block the read.
std::optional<std::string> ReadFile(const std::filesystem::path& path, std::error_code& error) {
  OpenFile file(OpenForReading(path));
  if (file.Fd() < 0) {
    error = LastError();
    return std::nullopt;
  }
  bool directory = false;
  if (!IsRegularFile(file.Fd(), directory)) {
    error = directory ? std::make_error_code(std::errc::is_a_directory) : NotARegularFile();
    return std::nullopt;
  }
  std::string contents;
  char buffer[65536];
  for (;;) {
    const long n = ReadSome(file.Fd(), buffer, sizeof buffer);
    if (n == 0) return contents;
    if (n < 0) {
      error = LastError();
      return std::nullopt;
    }
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

// A file of its own beside target, made for this write only: several
// writers at once (one saver per monitor under a daemon, each repairing the
// file) never share one, so each ends with a whole file of its own to rename.
std::optional<std::filesystem::path> CreateTemporary(const std::filesystem::path& target, OpenFile& file,
                                                     std::error_code& error) {
  static std::atomic<unsigned> made{0};
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%d-%u-%08x.new", ProcessId(), made++, static_cast<unsigned>(entropy()));
    std::filesystem::path candidate = target;
    candidate += suffix;
    const int fd = CreateNew(candidate);
    if (fd >= 0) {
      file.Reset(fd);
      return candidate;
    }
    if (errno != EEXIST) break;
  }
  error = LastError();
  return std::nullopt;
}

// Writes bytes as the whole of a new temporary file beside target, with
// target's permissions, and flushes them to the disk. Gives its path; on
// failure the file it made is removed again.
std::optional<std::filesystem::path> WriteTemporary(const std::filesystem::path& target, const std::string& bytes,
                                                    std::error_code& error) {
  OpenFile file(-1);
  const std::optional<std::filesystem::path> path = CreateTemporary(target, file, error);
  if (!path) return std::nullopt;
  TakeMode(file.Fd(), target);
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 20);
    const long n = WriteSome(file.Fd(), bytes.data() + done, static_cast<unsigned>(chunk));
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      written = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  // A full disk may only show when the data reaches it.
  if (written && SyncToDisk(file.Fd()) != 0) written = false;
  if (written && !file.Close()) written = false;
  if (written) return path;
  error = LastError();
  file.Close();
  std::error_code ignored;
  std::filesystem::remove(*path, ignored);
  return std::nullopt;
}

class IniErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "ini"; }
  std::string message(int) const override { return "Not a regular file"; }
};

}  // namespace

std::error_code NotARegularFile() {
  static const IniErrorCategory category;
  return {1, category};
}

std::int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                     std::int32_t fallback) {
  std::error_code ignored;
  const std::optional<std::string> contents = ReadFile(PathOf(path), ignored);
  if (!contents) return fallback;
  const std::optional<std::string> value = FindValue(*contents, section, key);
  return value ? ParseInt(*value, fallback) : fallback;
}

bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value, std::error_code& error) {
  error.clear();
  const std::filesystem::path target = PathOf(path);
  std::optional<std::string> contents = ReadFile(target, error);
  if (!contents) {
    // Only a file that is not there is made anew. One that is there but
    // cannot be read (a folder, a FIFO, no permission, a dangling link) is
    // left as it is: its other contents would be lost.
    std::error_code ignored;
    const std::filesystem::file_type type = std::filesystem::symlink_status(target, ignored).type();
    if (type == std::filesystem::file_type::directory) error = std::make_error_code(std::errc::is_a_directory);
    if (type != std::filesystem::file_type::not_found) return false;
    error.clear();
    contents.emplace();
  }
  return WriteWholeFile(path, WithValue(*contents, section, key, value), error);
}

bool WriteWholeFile(const std::string& path, const std::string& updated, std::error_code& error) {
  error.clear();
  const std::filesystem::path target = PathOf(path);
  // A file that is a link stays one: the file it names is replaced.
  std::filesystem::path file = target;
  std::error_code notThere;
  if (std::filesystem::symlink_status(target, notThere).type() == std::filesystem::file_type::symlink) {
    file = std::filesystem::canonical(target, error);
    if (error) return false;
  }
  const std::optional<std::filesystem::path> temporary = WriteTemporary(file, updated, error);
  if (!temporary) return false;
  std::filesystem::rename(*temporary, file, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(*temporary, ignored);
    return false;
  }
  return true;
}

bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value) {
  std::error_code ignored;
  return WriteString(path, section, key, value, ignored);
}

}  // namespace rupomo::ini
