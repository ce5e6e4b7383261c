// The autostart entry that the dialog writes: the Exec= line names any
// program path safely, and the wait reads back from what was written.
#include <gtest/gtest.h>

#include <string>

#include "AutostartEntry.h"

namespace rupomo::platform::linuxdesktop {
namespace {

TEST(AutostartEntry, ExecArgumentQuotesAndEscapesByTheDesktopEntryRules) {
  struct Case {
    const char* path;
    const char* exec;  // as it stands in the file
  };
  // Two layers of escaping meet here. Inside quotes a backslash goes before each double quote,
  // backtick, dollar sign and backslash, and then the file's string escaping doubles every
  // backslash. So $ ends up behind two backslashes, and one backslash in the path becomes four in
  // the file. A percent sign is doubled because a single one would start a field code; that alone
  // needs no quotes.
  for (const Case& c : {
           Case{"/usr/bin/rupomosaver", "/usr/bin/rupomosaver"},
           Case{"/home/a b/rupomosaver", "\"/home/a b/rupomosaver\""},
           Case{"/x/100%/r", "/x/100%%/r"},
           Case{"/x/$HOME/r", "\"/x/\\\\$HOME/r\""},
           Case{"/x/say \"hi\"/r", "\"/x/say \\\\\"hi\\\\\"/r\""},
           Case{"/x/back\\slash/r", "\"/x/back\\\\\\\\slash/r\""},
           Case{"/x/`id`/r", "\"/x/\\\\`id\\\\`/r\""},
           Case{"/x/it's;&|<>~*?#()/r", "\"/x/it's;&|<>~*?#()/r\""},
           Case{"/x/ルポモ/r", "/x/ルポモ/r"},
       }) {
    EXPECT_EQ(DesktopExecArgument(c.path).value_or("(none)"), c.exec) << c.path;
  }
  // A raw line break would end the Exec= line early, so the path is refused rather than escaped.
  EXPECT_FALSE(DesktopExecArgument("/x/line\nbreak/r"));
  EXPECT_FALSE(DesktopExecArgument("/x/tab\there/r")) << "a control character";
}

TEST(AutostartEntry, TheWholeEntryAndItsWaitReadBack) {
  EXPECT_EQ(AutostartEntryText("/opt/my saver/rupomosaver", 7).value_or(""),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=RupomoSaver\n"
            "Name[ja]=ルポモセーバー\n"
            "Comment=Starts the screen saver after a time without input\n"
            "Comment[ja]=操作がないとスクリーンセーバーを開始します\n"
            "Exec=\"/opt/my saver/rupomosaver\" --idle 7\n"
            "Icon=rupomosaver\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // The wait must be found behind a quoted path that itself holds a blank.
  EXPECT_EQ(IdleMinutesInEntry(*AutostartEntryText("/opt/my saver/rupomosaver", 7)), 7);
  // A path that cannot be quoted gives no entry at all, not one without its Exec= line.
  EXPECT_FALSE(AutostartEntryText("/x/line\nbreak/r", 7));
}

TEST(AutostartEntry, WaitIsReadFromTheExecLineOfAnEntryThatIsOn) {
  struct Case {
    const char* what;
    const char* text;
    int minutes;  // 0: none
  };
  // Numbers outside the range are pulled to its ends, 0.05 to 1 and 9999 to 540, while text that
  // is no number gives none.
  for (const Case& c : {
           Case{"ours", "[Desktop Entry]\nExec=rupomosaver --idle 12\n", 12},
           Case{"fractional, edited by hand", "[Desktop Entry]\nExec=rupomosaver --idle 0.05\n", 1},
           Case{"beyond the range", "[Desktop Entry]\nExec=rupomosaver --idle 9999\n", 540},
           Case{"blanks and CR", "[Desktop Entry]\r\n Exec = rupomosaver --idle 3 \r\n", 3},
           Case{"hidden", "[Desktop Entry]\nExec=rupomosaver --idle 5\nHidden=true\n", 0},
           Case{"turned off in GNOME", "[Desktop Entry]\nExec=rupomosaver --idle 5\nX-GNOME-Autostart-enabled=false\n", 0},
           Case{"no --idle", "[Desktop Entry]\nExec=rupomosaver /s\n", 0},
           Case{"not a number", "[Desktop Entry]\nExec=rupomosaver --idle ten\n", 0},
           Case{"another group", "[Desktop Action x]\nExec=rupomosaver --idle 5\n", 0},
           Case{"empty", "", 0},
       }) {
    SCOPED_TRACE(c.what);
    const std::optional<std::int32_t> read = IdleMinutesInEntry(c.text);
    if (c.minutes == 0) {
      EXPECT_FALSE(read);
    } else {
      // No case expects -1, so a missing wait fails here instead of matching.
      EXPECT_EQ(read.value_or(-1), c.minutes);
    }
  }
}

}  // namespace
}  // namespace rupomo::platform::linuxdesktop
