// What the watcher's tests on the compositors share: the program with the
// watcher beside it, run with only WAYLAND_DISPLAY naming a display.
#pragma once

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Compositor.h"
#include "IdleProgram.h"
#include "ProgramFixture.h"

namespace rupomo::wltest {

using idletest::Alive;
using idletest::ChildrenOf;
using idletest::DescribeChildren;
using idletest::kNotBeforeMs;
using idletest::kWaitMinutes;
using idletest::MsSince;
using x11test::WaitUntil;
using Clock = std::chrono::steady_clock;

class IdleCompositorFixture : public x11test::ProgramFixture {
 protected:
  IdleCompositorFixture() : ProgramFixture(320, 240) {}
  void SetUp() override {
    ProgramFixture::SetUp();
    idletest::CopyWatcherBeside(folder_);
  }
  // The compositor's socket through a link in the program's own runtime
  // folder; no X display, no session bus.
  ProcessOptions OnCompositor(const Compositor& compositor, const std::vector<std::string>& args) const {
    const std::string link = folder_ + "/wayland-test";
    unlink(link.c_str());
    EXPECT_EQ(symlink(compositor.SocketPath().c_str(), link.c_str()), 0);
    ProcessOptions options = Options(args);
    options.SetEnv.erase("DISPLAY");
    options.UnsetEnv.insert(options.UnsetEnv.end(), {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    options.SetEnv["WAYLAND_DISPLAY"] = "wayland-test";
    return options;
  }
  // Another program than ours with the same environment.
  ProcessOptions ClientOn(const Compositor& compositor, const std::string& program) const {
    ProcessOptions options = OnCompositor(compositor, {});
    options.Args = {program};
    return options;
  }
};

}  // namespace rupomo::wltest
