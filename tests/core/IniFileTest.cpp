#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "TempDir.h"
#include "core/IniFile.h"
#include "units/SettingsFile.h"

namespace rupomo::ini {
namespace {

TEST(IniFindValueTest, ReadsTheFormsOtherProgramsWrite) {
  struct Case {
    const char* name;
    std::string contents;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"crlf", "[S]\r\nK=1\r\n", "1"},
      {"lf", "[S]\nK=2\n", "2"},
      {"no final line end", "[S]\nK=3", "3"},
      {"blanks around", "  [ S ]  \n  K  =  4  \n", "4"},
      {"ascii case", "[s]\nk=5\n", "5"},
      {"utf-8 bom", "\xEF\xBB\xBF[S]\nK=6\n", "6"},
      {"comments", "; note\n# note\n[S]\n;K=0\nK=7\n", "7"},
      {"quoted", "[S]\nK=\"8\"\n", "8"},
      {"empty value", "[S]\nK=\n", ""},
      {"other section", "[T]\nK=9\n", std::nullopt},
      {"key before any section", "K=9\n[S]\n", std::nullopt},
      {"missing key", "[S]\nL=9\n", std::nullopt},
      {"first of two", "[S]\nK=1\nK=2\n", "1"},
      {"section after another", "[T]\nK=1\n[S]\nK=10\n", "10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindValue(c.contents, "S", "K"), c.expected) << c.name;
  }
}

TEST(IniFindValueTest, CodePage932NamesFoldOnlyAsciiLetters) {
  // The trail byte 0x6F of 出 looks like "o"; folding it to "O" (0x4F) would
  // match another character.
  const std::string contents = std::string("[") + kSettingsSection + "]\r\n" + kFrequencyKey + "=50\r\n";
  EXPECT_EQ(FindValue(contents, kSettingsSection, kFrequencyKey), "50");
  std::string lookalike(kFrequencyKey);
  lookalike[1] = 'O';
  EXPECT_EQ(FindValue(contents, kSettingsSection, lookalike), std::nullopt);
  EXPECT_EQ(FindValue("[S]\ninterval=1\n", "S", "INTERVAL"), "1");
}

TEST(IniWithValueTest, WritesFromNothingWithCrlf) {
  std::string file = WithValue("", "S", "A", "1");
  file = WithValue(file, "S", "B", "2");
  EXPECT_EQ(file, "[S]\r\nA=1\r\nB=2\r\n");
}

TEST(IniWithValueTest, KeepsEverythingElseOfAnExistingFile) {
  const std::string before =
      "; my settings\n[Other]\nA=keep\n\n[S]\n; comment in S\nk = 5\nZ=z\n\n[Last]\nB=keep\n";
  EXPECT_EQ(WithValue(before, "S", "K", "30"),
            "; my settings\n[Other]\nA=keep\n\n[S]\n; comment in S\nk=30\nZ=z\n\n[Last]\nB=keep\n");
  EXPECT_EQ(WithValue(before, "S", "New", "1"),
            "; my settings\n[Other]\nA=keep\n\n[S]\n; comment in S\nk = 5\nZ=z\nNew=1\n\n[Last]\nB=keep\n");
  EXPECT_EQ(WithValue("[Other]\r\nA=1", "S", "K", "2"), "[Other]\r\nA=1\r\n[S]\r\nK=2\r\n");
}

TEST(IniParseIntTest, SignDigitsAndSaturation) {
  struct Case {
    std::string text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"30", 30},
      {"-5", -5},
      {"+7", 7},
      {"  12", 12},
      {"12abc", 12},
      {"abc", 0},
      {"-", 0},
      {"", 99},  // empty reads as the fallback
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"2147483648", std::numeric_limits<std::int32_t>::max()},
      {"99999999999999999999", std::numeric_limits<std::int32_t>::max()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"-99999999999", std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt(c.text, 99), c.expected) << c.text;
  }
}

class IniDiskTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_.File(name); }
  rupomo::testing::TempDir dir_;
};

TEST_F(IniDiskTest, MissingFileReadsAsFallbackAndWriteCreatesIt) {
  const std::string path = Path("X.INI");
  EXPECT_EQ(ReadInt(path, "S", "K", 0), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(WriteString(path, "S", "K", "12"));
  EXPECT_EQ(rupomo::testing::ReadBytes(path), "[S]\r\nK=12\r\n");
  EXPECT_EQ(ReadInt(path, "S", "K", 0), 12);
}

TEST_F(IniDiskTest, WriteReplacesTheFileWholeAndLeavesNoTemporaryBehind) {
  const std::string path = Path("X.INI");
  ASSERT_TRUE(WriteString(path, "S", "K", "1"));
  ASSERT_TRUE(WriteString(path, "S", "K", "2"));
  EXPECT_EQ(rupomo::testing::ReadBytes(path), "[S]\r\nK=2\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(IniDiskTest, AFileThatCannotBeReadIsNotReplaced) {
  const std::string path = Path("X.INI");
  {
    std::ofstream(path, std::ios::binary) << "[Other]\r\nKEEP=1\r\n";
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_write);
  if (std::ifstream(path).good()) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    GTEST_SKIP() << "this user reads files whatever their permissions (root)";
  }
  EXPECT_FALSE(WriteString(path, "S", "K", "30"));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  EXPECT_EQ(rupomo::testing::ReadBytes(path), "[Other]\r\nKEEP=1\r\n");
}

TEST_F(IniDiskTest, WriteIntoAMissingFolderFails) {
  EXPECT_FALSE(WriteString(Path("no-such-folder/X.INI"), "S", "K", "1"));
}

}  // namespace
}  // namespace rupomo::ini
