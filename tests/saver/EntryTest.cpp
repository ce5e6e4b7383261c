// The program entry on the headless platform: one instance, the switch, the
// modes, and a whole saver run from start to the key that ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HeadlessPlatform.h"
#include "SaverFixture.h"
#include "SettingsBytes.h"
#include "TempDir.h"
#include "units/SettingsFile.h"
#include "units/RupomoSaver.h"

namespace rupomo::testing {
namespace {

using platform::headless::HeadlessPlatform;
using platform::headless::HeadlessSystem;

class EntryTest : public ::testing::Test {
 protected:
  // One "process" of the program on the shared system.
  std::unique_ptr<HeadlessPlatform> Process() {
    HeadlessPlatform::Options options;
    options.ExeName = dir.File("RupomoSaver.scr");
    options.DesktopWidth = 320;
    options.DesktopHeight = 240;
    auto p = std::make_unique<HeadlessPlatform>(system, options);
    p->ResourceOverrides["RUPOMOSAVER"] = TestCharacterSheet();
    p->ResourceOverrides["EFFECT"] = TestEffectSheet();
    return p;
  }
  std::string Ini() const { return dir.File("RupomoSaver.INI"); }

  TempDir dir;
  HeadlessSystem system;
};

TEST_F(EntryTest, ASecondInstanceEndsAtOnceInEveryMode) {
  auto first = Process();
  ASSERT_FALSE(first->CreateInstanceMutex("RUPOMO_SAVER"));
  for (const std::vector<std::string>& params :
       std::vector<std::vector<std::string>>{{"/s"}, {"/c"}, {"/a", "1"}, {"/p", "1"}, {}, {"/x"}}) {
    auto second = Process();
    EXPECT_EQ(RunRupomoSaver(*second, params), 0);
    EXPECT_EQ(second->WindowsCreated, 0);
    EXPECT_TRUE(second->MessageBoxes.empty());
    EXPECT_EQ(second->TimerCount(), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(Ini()));
  first.reset();  // the first process ends: the next start works
  auto third = Process();
  third->PostAt(0, [&] { third->OwnWindows().front()->FindControl("btnCancel")->UserClick(); });
  RunRupomoSaver(*third, {});
  EXPECT_EQ(third->WindowsCreated, 1);
}

TEST_F(EntryTest, PasswordShowsOnlyTheNotice) {
  auto p = Process();
  EXPECT_EQ(RunRupomoSaver(*p, {"/a", "1234"}), 0);
  ASSERT_EQ(p->MessageBoxes.size(), 1u);
  EXPECT_EQ(p->MessageBoxes[0].Text, "パスワードは使えません。");
  EXPECT_EQ(p->MessageBoxes[0].Caption, "ルポモセーバー");
  EXPECT_EQ(p->MessageBoxes[0].Flags, platform::MessageBoxStyle::Ok);
  EXPECT_EQ(p->WindowsCreated, 0);
}

TEST_F(EntryTest, PreviewDoesNothing) {
  auto p = Process();
  EXPECT_EQ(RunRupomoSaver(*p, {"/p", "1234"}), 0);
  EXPECT_EQ(p->WindowsCreated, 0);
  EXPECT_TRUE(p->MessageBoxes.empty());
  EXPECT_EQ(p->CursorCount, 0);
}

TEST_F(EntryTest, SettingsModesOpenTheDialog) {
  for (const std::vector<std::string>& params :
       std::vector<std::vector<std::string>>{{}, {"/c"}, {"-C"}, {"/c:1234"}, {"/x"}, {"-S1"}, {"S"}}) {
    auto p = Process();
    p->PostAt(0, [&] { p->OwnWindows().front()->FindControl("btnOK")->UserClick(); });
    EXPECT_EQ(RunRupomoSaver(*p, params), 0);
    ASSERT_EQ(p->WindowsCreated, 1);
    EXPECT_EQ(p->GetWindowLong(p->ApplicationHandle(), platform::WindowLongIndex::ExStyle) & platform::ExStyle::ToolWindow, 0);
    EXPECT_TRUE(std::filesystem::exists(Ini()));
    std::filesystem::remove(Ini());
  }
}

TEST_F(EntryTest, ASaverRunFromStartToTheKeyThatEndsIt) {
  auto p = Process();
  p->PostAt(3000, [&] { p->PostKeyDown(*p->OwnWindows().front(), 'K'); });
  EXPECT_EQ(RunRupomoSaver(*p, {" /S "}), 0);
  EXPECT_EQ(p->GetWindowLong(p->ApplicationHandle(), platform::WindowLongIndex::ExStyle) & platform::ExStyle::ToolWindow,
            platform::ExStyle::ToolWindow);
  EXPECT_EQ(p->CursorCount, 0);
  EXPECT_TRUE(p->MessageBoxes.empty());
  EXPECT_EQ(ReadBytes(Ini()), SettingsBytes("30", "30"));
  EXPECT_EQ(p->Now(), 3000u);  // 100 ticks of 30 ms, then the key
}

TEST_F(EntryTest, TheSaverTicksAtTheIntervalFromTheSettingsFile) {
  WriteBytes(Ini(), SettingsBytes("500", "5"));
  auto p = Process();
  int presents = 0;
  p->PostAt(2999, [&] {
    presents = p->OwnWindows().front()->PresentCount;
    p->PostClick(*p->OwnWindows().front());
  });
  RunRupomoSaver(*p, {"/s"});
  EXPECT_EQ(presents, 5);  // at 500, 1000, ... 2500
}

}  // namespace
}  // namespace rupomo::testing
