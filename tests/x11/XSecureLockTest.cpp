// The real xsecurelock on Xvfb runs the built program as its saver, as the
// user without privileges it locks for: with -root alone, a decimal window
// and no picture of the desktop. With XSECURELOCK_SAVER_RESET_ON_AUTH_CLOSE
// it sends the saver SIGUSR1 whenever its password prompt closes: the same
// process starts its show afresh. Unlocking ends it. The password check is a
// stand-in that refuses until the test lets it pass.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "HackSupport.h"
#include "ProgramFixture.h"

namespace rupomo::x11test {
namespace {

bool AllBlack(const Screenshot& shot) {
  return std::all_of(shot.Pixels.begin(), shot.Pixels.end(), [](std::uint32_t p) { return p == 0; });
}

class XSecureLockTest : public UserProgramFixture {
 protected:
  const char* Needs() const override { return "/usr/bin/xsecurelock"; }
};

TEST_F(XSecureLockTest, ThePromptClosingRestartsTheShowInTheSameProcessAndUnlockingEndsIt) {
  const std::string unlock = folders_.Home + "/unlock";
  const std::string authproto = folders_.Home + "/authproto_test";
  WriteBytes(authproto, "#!/bin/sh\nexec test -e '" + unlock + "'\n");
  ASSERT_EQ(chmod(authproto.c_str(), 0755), 0);
  // The user's own settings: a show that is soon full of characters.
  MakeFolder(user_, folders_.Home + "/.config", true);
  MakeFolder(user_, folders_.Home + "/.config/rupomosaver", true);
  const std::string ini = folders_.Home + "/.config/rupomosaver/rupomosaver.INI";
  WriteBytes(ini, SettingsBytes("100", "5"));
  GiveTo(user_, ini);

  ProcessOptions options;
  options.Args = {"/usr/bin/env", "PATH=/usr/bin:/bin", "xsecurelock"};
  options.SetEnv["DISPLAY"] = server_.Display();
  options.SetEnv["XSECURELOCK_SAVER"] = program_;
  options.SetEnv["XSECURELOCK_SAVER_RESET_ON_AUTH_CLOSE"] = "1";
  options.SetEnv["XSECURELOCK_AUTHPROTO"] = authproto;
  options.SetEnv["XSECURELOCK_NO_COMPOSITE"] = "1";
  folders_.SetEnvironment(options);
  options.UnsetEnv = {"XDG_CONFIG_HOME", "XSCREENSAVER_WINDOW"};
  RunAs(user_, options);
  Process lock(options);

  ASSERT_TRUE(WaitUntil([&] { return ProcessesOf(program_).size() == 1 && !AllBlack(client_->Grab()); }, 20000))
      << "the saver does not draw" << lock.Stderr();
  const pid_t saver = ProcessesOf(program_).front();

  // A key opens the prompt; the check refuses; the prompt closes, and the
  // show starts afresh: black alone (no picture under xsecurelock), then
  // new characters.
  ASSERT_EQ(client_->Xdotool({"key", "space"}), 0);
  EXPECT_TRUE(WaitUntil([&] { return AllBlack(client_->Grab()); }, 20000)) << "no fresh start" << lock.Stderr();
  EXPECT_TRUE(WaitUntil([&] { return !AllBlack(client_->Grab()); }, 10000)) << "no characters after it";
  EXPECT_EQ(ProcessesOf(program_), std::vector<pid_t>{saver}) << "another saver process" << lock.Stderr();
  EXPECT_TRUE(lock.Running()) << lock.Stderr();

  // Unlocking ends the saver and the lock.
  WriteBytes(unlock, "");
  ASSERT_EQ(client_->Xdotool({"key", "space"}), 0);
  EXPECT_EQ(lock.Wait(20000).value_or(-1000), 0) << lock.Stderr();
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(program_).empty(); }, 5000));
  const std::string log = lock.Stderr();
  EXPECT_EQ(log.find("killed by signal 10"), std::string::npos) << "SIGUSR1 killed it: " << log;
}

}  // namespace
}  // namespace rupomo::x11test
