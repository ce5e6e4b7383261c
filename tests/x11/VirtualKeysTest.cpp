// The keys' codes as the program knows them from its original system.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include "XlibWindow.h"

namespace rupomo::platform::x11 {
namespace {

TEST(VirtualKeys, LettersDigitsAndNamedKeysGetTheirSystemCodes) {
  EXPECT_EQ(VirtualKeyOf(XK_a), 'A');
  EXPECT_EQ(VirtualKeyOf(XK_Z), 'Z');
  EXPECT_EQ(VirtualKeyOf(XK_7), '7');
  EXPECT_EQ(VirtualKeyOf(XK_Escape), 0x1B);
  EXPECT_EQ(VirtualKeyOf(XK_Return), 0x0D);
  EXPECT_EQ(VirtualKeyOf(XK_F5), 0x74);
  EXPECT_EQ(VirtualKeyOf(XK_Left), 0x25);
}

}  // namespace
}  // namespace rupomo::platform::x11
