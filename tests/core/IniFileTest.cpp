#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/IniFile.h"
#include "platform/IniFileOnDisk.h"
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

TEST(IniFindValueTest, ANameEndingInALeadByteMatchesItself) {
  // 0x97 starts a two-byte character; here the name ends before its trail.
  for (const std::string name : {"\x97", "a\x97", "\x83\x8B\x97", "\x9F\xFF\xFF\x97"}) {
    const std::string file = WithValue("", name, name, "1");
    EXPECT_EQ(FindValue(file, name, name), "1") << file;
    EXPECT_EQ(WithValue(file, name, name, "1"), file) << "written twice: " << file;
  }
  EXPECT_EQ(FindValue("[a\x97]\nk=1\n", "A\x97", "K"), "1");
  EXPECT_EQ(FindValue("[a\x97]\nk=1\n", "a\x98", "k"), std::nullopt);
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

TEST(IniWithValueTest, AFinalCarriageReturnIsALineEndCutShort) {
  // Before and after a write, the last value reads without the CR: the write
  // completes the CRLF instead of making the CR part of a new line end.
  struct Case {
    const char* name;
    std::string before;
    const char* section;  // holding A
    std::string value;    // of A, before and after
    std::string after;    // once S/K=2 is written
  };
  const Case cases[] = {
      {"blank before the CR", "[T]\nA=x \r", "T", "x", "[T]\nA=x \r\n[S]\nK=2\n"},
      {"quoted value", "[T]\r\nA=\"q \"\r", "T", "q ", "[T]\r\nA=\"q \"\r\n[S]\r\nK=2\r\n"},
      {"in the written section", "[S]\nA=x\r", "S", "x", "[S]\nA=x\r\nK=2\n"},
  };
  for (const Case& c : cases) {
    const std::string after = WithValue(c.before, "S", "K", "2");
    EXPECT_EQ(after, c.after) << c.name;
    EXPECT_EQ(FindValue(c.before, c.section, "A"), c.value) << c.name;
    EXPECT_EQ(FindValue(after, c.section, "A"), c.value) << c.name;
    EXPECT_EQ(FindValue(after, "S", "K"), "2") << c.name;
  }
  // Replacing the last value keeps the CR where it was.
  EXPECT_EQ(WithValue("[S]\nK=1\r", "S", "K", "2"), "[S]\nK=2\r");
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

TEST_F(IniDiskTest, WriteIntoAMissingFolderFailsWithTheSystemsReason) {
  std::error_code error;
  EXPECT_FALSE(WriteString(Path("no-such-folder/X.INI"), "S", "K", "1", error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// Paths that are there but are no regular file read as missing at once (a
// FIFO with no writer included: the read would wait for one for ever) and
// are never replaced by a write.
TEST_F(IniDiskTest, APathThatIsNoRegularFileReadsAsMissingAndIsKept) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    fs::file_type type;
    std::error_code reason;
  };
  const Case cases[] = {
      {"folder", [](const std::string& p) { fs::create_directory(p); }, fs::file_type::directory,
       std::make_error_code(std::errc::is_a_directory)},
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo,
       NotARegularFile()},
      {"socket",
       [](const std::string& p) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(p.size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, p.c_str());
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);  // the socket file stays
       },
       fs::file_type::socket, std::make_error_code(std::errc::no_such_device_or_address)},
      {"dangling link", [](const std::string& p) { fs::create_symlink("nowhere", p); }, fs::file_type::symlink,
       std::make_error_code(std::errc::no_such_file_or_directory)},
      {"link to a device", [](const std::string& p) { fs::create_symlink("/dev/null", p); }, fs::file_type::symlink,
       NotARegularFile()},
  };
  for (const Case& c : cases) {
    const fs::path folder = dir_.Path() / c.name;
    fs::create_directory(folder);
    const std::string path = (folder / "X.INI").string();
    c.make(path);
    EXPECT_EQ(ReadInt(path, "S", "K", 7), 7) << c.name;
    std::error_code error;
    EXPECT_FALSE(WriteString(path, "S", "K", "1", error)) << c.name;
    EXPECT_EQ(error, c.reason) << c.name << ": " << error.message();
    EXPECT_EQ(fs::symlink_status(path).type(), c.type) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << c.name;
  }
}

// Each write makes a temporary file of its own: whatever is beside the
// settings file under a name like it (a link, a folder) is neither followed
// nor removed, and the write goes through.
TEST_F(IniDiskTest, NamesBesideTheFileAreNeitherFollowedNorRemoved) {
  namespace fs = std::filesystem;
  const std::string path = Path("X.INI");
  std::ofstream(path, std::ios::binary) << "[S]\r\nK=1\r\n";
  std::ofstream(Path("victim"), std::ios::binary) << "victim";
  fs::create_symlink("victim", path + ".new");
  fs::create_directory(path + ".tmp");
  EXPECT_TRUE(WriteString(path, "S", "K", "2"));
  EXPECT_EQ(rupomo::testing::ReadBytes(path), "[S]\r\nK=2\r\n");
  EXPECT_EQ(rupomo::testing::ReadBytes(Path("victim")), "victim");
  EXPECT_TRUE(fs::is_symlink(path + ".new"));
  EXPECT_TRUE(fs::is_directory(path + ".tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 4);
}

// Several processes repairing the same file at once (a daemon runs one saver
// per monitor) each succeed, and the file ends whole: one writer's contents.
TEST_F(IniDiskTest, WritersAtTheSameMomentEachEndWithAWholeFile) {
  namespace fs = std::filesystem;
  const std::string path = Path("X.INI");
  std::string padding;
  for (int i = 0; i < 100; ++i) padding += "; a long line, so that a write takes a while to finish\r\n";
  std::ofstream(path, std::ios::binary) << "[S]\r\n" << padding;
  constexpr int kWriters = 6;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool all = true;
      for (int round = 0; round < 40; ++round) all = WriteString(path, "S", "K", std::to_string(w)) && all;
      _exit(all ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
  const std::string contents = rupomo::testing::ReadBytes(path);
  const std::int32_t value = ReadInt(path, "S", "K", -1);
  ASSERT_GE(value, 0);
  ASSERT_LT(value, kWriters);
  EXPECT_EQ(contents, "[S]\r\n" + padding + "K=" + std::to_string(value) + "\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1);
}

// A settings file that is a link (into a dotfiles folder, say) stays a link;
// the file it names gets the new contents. The replaced file keeps its
// permissions; a new one gets the usual ones.
TEST_F(IniDiskTest, ALinkStaysALinkAndAReplacedFileKeepsItsPermissions) {
  namespace fs = std::filesystem;
  const std::string real = Path("real.INI");
  const std::string link = Path("X.INI");
  std::ofstream(real, std::ios::binary) << "[S]\r\nK=1\r\n";
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real.INI", link);
  ASSERT_TRUE(WriteString(link, "S", "K", "2"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real.INI");
  EXPECT_EQ(rupomo::testing::ReadBytes(real), "[S]\r\nK=2\r\n");
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 2);

  const mode_t mask = umask(022);
  const std::string made = Path("NEW.INI");
  ASSERT_TRUE(WriteString(made, "S", "K", "3"));
  umask(mask);
  EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                 fs::perms::others_read);
}

// A write that runs out of room half-way (the file-size limit here, as a
// full disk would) leaves the file whole and no temporary file behind.
TEST_F(IniDiskTest, AWriteThatRunsOutOfRoomLeavesTheFileAsItWas) {
  namespace fs = std::filesystem;
  const std::string path = Path("X.INI");
  std::string original = "[S]\r\nK=1\r\n";
  for (int i = 0; i < 200; ++i) original += "; a line that the new file must keep as well\r\n";
  std::ofstream(path, std::ios::binary) << original;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::error_code error;
    const bool written = WriteString(path, "S", "K", "2", error);
    _exit(written ? 1 : error == std::errc::file_too_large ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it wrote; 2: another reason than the size";
  EXPECT_EQ(rupomo::testing::ReadBytes(path), original);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace rupomo::ini
