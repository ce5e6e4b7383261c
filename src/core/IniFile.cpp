#include "core/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace rupomo::ini {
namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  std::size_t first = 0;
  std::size_t last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

// Lead bytes of a two-byte code page 932 character; the byte after one is a
// trail byte, which may look like an ASCII letter and must not be folded.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A lead byte cut off at the end of a name has no trail: it is compared
    // as one byte, so that such a name still matches itself.
    if (IsLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

// One line of the file: its text without the line end, and the line end.
struct Line {
  std::string Text;
  std::string End;
};

std::vector<Line> SplitLines(const std::string& contents) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < contents.size()) {
    std::size_t nl = contents.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back({contents.substr(start), ""});
      break;
    }
    std::size_t textEnd = (nl > start && contents[nl - 1] == '\r') ? nl - 1 : nl;
    lines.push_back({contents.substr(start, textEnd - start), contents.substr(textEnd, nl + 1 - textEnd)});
    start = nl + 1;
  }
  return lines;
}

enum class Kind { Other, Section, Key };

struct Parsed {
  Kind LineKind = Kind::Other;
  std::string Name;   // section or key name
  std::string Value;  // key lines only
};

Parsed ParseLine(std::string text, bool first) {
  if (first && text.compare(0, 3, kUtf8Bom) == 0) text.erase(0, 3);
  const std::string t = Trim(text);
  if (t.empty() || t[0] == ';' || t[0] == '#') return {};
  if (t[0] == '[') {
    const std::size_t close = t.rfind(']');
    if (close == std::string::npos || close == 0) return {};
    return {Kind::Section, Trim(t.substr(1, close - 1)), {}};
  }
  const std::size_t eq = t.find('=');
  if (eq == std::string::npos) return {};
  std::string value = Trim(t.substr(eq + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return {Kind::Key, Trim(t.substr(0, eq)), value};
}

std::string Join(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines) out += line.Text + line.End;
  return out;
}

std::string LineEndOf(const std::string& contents) {
  if (contents.find("\r\n") != std::string::npos) return "\r\n";
  if (contents.find('\n') != std::string::npos) return "\n";
  return "\r\n";
}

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

std::optional<std::string> FindValue(const std::string& contents, const std::string& section,
                                     const std::string& key) {
  const std::vector<Line> lines = SplitLines(contents);
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Parsed p = ParseLine(lines[i].Text, i == 0);
    if (p.LineKind == Kind::Section) {
      inSection = SameName(p.Name, section);
    } else if (inSection && p.LineKind == Kind::Key && SameName(p.Name, key)) {
      return p.Value;
    }
  }
  return std::nullopt;
}

std::string WithValue(const std::string& contents, const std::string& section, const std::string& key,
                      const std::string& value) {
  std::vector<Line> lines = SplitLines(contents);
  const std::string eol = LineEndOf(contents);
  std::optional<std::size_t> sectionLine;
  std::size_t lastContent = 0;  // last non-blank line of the section
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Parsed p = ParseLine(lines[i].Text, i == 0);
    if (p.LineKind == Kind::Section) {
      if (sectionLine) break;  // past the end of our section
      if (SameName(p.Name, section)) sectionLine = lastContent = i;
      continue;
    }
    if (!sectionLine) continue;
    if (p.LineKind == Kind::Key && SameName(p.Name, key)) {
      // Keep the key as the file spells it; replace only the value.
      lines[i].Text = Trim(lines[i].Text.substr(0, lines[i].Text.find('='))) + "=" + value;
      if (lines[i].End.empty()) lines[i].End = eol;
      return Join(lines);
    }
    if (!Trim(lines[i].Text).empty()) lastContent = i;
  }
  if (sectionLine) {
    if (lines[lastContent].End.empty()) lines[lastContent].End = eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), Line{key + "=" + value, eol});
    return Join(lines);
  }
  if (!lines.empty() && lines.back().End.empty()) lines.back().End = eol;
  lines.push_back({"[" + section + "]", eol});
  lines.push_back({key + "=" + value, eol});
  return Join(lines);
}

std::int32_t ParseInt(const std::string& value, std::int32_t fallback) {
  if (value.empty()) return fallback;
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  // Accumulate in 64 bits and stop growing once past the 32-bit range.
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
  std::int64_t magnitude = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    magnitude = std::min<std::int64_t>(magnitude * 10 + (value[i] - '0'), kLimit);
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(signedValue);  // -2^31 is the lowest magnitude can give
}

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
