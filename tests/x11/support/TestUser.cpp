/*
 * Picks the account for programs that must not run as root: the current user if the tests are
 * unprivileged, else a system account looked up by name and created if absent.
 */
#include "TestUser.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Process.h"

namespace rupomo::x11test {

std::optional<TestUser> UnprivilegedUser() {
  TestUser user;
  if (geteuid() != 0) {
    user.Uid = geteuid();
    user.Gid = getegid();
    return user;
  }
  constexpr char kName[] = "rupomo-test";
  // Tests run side by side: another one may be adding the account right now.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (const passwd* entry = getpwnam(kName)) {
      user.Switch = true;
      user.Uid = entry->pw_uid;
      user.Gid = entry->pw_gid;
      user.Name = kName;
      return user;
    }
    // Only the first round tries to add the account; later ones just look again, 100 ms apart,
    // until the 50 attempts are used up.
    if (attempt == 0) {
      ProcessOptions add;
      add.Args = {"/usr/sbin/useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                  "--shell", "/usr/sbin/nologin", kName};
      Run(add);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

}  // namespace rupomo::x11test
