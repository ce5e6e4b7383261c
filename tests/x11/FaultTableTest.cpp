// The real program against settings files it cannot use, on Xvfb with real
// files, real processes and real signals. In every case the saver comes up
// and a termination signal ends it with status 0 within a second, the
// single-instance lock is free afterwards, and the settings file is never
// truncated, half written or replaced by something else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ProgramFixture.h"
#include "TestUser.h"

namespace rupomo::x11test {
namespace {

namespace fs = std::filesystem;

constexpr int kOkX = 356;  // the OK button in the dialog's client area
constexpr int kOkY = 60;
// Milliseconds from the signal to the exit. The sanitizer build (which the
// program under test shares with this test) searches the whole heap for
// leaks on the way out, which takes time of its own; its bound is looser.
#ifdef RUPOMO_SANITIZED_PROGRAMS
constexpr int kEndWithin = 5000;
#else
constexpr int kEndWithin = 1000;
#endif

// 10 MB that no INI reader can make sense of, the same in every run.
std::string Noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// What a path is, as far as the test can tell: its kind, its bytes when it
// is a regular file, its permission bits, and where a link points.
struct PathState {
  fs::file_type Type = fs::file_type::none;
  std::string Bytes;
  fs::perms Perms = fs::perms::none;
  std::string Target;
  bool operator==(const PathState& o) const {
    return Type == o.Type && Bytes == o.Bytes && Perms == o.Perms && Target == o.Target;
  }
};

PathState StateOf(const std::string& path) {
  PathState state;
  const fs::file_status status = fs::symlink_status(path);
  state.Type = status.type();
  state.Perms = status.permissions();
  if (state.Type == fs::file_type::regular) state.Bytes = ReadBytes(path);
  if (state.Type == fs::file_type::symlink) state.Target = fs::read_symlink(path).string();
  return state;
}

std::string Describe(const PathState& state) {
  return "type " + std::to_string(static_cast<int>(state.Type)) + ", " + std::to_string(state.Bytes.size()) +
         " bytes, mode " + std::to_string(static_cast<int>(state.Perms)) + ", link to '" + state.Target + "'";
}

class FaultTableTest;

struct FaultCase {
  const char* Name;
  std::function<void(FaultTableTest&)> Prepare;  // makes the settings path
  bool AsUser = false;      // run by the unprivileged user
  bool SaverRepairs = false;  // the saver rewrites both values to 30
  // What the dialog's OK does: store these bytes (empty: the file as the
  // saver left it), or (nullopt) refuse with a message box and leave the
  // path as it was.
  std::optional<std::string> StoredByOk;
  // The program may not write its folder, so it keeps the settings in the
  // user's own file instead; the one beside it is left alone.
  bool UsesUserFile = false;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.Name; }

class FaultTableTest : public ProgramFixture, public ::testing::WithParamInterface<FaultCase> {
 public:
  std::string Settings() const { return fs::path(program_).parent_path().string() + "/rupomosaver.INI"; }
  std::string Folder() const { return fs::path(program_).parent_path().string(); }
  // The settings file the program reads and writes.
  std::string InUse() const {
    return GetParam().UsesUserFile ? ConfigFolder() + "/rupomosaver/rupomosaver.INI" : Settings();
  }
  std::string ConfigFolder() const { return runtime_ + "/config"; }  // XDG_CONFIG_HOME
  void CloseForWriting(const std::string& folder) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  }

  // Moves the program onto a small file system of its own that is then
  // filled to the last byte. Where nothing can be mounted (not root), a
  // limit on the size of the files it writes stands in for the full disk.
  void FillTheDisk(const std::string& settings) {
    const std::string disk = folder_ + "/disk";
    fs::create_directory(disk);
    const std::uintmax_t programSize = fs::file_size(program_);
    const std::string size = "size=" + std::to_string(programSize + (1 << 20));
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, size.c_str()) == 0) {
      mounted_ = disk;
      fs::copy_file(program_, disk + "/rupomosaver");
      program_ = disk + "/rupomosaver";
      WriteBytes(Settings(), settings);
      std::ofstream filler(disk + "/filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
      }
      filler.close();
      std::ofstream(disk + "/last", std::ios::binary) << 'x';  // the remaining bytes, if any
      return;
    }
    std::fprintf(stderr, "no tmpfs (%s): a file size limit stands in for the full disk\n", std::strerror(errno));
    WriteBytes(Settings(), settings);
    fileSizeLimit_ = 16;
  }

 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    // The lock's runtime folder and the home of the program's user, apart
    // from the settings folder, which a case may close for writing.
    runtime_ = folder_ + "/run";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    // Without root the tests already run as an unprivileged user.
    if (GetParam().AsUser && geteuid() == 0) {
      account_ = UnprivilegedUser();
      if (!account_) GTEST_SKIP() << "no unprivileged user to run as";
      for (const std::string& path : {folder_, runtime_}) ASSERT_EQ(chown(path.c_str(), account_->Uid, account_->Gid), 0);
      ASSERT_EQ(chown(program_.c_str(), account_->Uid, account_->Gid), 0);
    }
  }

  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    ProgramFixture::TearDown();
  }

  std::unique_ptr<Process> Launch(const std::vector<std::string>& args) {
    ProcessOptions options = Options(args);
    options.Args[0] = program_;
    options.SetEnv["XDG_RUNTIME_DIR"] = runtime_;
    options.SetEnv["HOME"] = runtime_;
    options.SetEnv["XDG_CONFIG_HOME"] = ConfigFolder();
    if (account_) {
      options.User = account_->Uid;
      options.Group = account_->Gid;
      // The sanitizer build's suppressions, where that user may read them.
      const std::string& lsan = options.SetEnv["LSAN_OPTIONS"];
      const std::string key = "suppressions=";
      if (lsan.rfind(key, 0) == 0) {
        const std::string copy = runtime_ + "/lsan.supp";
        std::error_code ignored;
        fs::copy_file(lsan.substr(key.size()), copy, fs::copy_options::overwrite_existing, ignored);
        options.SetEnv["LSAN_OPTIONS"] = key + copy;
      }
    }
    options.FileSizeLimit = fileSizeLimit_;
    return std::make_unique<Process>(options);
  }

  // The saver covers the screen and holds the keyboard and the pointer.
  bool SaverIsUp() {
    return WaitForWindow(kSaverTitle) != 0 &&
           WaitUntil([&] { return client_->KeyboardGrabbedByOther() && client_->PointerGrabbedByOther(); });
  }

  // Ends with status 0 within the time allowed, leaving no window and no grab.
  void ExpectEndsCleanly(Process& program, const std::string& what) {
    EXPECT_EQ(program.Wait(kEndWithin).value_or(-1000), 0) << what << "; stderr: " << program.Stderr();
    program.Wait(10000);
    EXPECT_TRUE(client_->Stacking().empty()) << what << ": a window is left";
    EXPECT_FALSE(client_->KeyboardGrabbedByOther()) << what;
    EXPECT_FALSE(client_->PointerGrabbedByOther()) << what;
  }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string runtime_;
  std::string mounted_;
  std::optional<TestUser> account_;
  std::optional<unsigned long> fileSizeLimit_;
};

TEST_P(FaultTableTest, TheSaverComesUpEndsOnASignalAndTheFileIsNeverLost) {
  const FaultCase& c = GetParam();
  c.Prepare(*this);
  ASSERT_FALSE(HasFatalFailure());
  const PathState beside = StateOf(Settings());
  const PathState before = StateOf(InUse());
  const std::vector<std::string> entries = FolderEntries();

  // The saver comes up; SIGTERM ends it within a second.
  auto saver = Launch({"/s"});
  ASSERT_TRUE(SaverIsUp()) << "stderr: " << saver->Stderr();
  saver->Signal(SIGTERM);
  ExpectEndsCleanly(*saver, "the saver after SIGTERM");
  PathState afterSaver = StateOf(InUse());
  if (c.SaverRepairs) {
    // Rewritten whole: everything that was there, then the two values.
    ASSERT_EQ(afterSaver.Type, fs::file_type::regular);
    EXPECT_EQ(afterSaver.Bytes.compare(0, before.Bytes.size(), before.Bytes), 0) << "the old contents are kept";
    const std::string repaired = SettingsBytes("30", "30");
    ASSERT_GE(afterSaver.Bytes.size(), repaired.size());
    EXPECT_EQ(afterSaver.Bytes.substr(afterSaver.Bytes.size() - repaired.size()), repaired);
  } else {
    EXPECT_TRUE(afterSaver == before) << "before: " << Describe(before) << "; after: " << Describe(afterSaver);
  }
  if (c.UsesUserFile) {
    EXPECT_TRUE(StateOf(Settings()) == beside) << "the file beside the program";
  }
  EXPECT_EQ(FolderEntries(), entries) << "no file made or left beside the program";

  // The lock is free: the dialog opens.
  auto dialog = Launch({});
  ::Window window = WaitForDrawnWindow(kDialogTitle);
  ASSERT_NE(window, 0u) << "stderr: " << dialog->Stderr();
  int left = 0;
  int top = 0;
  Origin(window, left, top);
  Click(left + kOkX, top + kOkY);
  if (c.StoredByOk) {
    EXPECT_EQ(dialog->Wait(10000).value_or(-1000), 0) << dialog->Stderr();
    EXPECT_EQ(StateOf(InUse()).Bytes, c.StoredByOk->empty() ? afterSaver.Bytes : *c.StoredByOk);
  } else {
    // The box that says the values were not stored; the dialog stays.
    ASSERT_NE(WaitForWindow(kMessageBoxTitle), 0u) << "no message box; stderr: " << dialog->Stderr();
    EXPECT_TRUE(dialog->Running());
    EXPECT_TRUE(client_->Viewable(window)) << "the dialog stays open";
    const PathState afterOk = StateOf(InUse());
    EXPECT_TRUE(afterOk == afterSaver) << "before: " << Describe(afterSaver) << "; after: " << Describe(afterOk);
    EXPECT_EQ(FolderEntries(), entries) << "no temporary file is left";
    dialog->Signal(SIGTERM);
    ExpectEndsCleanly(*dialog, "the dialog with its message box after SIGTERM");
    EXPECT_TRUE(StateOf(InUse()) == afterSaver);
  }

  // And free again afterwards: the next saver comes up and a key ends it.
  auto next = Launch({"/s"});
  ASSERT_TRUE(SaverIsUp()) << "stderr: " << next->Stderr();
  ASSERT_EQ(client_->Xdotool({"key", "a"}), 0);
  ExpectEndsCleanly(*next, "the next saver after a key");
}

const std::string kSection = "[" + testing::kSettingsSectionBytes + "]\r\n";
const std::string& kFrequencyKey = testing::kFrequencyKeyBytes;

const FaultCase kCases[] = {
    {"Folder", [](FaultTableTest& t) { fs::create_directory(t.Settings()); }, false, false, std::nullopt},
    {"Fifo", [](FaultTableTest& t) { ASSERT_EQ(mkfifo(t.Settings().c_str(), 0644), 0); }, false, false,
     std::nullopt},
    {"DanglingLink", [](FaultTableTest& t) { fs::create_symlink("gone.INI", t.Settings()); }, false, false,
     std::nullopt},
    // Values 0: the saver appends the section; OK then finds both at 30.
    {"TenMegabytesOfNoise", [](FaultTableTest& t) { WriteBytes(t.Settings(), Noise(10 << 20)); }, false, true,
     std::string()},
    {"NulBytes",
     [](FaultTableTest& t) {
       WriteBytes(t.Settings(), kSection + "INTERVAL=45\r\n" + std::string("\0\0\0\r\n", 5) + kFrequencyKey +
                                    "=60" + std::string("\0junk", 5) + "\r\n");
     },
     false, false, kSection + "INTERVAL=45\r\n" + std::string("\0\0\0\r\n", 5) + kFrequencyKey + "=60\r\n"},
    // Saturated to the largest 32-bit value, which the saver takes; the
    // dialog shows and stores 30 instead.
    {"ValuesBeyond32Bits", [](FaultTableTest& t) { WriteBytes(t.Settings(), SettingsBytes("4294967326", "99999999999")); },
     false, false, SettingsBytes("30", "30")},
    {"UnreadableFile",
     [](FaultTableTest& t) {
       WriteBytes(t.Settings(), SettingsBytes("45", "60"));
       fs::permissions(t.Settings(), fs::perms::none);
     },
     true, false, std::nullopt},
    // The settings move to the user's own file: the saver repairs that one
    // (making it and its folder), and the file beside the program with its
    // interval 0 stays as it is.
    {"ReadOnlyFolder",
     [](FaultTableTest& t) {
       WriteBytes(t.Settings(), SettingsBytes("0", "60"));
       t.CloseForWriting(t.Folder());
     },
     true, true, std::string(), true},
    // Nowhere to write: the repair is not noticed, OK says it cannot store.
    {"ReadOnlyFolderAndConfig",
     [](FaultTableTest& t) {
       WriteBytes(t.Settings(), SettingsBytes("0", "60"));
       t.CloseForWriting(t.Folder());
       fs::create_directory(t.ConfigFolder());
       t.CloseForWriting(t.ConfigFolder());
     },
     true, false, std::nullopt, true},
    {"FullDisk", [](FaultTableTest& t) { t.FillTheDisk(SettingsBytes("45", "60")); }, false, false, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(SettingsPath, FaultTableTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& tested) { return std::string(tested.param.Name); });

// Each termination signal and the loss of the display end the program
// within a second: the running saver, and the dialog while its message box
// is open with a loop of its own. The ending code 0 stands for the display.
enum class Situation { RunningSaver, DialogMessageBox };
void PrintTo(Situation situation, std::ostream* out) {
  *out << (situation == Situation::RunningSaver ? "the running saver" : "the dialog's message box");
}

class EndRequestTest : public ProgramFixture, public ::testing::WithParamInterface<std::tuple<Situation, int>> {};

TEST_P(EndRequestTest, EndsTheProgramWithinASecond) {
  const auto [situation, ending] = GetParam();
  fs::create_directory(IniPath());
  std::unique_ptr<Process> program;
  if (situation == Situation::RunningSaver) {
    program = Start({"/s"});
    ASSERT_NE(WaitForWindow(kSaverTitle), 0u) << "stderr: " << program->Stderr();
    ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardGrabbedByOther() && client_->PointerGrabbedByOther(); }));
  } else {
    program = Start({});
    ::Window window = WaitForDrawnWindow(kDialogTitle);
    ASSERT_NE(window, 0u) << "stderr: " << program->Stderr();
    int left = 0;
    int top = 0;
    Origin(window, left, top);
    Click(left + kOkX, top + kOkY);
    ASSERT_NE(WaitForWindow(kMessageBoxTitle), 0u) << "stderr: " << program->Stderr();
  }
  if (ending == 0) {
    client_.reset();  // the test's own connection dies with the server too
    server_.Kill();
  } else {
    program->Signal(ending);
  }
  EXPECT_EQ(program->Wait(kEndWithin).value_or(-1000), 0) << "stderr: " << program->Stderr();
  if (client_) {
    program->Wait(10000);
    EXPECT_TRUE(client_->Stacking().empty()) << "a window is left";
    EXPECT_FALSE(client_->KeyboardGrabbedByOther());
    EXPECT_FALSE(client_->PointerGrabbedByOther());
  }
  EXPECT_TRUE(fs::is_directory(IniPath()));
  EXPECT_TRUE(fs::is_empty(IniPath()));
}

INSTANTIATE_TEST_SUITE_P(
    By, EndRequestTest,
    ::testing::Combine(::testing::Values(Situation::RunningSaver, Situation::DialogMessageBox),
                       ::testing::Values(SIGTERM, SIGINT, SIGHUP, 0)),
    [](const ::testing::TestParamInfo<std::tuple<Situation, int>>& tested) {
      const Situation situation = std::get<0>(tested.param);
      std::string name = situation == Situation::RunningSaver ? "RunningSaver" : "DialogMessageBox";
      switch (std::get<1>(tested.param)) {
        case SIGTERM: return name + "Sigterm";
        case SIGINT: return name + "Sigint";
        case SIGHUP: return name + "Sighup";
        default: return name + "DisplayLoss";
      }
    });

// A signal that comes as soon as the program catches it, before any window
// is there, with a FIFO that nobody writes for the settings file: every
// mode still ends within a second, through its close.
class EarlySignalTest : public ProgramFixture {};

TEST_F(EarlySignalTest, EndsEveryModeWithinASecond) {
  ASSERT_EQ(mkfifo(IniPath().c_str(), 0644), 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/s"}, {}, {"/a"}}) {
    const std::string mode = args.empty() ? "(none)" : args[0];
    auto program = Start(args);
    ASSERT_TRUE(WaitUntil([&] { return program->Catches(SIGTERM) || !program->Running(); }, 10000)) << mode;
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(kEndWithin).value_or(-1000), 0) << mode << "; stderr: " << program->Stderr();
    program->Wait(10000);
    EXPECT_TRUE(client_->Stacking().empty()) << mode << ": a window is left";
    EXPECT_FALSE(client_->KeyboardGrabbedByOther()) << mode;
    EXPECT_FALSE(client_->PointerGrabbedByOther()) << mode;
    EXPECT_EQ(fs::symlink_status(IniPath()).type(), fs::file_type::fifo) << mode;
  }
}

}  // namespace
}  // namespace rupomo::x11test
