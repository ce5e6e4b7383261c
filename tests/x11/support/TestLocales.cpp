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
  const fs::path folder = RUPOMO_TEST_LOCALES;
  const char* const locales[][3] = {{"ja_JP", "UTF-8", "ja_JP.UTF-8"}, {"en_US", "UTF-8", "en_US.UTF-8"}};
  auto complete = [&](const fs::path& where) {
    for (const auto& locale : locales)
      if (!fs::is_regular_file(where / locale[2] / "LC_MESSAGES" / "SYS_LC_MESSAGES")) return false;
    return true;
  };
  if (complete(folder)) return folder.string();
  // Test programs that run side by side wait for the one that builds them,
  // instead of each building them too.
  struct Lock {
    int fd;
    ~Lock() {
      if (fd >= 0) close(fd);
    }
  } lock{open((folder.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
  if (lock.fd >= 0) flock(lock.fd, LOCK_EX);
  if (complete(folder)) return folder.string();
  // Built aside and renamed into place: a test stopped halfway leaves no
  // half-built folder behind.
  std::string scratch = folder.string() + ".XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) return {};
  for (const auto& locale : locales) {
    ProcessOptions options;
    // -c: the definitions' harmless warnings do not stop it.
    options.Args = {"/usr/bin/localedef", "-i", locale[0], "-c", "-f", locale[1], scratch + "/" + locale[2]};
    Run(options, 120000);
  }
  std::error_code error;
  if (complete(scratch)) fs::rename(scratch, folder, error);
  fs::remove_all(scratch, error);
  return complete(folder) ? folder.string() : std::string();
}

}  // namespace rupomo::x11test
