// The daemon's screenshot as the backend reads it: scaled to the window we
// were given, and left out unless XScreenSaver's settings let hacks show it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "DaemonScreenshot.h"
#include "XScreenSaverSettings.h"

namespace rupomo::platform::x11 {
namespace {

// Checks picture scaling and the reading of the grabDesktopImages setting by calling the functions
// directly on values built in the test. Pixels are plain arrays, settings and server resources are
// strings, and the file search asks a lambda instead of the disk. Only the last test touches real
// files, in a temporary folder that it makes and removes itself. The tests share no state and can
// run in any order. The helper here fills its result with 0xDEAD first, so a pixel that
// ScalePicture leaves out shows up in the comparison.
std::vector<std::uint32_t> Scaled(const std::vector<std::uint32_t>& picture, int width, int height, int toWidth,
                                  int toHeight) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(toWidth) * static_cast<std::size_t>(toHeight), 0xDEAD);
  ScalePicture(picture, width, height, PixelBuffer{out.data(), toWidth, toHeight, toWidth});
  return out;
}

TEST(ScalePictureTest, SameSizeCopiesShrinkingAveragesGrowingRepeats) {
  // Halved, the left block holds two 0x0000FF and two black pixels: blue is 510 / 4 = 127.5, which
  // must round up to 0x80, where cutting off would give 0x7F. The right block does the same in red
  // and green.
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
  // Neither 640 / 151 nor 480 / 97 is whole, so the blocks cannot all be equal. In a picture of
  // one colour every mean is that colour, whichever pixels a block takes in.
  const std::vector<std::uint32_t> preview = Scaled(screen, 640, 480, 151, 97);
  EXPECT_EQ(preview, std::vector<std::uint32_t>(151 * 97, 0x336699));
}

TEST(XScreenSaverSettingsTest, TheLastReadableGrabDesktopImagesLineOfTheUsersFileCounts) {
  struct Case {
    const char* text;
    // No value means that no line decided, which is not the same as False.
    std::optional<bool> value;
  };
  // The name counts bare, after "*" or after "xscreensaver.", but not as the start of a longer
  // name or inside another setting's value.
  const Case cases[] = {
      {"", std::nullopt},
      {"mode:\t\tone\ngrabDesktopImages:\tTrue\n", true},
      {"grabDesktopImages:\tFalse\n", false},
      {"  grabDesktopImages :  false  \n", false},
      {"grabDesktopImages: no\n", false},
      {"grabDesktopImages: On\r\n", true},
      {"*grabDesktopImages: False\n", false},
      {"xscreensaver.grabDesktopImages: 0\n", false},
      {"grabDesktopImages: False\ngrabDesktopImages: True\n", true},
      {"grabDesktopImages: True\ngrabDesktopImages: maybe\n", true},  // a word Xt cannot read changes nothing
      {"grabVideoFrames: True\n", std::nullopt},
      {"! grabDesktopImages is a setting\ngrabDesktopImagesX: True\n", std::nullopt},
      {"programs: \"x\" foo --grabDesktopImages: True \\n\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(GrabDesktopImagesInSettings(c.text), c.value) << c.text;
}

TEST(XScreenSaverSettingsTest, TheAppDefaultsFileIsTheFirstUsableOneOnXtsSearchPath) {
  struct Case {
    const char* path;
    const char* locale;
    // Stands in for the disk. Its order has no meaning; the search path alone decides which file
    // wins.
    std::vector<std::string> usable;
    const char* found;
  };
  // For ja_JP.UTF-8, %l is ja, %t is JP and %c is UTF-8. The full locale under /usr/lib still
  // beats the bare language under /etc. In de_AT.ISO-8859-15@euro the part from @ on is dropped.
  const Case cases[] = {
      // Debian's path without a locale: the system-wide file.
      {kDefaultFileSearchPath, "", {"/etc/X11/app-defaults/XScreenSaver"}, "/etc/X11/app-defaults/XScreenSaver"},
      {kDefaultFileSearchPath, "C.UTF-8", {"/etc/X11/app-defaults/XScreenSaver"}, "/etc/X11/app-defaults/XScreenSaver"},
      // A file for the locale, then for the language, comes first.
      {kDefaultFileSearchPath,
       "ja_JP.UTF-8",
       {"/etc/X11/app-defaults/XScreenSaver", "/etc/X11/ja/app-defaults/XScreenSaver"},
       "/etc/X11/ja/app-defaults/XScreenSaver"},
      {kDefaultFileSearchPath,
       "ja_JP.UTF-8",
       {"/etc/X11/ja/app-defaults/XScreenSaver", "/usr/lib/X11/ja_JP.UTF-8/app-defaults/XScreenSaver"},
       "/usr/lib/X11/ja_JP.UTF-8/app-defaults/XScreenSaver"},
      {kDefaultFileSearchPath, "", {}, ""},
      // XFILESEARCHPATH as a user sets it.
      {"/home/u/ad/%N:/etc/X11/%T/%N", "", {"/etc/X11/app-defaults/XScreenSaver"}, "/etc/X11/app-defaults/XScreenSaver"},
      {"/home/u/ad/%N%S%C::/etc/X11/%T/%N", "", {"/home/u/ad/XScreenSaver"}, "/home/u/ad/XScreenSaver"},
      {"/x/%l_%t.%c/%N", "de_AT.ISO-8859-15@euro", {"/x/de_AT.ISO-8859-15/XScreenSaver"},
       "/x/de_AT.ISO-8859-15/XScreenSaver"},
      {"/x/100%%/%N", "", {"/x/100%/XScreenSaver"}, "/x/100%/XScreenSaver"},
  };
  for (const Case& c : cases) {
    const auto usable = [&c](const std::string& path) {
      return std::find(c.usable.begin(), c.usable.end(), path) != c.usable.end();
    };
    EXPECT_EQ(ResolveAppDefaults(c.path, c.locale, usable), c.found) << c.path << " in " << c.locale;
  }
}

TEST(XScreenSaverSettingsTest, TheServersResourcesGoOverTheAppDefaults) {
  // A writable array, because mkdtemp puts the real name over the X's.
  char folder[] = "/tmp/rupomo-xrm-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string appDefaults = std::string(folder) + "/XScreenSaver";
  const std::string xdefaults = std::string(folder) + "/.Xdefaults";
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // anything reads it.
  auto write = [](const std::string& path, const char* text) { std::ofstream(path, std::ios::binary) << text; };
  write(appDefaults, "*timeout:\t0:10:00\n*grabDesktopImages:\tFalse\n*grabVideoFrames:\tFalse\n");
  // Says the opposite of the app-defaults, so a result shows whether this file was read.
  write(xdefaults, "xscreensaver.grabDesktopImages: yes\n");
  struct Case {
    const char* name;
    std::string file;
    // Null means that the server has no resources, and .Xdefaults is read instead. An empty string
    // is a set of resources without entries, and .Xdefaults stays unread.
    const char* server;
    std::optional<bool> value;
  };
  const Case cases[] = {
      {"the app-defaults alone", appDefaults, "", false},
      {"the server's wildcard", appDefaults, "*grabDesktopImages: True\n", true},
      {"the server's, for xscreensaver", appDefaults, "XScreenSaver*grabDesktopImages:\ton\n", true},
      {"the server's, for another program", appDefaults, "xterm*grabDesktopImages: True\n", false},
      {"no server resources: ~/.Xdefaults", appDefaults, nullptr, true},
      {"no app-defaults file", "", "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GrabDesktopImagesInResources(c.file, c.server, xdefaults), c.value) << c.name;
  std::remove(appDefaults.c_str());
  std::remove(xdefaults.c_str());
  // rmdir removes only an empty folder, so both files go first.
  rmdir(folder);
}

}  // namespace
}  // namespace rupomo::platform::x11
