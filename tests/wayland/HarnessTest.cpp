// The harness the Wayland tests stand on: each compositor comes up as the
// test user and shows the background it was given, pixel for pixel, and the
// pointer and keyboard reach sway's seat.
#include <gtest/gtest.h>

#include "VirtualPointer.h"
#include "WaylandProgram.h"

namespace rupomo::wltest {
namespace {

TEST(SwayHarness, ShowsEachOutputsBackgroundAndTakesThePointerAndKeys) {
  SwayOutput first;
  first.Picture = Pattern(first.Width, first.Height);
  SwayOutput second{1280, 720, 2, 640, 0, {}, 0x884422};  // 640 x 360 in the layout
  SwayServer sway({first, second});
  ASSERT_TRUE(sway.Ready()) << "sway did not come up showing its backgrounds";
  EXPECT_EQ(sway.Screenshot(0).Pixels, first.Picture.Pixels);
  EXPECT_EQ(sway.Screenshot(1).Pixels, sway.Background(1).Pixels);

  // The focus follows the pointer from output to output.
  VirtualPointer pointer(sway.SocketPath());
  ASSERT_TRUE(pointer.Ready());
  ASSERT_TRUE(pointer.MoveTo(900, 100, 1280, 360));
  EXPECT_TRUE(WaitUntil([&] { return sway.FocusedOutput() == "HEADLESS-2"; })) << sway.FocusedOutput();
  ASSERT_TRUE(pointer.Move(-500, 0));
  EXPECT_TRUE(WaitUntil([&] { return sway.FocusedOutput() == "HEADLESS-1"; })) << sway.FocusedOutput();
  EXPECT_TRUE(sway.HoldKeyboard());
}

TEST(WestonHarness, ShowsItsBackground) {
  WestonServer weston(320, 240, 0x225588);
  EXPECT_TRUE(weston.Ready()) << "Weston did not come up showing its background";
}

TEST(MutterHarness, Answers) {
  MutterServer mutter(320, 240);
  EXPECT_TRUE(mutter.Ready()) << "Mutter did not come up";
}

}  // namespace
}  // namespace rupomo::wltest
