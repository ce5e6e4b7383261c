#include "TestLocales.h"

#include <stdlib.h>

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
  // Built aside and renamed into place: test programs that run side by side
  // may build them at the same time, and none sees half a folder.
  std::string scratch = folder.string() + ".XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) return {};
  for (const auto& locale : locales) {
    ProcessOptions options;
    // -c: the definitions' harmless warnings do not stop it.
    options.Args = {"/usr/bin/localedef", "-i", locale[0], "-c", "-f", locale[1], scratch + "/" + locale[2]};
    Run(options, 120000);
  }
  std::error_code error;
  if (complete(scratch)) fs::rename(scratch, folder, error);  // fails when another got there first
  fs::remove_all(scratch, error);
  return complete(folder) ? folder.string() : std::string();
}

}  // namespace rupomo::x11test
