/*
 * Checks how the settings file is named, placed, read, repaired and written, using a headless
 * platform and real files in a temporary folder. Three ways of reading share the defaults of 30
 * and 30 but follow different rules: the saver's read repairs the file, the dialog's read leaves
 * it alone, and a hack's read lets given values replace those of the file. The tests with a table
 * of files put the file into its starting state for each case, call one function, then compare the
 * returned values and what is left on disk.
 */
#include "units/SettingsFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "HeadlessPlatform.h"
#include "SettingsBytes.h"
#include "TempDir.h"
#include "core/IniFile.h"

namespace rupomo {
namespace {

using platform::headless::HeadlessPlatform;
using platform::headless::HeadlessSystem;
using testing::TempDir;

using testing::kFrequencyKeyBytes;
using testing::kSettingsSectionBytes;
using testing::ReadBytes;
using testing::SettingsBytes;
using testing::WriteBytes;

const std::string kSectionLine = "[" + kSettingsSectionBytes + "]\r\n";

// Only a dot after the last separator starts an extension, and only the last such dot counts: the
// folder a.b stays whole, and saver.x.scr loses just .scr. A name without an extension, even an
// empty one, simply gains .INI, while a lone dot at the end is replaced.
TEST(IniNameForTest, ReplacesTheExtensionAfterTheLastSeparator) {
  struct Case {
    std::string exe;
    std::string expected;
  };
  const Case cases[] = {
      {"C:\\Windows\\RupomoSaver.scr", "C:\\Windows\\RupomoSaver.INI"},
      {"C:\\a.b\\saver", "C:\\a.b\\saver.INI"},
      {"C:saver.x.scr", "C:saver.x.INI"},
      {"/usr/local/bin/rupomosaver", "/usr/local/bin/rupomosaver.INI"},
      {"/home/u/my.saver/rupomosaver", "/home/u/my.saver/rupomosaver.INI"},
      {"/opt/RupomoSaver.SCR", "/opt/RupomoSaver.INI"},
      {"/opt/trailing.", "/opt/trailing.INI"},
      {"", ".INI"},
  };
  for (const Case& c : cases) EXPECT_EQ(IniNameFor(c.exe), c.expected) << c.exe;
}

TEST(IniNameForTest, KeepsAPathLongerThan255Characters) {
  // The folder is 301 characters long and the expected path 311, so a result cut at 255 would not
  // match.
  const std::string folder = "/" + std::string(300, 'd');
  EXPECT_EQ(IniNameFor(folder + "/saver.scr"), folder + "/saver.INI");
}

class SettingsFileTest : public ::testing::Test {
 protected:
  // platform_ is built from system_, so system_ must stay declared first: members are initialised
  // in the order of their declaration, not of this list.
  SettingsFileTest() : platform_(system_, {}) {}
  std::string Ini() const { return dir_.File("RupomoSaver.INI"); }
  HeadlessSystem system_;
  HeadlessPlatform platform_;
  TempDir dir_;
};

TEST_F(SettingsFileTest, SaverCreatesTheFileByteForByteWhenThereIsNone) {
  const TSettings s = ReadAndRepairSaverSettings(platform_, Ini());
  EXPECT_EQ(s.Interval, 30);
  EXPECT_EQ(s.Frequency, 30);
  // The bytes are spelled out instead of built with SettingsBytes, so a mistake in that helper
  // cannot hide here. A hex escape takes in every hex digit that follows it, so a digit or a
  // letter from A to F placed right after one would change the byte.
  EXPECT_EQ(ReadBytes(Ini()),
            "[\x83\x8B\x83\x7C\x83\x82\x83\x5A\x81\x5B\x83\x6F\x81\x5B\x82\xCC\x8F\xEE\x95\xF1]\r\n"
            "INTERVAL=30\r\n"
            "\x8F\x6F\x8C\xBB\x95\x70\x93\x78=30\r\n");
}

// The saver accepts an interval from 1 and a frequency from 5, and these cases show no upper
// bound: 500 and 101 are kept. The two values are judged as a pair, so one bad value resets both:
// 20 with 4 becomes 30 with 30, although 20 alone would do. An accepted file must keep its exact
// bytes.
TEST_F(SettingsFileTest, SaverRepairsOrKeepsByTheLowerBounds) {
  struct Case {
    const char* name;
    std::string file;
    TSettings expected;
    bool rewritten;
  };
  const std::string onlyFrequency = kSectionLine + kFrequencyKeyBytes + "=50\r\n";
  const Case cases[] = {
      {"interval 0", SettingsBytes("0", "50"), {30, 30}, true},
      {"interval missing", onlyFrequency, {30, 30}, true},
      {"interval negative", SettingsBytes("-7", "50"), {30, 30}, true},
      {"interval not a number", SettingsBytes("fast", "50"), {30, 30}, true},
      {"frequency 4", SettingsBytes("20", "4"), {30, 30}, true},
      {"frequency 5", SettingsBytes("20", "5"), {20, 5}, false},
      {"interval 1", SettingsBytes("1", "50"), {1, 50}, false},
      {"interval 500", SettingsBytes("500", "50"), {500, 50}, false},
      {"frequency 101", SettingsBytes("20", "101"), {20, 101}, false},
  };
  for (const Case& c : cases) {
    WriteBytes(Ini(), c.file);
    const TSettings s = ReadAndRepairSaverSettings(platform_, Ini());
    EXPECT_EQ(s.Interval, c.expected.Interval) << c.name;
    EXPECT_EQ(s.Frequency, c.expected.Frequency) << c.name;
    const std::string after = ReadBytes(Ini());
    if (c.rewritten) {
      // Looking the values up by key keeps this check independent of where the repair puts a key
      // that was missing.
      EXPECT_EQ(ini::FindValue(after, kSettingsSection, kIntervalKey), "30") << c.name;
      EXPECT_EQ(ini::FindValue(after, kSettingsSection, kFrequencyKey), "30") << c.name;
    } else {
      EXPECT_EQ(after, c.file) << c.name;
    }
  }
}

TEST_F(SettingsFileTest, RepairKeepsOtherContentOfTheFile) {
  // The section to repair stands between a comment, another section and a tail, so a repair that
  // dropped or moved any of them would change the compared bytes.
  const std::string before = "; written by hand\r\n[Other]\r\nX=1\r\n\r\n" + SettingsBytes("0", "50") + "[Tail]\r\nY=2\r\n";
  WriteBytes(Ini(), before);
  ReadAndRepairSaverSettings(platform_, Ini());
  EXPECT_EQ(ReadBytes(Ini()),
            "; written by hand\r\n[Other]\r\nX=1\r\n\r\n" + SettingsBytes("30", "30") + "[Tail]\r\nY=2\r\n");
}

// A repair that cannot be stored (here the file is a folder's path that is
// missing) leaves the saver on the standard values and says why on stderr.
TEST_F(SettingsFileTest, ARepairThatCannotBeStoredIsSaidOnStderr) {
  const std::string ini = dir_.File("no-such-folder/sub") + "/RupomoSaver.INI";
  std::filesystem::create_directories(dir_.File("no-such-folder"));
  // A regular file now holds the name that the path needs as a folder. Merely leaving the folder
  // out would not do, since a write makes missing folders itself.
  WriteBytes(dir_.File("no-such-folder/sub"), "a file where the folder would be");
  ::testing::internal::CaptureStderr();
  const TSettings s = ReadAndRepairSaverSettings(platform_, ini);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.Interval, 30);
  EXPECT_EQ(s.Frequency, 30);
  // The reason after the colon is left open; the newline count below holds the whole message to
  // one line.
  EXPECT_NE(said.find("cannot store the repaired settings in " + ini + ": "), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

  ::testing::internal::CaptureStderr();
  // This file is missing too, but its folder exists, so the repair succeeds. The message thus
  // belongs to the failed write and not to the repair as such.
  ReadAndRepairSaverSettings(platform_, Ini());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a repair that was stored says nothing";
}

// Unlike the saver's read, this one has an upper bound of 100 for both values and judges each
// alone: 500 with 70 gives 30 with 70. A value out of range becomes the default 30, not the
// nearest bound. The file must stay as it was, and a missing one must not be created.
TEST_F(SettingsFileTest, DialogClampsEachValueOnItsOwnAndWritesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    TSettings expected;
  };
  const Case cases[] = {
      {"no file", std::nullopt, {30, 30}},
      {"50 and 70", SettingsBytes("50", "70"), {50, 70}},
      {"interval 500", SettingsBytes("500", "70"), {30, 70}},
      {"interval 0", SettingsBytes("0", "70"), {30, 70}},
      {"frequency 101", SettingsBytes("50", "101"), {50, 30}},
      {"frequency 4", SettingsBytes("50", "4"), {50, 30}},
      {"bounds", SettingsBytes("100", "5"), {100, 5}},
  };
  for (const Case& c : cases) {
    // Clears what the case before left behind, so that a case without a file really starts with
    // none.
    std::filesystem::remove(Ini());
    if (c.file) WriteBytes(Ini(), *c.file);
    const TSettings s = ReadDialogSettings(platform_, Ini());
    EXPECT_EQ(s.Interval, c.expected.Interval) << c.name;
    EXPECT_EQ(s.Frequency, c.expected.Frequency) << c.name;
    EXPECT_EQ(std::filesystem::exists(Ini()), c.file.has_value()) << c.name;
    if (c.file) {
      EXPECT_EQ(ReadBytes(Ini()), *c.file) << c.name;
    }
  }
}

// A settings path that is no regular file: both reads give the default
// values, nothing replaces it, and the dialog's write says why it failed.
TEST_F(SettingsFileTest, APathThatIsNoRegularFileGivesTheDefaultsAndIsKept) {
  std::filesystem::create_directory(Ini());
  const TSettings saver = ReadAndRepairSaverSettings(platform_, Ini());
  EXPECT_EQ(saver.Interval, 30);
  EXPECT_EQ(saver.Frequency, 30);
  const TSettings dialog = ReadDialogSettings(platform_, Ini());
  EXPECT_EQ(dialog.Interval, 30);
  EXPECT_EQ(dialog.Frequency, 30);
  const platform::FileWriteResult result = WriteDialogSettings(platform_, Ini(), 40, 50);
  EXPECT_FALSE(result.Written);
  EXPECT_EQ(result.Reason, "Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(Ini()));
  // An empty folder also shows that the failed writes left no file of their own inside it.
  EXPECT_TRUE(std::filesystem::is_empty(Ini()));
}

TEST_F(SettingsFileTest, DialogWriteIsAcceptedByTheSaver) {
  // 1 and 5 are the lowest values the saver accepts, so its read must return them without falling
  // back to 30.
  EXPECT_TRUE(WriteDialogSettings(platform_, Ini(), 1, 5).Written);
  EXPECT_EQ(ReadBytes(Ini()), SettingsBytes("1", "5"));
  const TSettings s = ReadAndRepairSaverSettings(platform_, Ini());
  EXPECT_EQ(s.Interval, 1);
  EXPECT_EQ(s.Frequency, 5);
}

TEST_F(SettingsFileTest, TheFileIsBesideAProgramInAWritableFolderElseTheUsersOwn) {
  struct Case {
    const char* name;
    std::string exe;
    std::set<std::string> readOnly;
    std::string userFile;
    std::string expected;
  };
  const Case cases[] = {
      {"writable folder", "/opt/r/rupomosaver", {}, "/home/u/.config/rupomosaver/rupomosaver.INI",
       "/opt/r/rupomosaver.INI"},
      {"installed", "/usr/libexec/xscreensaver/rupomosaver", {"/usr/libexec/xscreensaver"},
       "/home/u/.config/rupomosaver/rupomosaver.INI", "/home/u/.config/rupomosaver/rupomosaver.INI"},
      {"System32", "C:\\Windows\\System32\\RupomoSaver.scr", {"C:\\Windows\\System32"},
       "C:\\Users\\u\\AppData\\Roaming\\RupomoSaver\\RupomoSaver.INI",
       "C:\\Users\\u\\AppData\\Roaming\\RupomoSaver\\RupomoSaver.INI"},
      {"a drive's top folder", "C:\\RupomoSaver.scr", {"C:\\"}, "U:\\own.INI", "U:\\own.INI"},
      {"the root folder", "/rupomosaver", {"/"}, "/own.INI", "/own.INI"},
      {"no user's file to go to", "/usr/bin/rupomosaver", {"/usr/bin"}, "", "/usr/bin/rupomosaver.INI"},
  };
  for (const Case& c : cases) {
    platform_.ReadOnlyFolders = c.readOnly;
    platform_.UserSettingsPath = c.userFile;
    EXPECT_EQ(SettingsPathFor(platform_, c.exe), c.expected) << c.name;
  }
}

TEST_F(SettingsFileTest, WritesMakeTheFoldersOfTheUsersOwnFile) {
  const std::string own = dir_.File("config/rupomosaver/rupomosaver.INI");
  ReadAndRepairSaverSettings(platform_, own);
  EXPECT_EQ(ReadBytes(own), SettingsBytes("30", "30"));
  // Removing the whole tree makes the dialog's write create both folders again, so each of the two
  // writers is tested on its own.
  std::filesystem::remove_all(dir_.File("config"));
  WriteDialogSettings(platform_, own, 40, 60);
  EXPECT_EQ(ReadBytes(own), SettingsBytes("40", "60"));
  const auto made = std::filesystem::status(dir_.File("config/rupomosaver")).permissions();
  // The mask drops special bits such as set-group-ID, which a new folder can inherit from its
  // parent. What remains must be full access for the owner and none for anyone else.
  EXPECT_EQ(made & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

// The results follow in two steps: the file's pair is first judged by the saver's rules, then the
// given values replace theirs and the new pair is judged again. With 0 and 40 in the file the
// first step gives 30 and 30, so a given interval of 5 yields 5 and 30, not 5 and 40. With 20 and
// 40, a given interval of 0 makes the pair bad and yields 30 and 30. The file is rewritten only
// when nothing is given and it may be used.
TEST_F(SettingsFileTest, AHacksValuesReplaceTheFilesUnderTheSaversRulesAndAreNotWritten) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    // Empty means not given, which differs from a given 0: the 0 replaces the file's value and
    // then fails the lower bound.
    std::optional<std::int32_t> interval;
    std::optional<std::int32_t> frequency;
    TSettings expected;
    std::optional<std::string> after;  // the file afterwards
    // The default lets the cases that use the file leave this out; the later ones set it to true
    // as their last value.
    bool noSettingsFile = false;
  };
  const Case cases[] = {
      {"both given", SettingsBytes("20", "40"), 50, 7, {50, 7}, SettingsBytes("20", "40")},
      {"interval given", SettingsBytes("20", "40"), 100, {}, {100, 40}, SettingsBytes("20", "40")},
      {"frequency given, no file", std::nullopt, {}, 200, {30, 200}, std::nullopt},
      {"given interval 0 repairs both", SettingsBytes("20", "40"), 0, {}, {30, 30}, SettingsBytes("20", "40")},
      {"given frequency 4 repairs both", SettingsBytes("20", "40"), {}, 4, {30, 30}, SettingsBytes("20", "40")},
      // A file the saver would repair counts as repaired, but stays as it is.
      {"a bad file value with one given", SettingsBytes("0", "40"), {}, 50, {30, 50}, SettingsBytes("0", "40")},
      {"a bad file value given anew", SettingsBytes("0", "40"), 5, {}, {5, 30}, SettingsBytes("0", "40")},
      {"none given: the saver's read", SettingsBytes("0", "40"), {}, {}, {30, 30}, SettingsBytes("30", "30")},
      // Without the file, what is not given is its default, whatever the
      // file holds; nothing is read or repaired.
      {"no file: none given", SettingsBytes("90", "70"), {}, {}, {30, 30}, SettingsBytes("90", "70"), true},
      {"no file: frequency given", SettingsBytes("90", "70"), {}, 9, {30, 9}, SettingsBytes("90", "70"), true},
      {"no file: both given", SettingsBytes("0", "40"), 50, 100, {50, 100}, SettingsBytes("0", "40"), true},
      {"no file: a bad value repairs both", SettingsBytes("90", "70"), 0, 70, {30, 30}, SettingsBytes("90", "70"),
       true},
      {"no file, none there", std::nullopt, {}, {}, {30, 30}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Ini());
    if (c.file) WriteBytes(Ini(), *c.file);
    const TSettings s = ReadHackSettings(platform_, Ini(), c.interval, c.frequency, c.noSettingsFile);
    EXPECT_EQ(s.Interval, c.expected.Interval) << c.name;
    EXPECT_EQ(s.Frequency, c.expected.Frequency) << c.name;
    // Catches a file created where there was none as well as one that was lost; the bytes can be
    // compared only if a file is expected.
    EXPECT_EQ(std::filesystem::exists(Ini()), c.after.has_value()) << c.name;
    if (c.after) {
      EXPECT_EQ(ReadBytes(Ini()), *c.after) << c.name;
    }
  }
}

}  // namespace
}  // namespace rupomo
