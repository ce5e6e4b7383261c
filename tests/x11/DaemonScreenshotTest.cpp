// The daemon's screenshot as the backend reads it: scaled to the window we
// were given, and left out when the user's XScreenSaver settings say so.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DaemonScreenshot.h"

namespace rupomo::platform::x11 {
namespace {

std::vector<std::uint32_t> Scaled(const std::vector<std::uint32_t>& picture, int width, int height, int toWidth,
                                  int toHeight) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(toWidth) * static_cast<std::size_t>(toHeight), 0xDEAD);
  ScalePicture(picture, width, height, PixelBuffer{out.data(), toWidth, toHeight, toWidth});
  return out;
}

TEST(ScalePictureTest, SameSizeCopiesShrinkingAveragesGrowingRepeats) {
  const std::vector<std::uint32_t> picture = {0x000000, 0x0000FF, 0xFF0000, 0x00FF00,   //
                                              0x0000FF, 0x000000, 0x00FF00, 0xFF0000};  // 4 x 2
  EXPECT_EQ(Scaled(picture, 4, 2, 4, 2), picture);
  // Each 2 x 2 block becomes its mean, rounded.
  EXPECT_EQ(Scaled(picture, 4, 2, 2, 1), (std::vector<std::uint32_t>{0x000080, 0x808000}));
  // Each pixel becomes a 2 x 2 block.
  const std::vector<std::uint32_t> two = {0x102030, 0x405060};
  EXPECT_EQ(Scaled(two, 2, 1, 4, 2),
            (std::vector<std::uint32_t>{0x102030, 0x102030, 0x405060, 0x405060, 0x102030, 0x102030, 0x405060, 0x405060}));
  // A whole screen into a preview of uneven proportions: every pixel is set
  // from inside the picture.
  std::vector<std::uint32_t> screen(640 * 480, 0x336699);
  const std::vector<std::uint32_t> preview = Scaled(screen, 640, 480, 151, 97);
  EXPECT_EQ(preview, std::vector<std::uint32_t>(151 * 97, 0x336699));
}

TEST(DesktopImagesAllowedTest, OnlyAFalseGrabDesktopImagesForbidsThem) {
  struct Case {
    const char* text;
    bool allowed;
  };
  const Case cases[] = {
      {"", true},
      {"mode:\t\tone\ngrabDesktopImages:\tTrue\n", true},
      {"grabDesktopImages:\tFalse\n", false},
      {"  grabDesktopImages :  false  \n", false},
      {"grabDesktopImages: no\n", false},
      {"grabDesktopImages: Off\r\n", false},
      {"*grabDesktopImages: False\n", false},
      {"xscreensaver.grabDesktopImages: False\n", false},
      {"grabDesktopImages: False\ngrabDesktopImages: True\n", true},  // the last one counts
      {"grabVideoFrames: False\n", true},
      {"! grabDesktopImages is a setting\ngrabDesktopImagesX: False\n", true},
      {"programs: \"x\" foo --grabDesktopImages: False \\n\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopImagesAllowed(c.text), c.allowed) << c.text;
}

}  // namespace
}  // namespace rupomo::platform::x11
