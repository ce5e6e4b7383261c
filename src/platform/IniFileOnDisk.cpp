// The INI calls on files: the one place where the settings touch the disk,
// with the file calls of each system's C run time.
#include "platform/IniFileOnDisk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#ifdef _WIN32
#include <io.h>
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
int OpenForWriting(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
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
// A link or a FIFO left at the temporary name neither redirects nor blocks
// the write: the open fails instead.
int OpenForWriting(const std::filesystem::path& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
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

// Writes bytes as the whole of a new file and flushes them to the disk. On
// failure a file it made is removed again.
bool WriteNewFile(const std::filesystem::path& path, const std::string& bytes, std::error_code& error) {
  OpenFile file(OpenForWriting(path));
  if (file.Fd() < 0) {
    error = LastError();
    return false;
  }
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
  if (written) return true;
  error = LastError();
  file.Close();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return false;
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
  const std::string updated = WithValue(*contents, section, key, value);
  std::filesystem::path temporary = target;
  temporary += ".new";
  if (!WriteNewFile(temporary, updated, error)) return false;
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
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
