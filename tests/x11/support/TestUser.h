// A user without privileges for the tests that need one.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace rupomo::x11test {

// The account the tests run programs as where root would not do: XScreenSaver
// starts no hacks for root, and root may write every folder. When the tests
// do not run as root, that is the current user and nothing changes.
struct TestUser {
  bool Switch = false;  // run programs through setpriv
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::string Name;
};
// Creates the account "rupomo-test" the first time (as root). Nothing when it
// cannot be had.
std::optional<TestUser> UnprivilegedUser();

}  // namespace rupomo::x11test
