#include "TestLocales.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "Process.h"

namespace rupomo::x11test {

std::string TestLocaleFolder() {
  namespace fs = std::filesystem;
  // scripts/test.sh names one folder for every test program of its run, the
  // cases under Wine included (tests/win32/wine_session.py builds the same
  // way).
  const char* shared = getenv("RUPOMO_TEST_LOCALES");
  const fs::path folder = shared != nullptr && *shared != '\0' ? shared : RUPOMO_TEST_LOCALES;
  const char* const locales[][3] = {{"ja_JP", "UTF-8", "ja_JP.UTF-8"}, {"en_US", "UTF-8", "en_US.UTF-8"}};
  auto built = [](const fs::path& where) { return fs::is_regular_file(where / "LC_MESSAGES" / "SYS_LC_MESSAGES"); };
  auto complete = [&] {
    for (const auto& locale : locales)
      if (!built(folder / locale[2])) return false;
    return true;
  };
  if (complete()) return folder.string();
  std::error_code error;
  fs::create_directories(folder, error);
  // Test programs that run side by side wait for the one that builds them,
  // instead of each building them too.
  struct Lock {
    int fd;
    ~Lock() {
      if (fd >= 0) close(fd);
    }
  } lock{open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)};
  if (lock.fd >= 0) flock(lock.fd, LOCK_EX);
  for (const auto& locale : locales) {
    if (built(folder / locale[2])) continue;
    // Built aside and renamed into place: a test stopped halfway leaves no
    // half-built locale behind.
    std::string scratch = (folder / ".building-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) return {};
    ProcessOptions options;
    // -c: the definitions' harmless warnings do not stop it.
    options.Args = {"/usr/bin/localedef", "-i", locale[0], "-c", "-f", locale[1], scratch + "/" + locale[2]};
    Run(options, 120000);
    if (built(fs::path(scratch) / locale[2])) fs::rename(fs::path(scratch) / locale[2], folder / locale[2], error);
    fs::remove_all(scratch, error);
  }
  return complete() ? folder.string() : std::string();
}

}  // namespace rupomo::x11test
