// The program entry on the headless platform: one instance, the switch, the
// modes, and a whole saver run from start to the key that ends it.
#include <gtest/gtest.h>

#include <algorithm>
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

// Each platform made here stands for one process, while the shared `system` lets them see each
// other's instance mutex. All of them use the same temporary folder, so a settings file written by
// one run is there for the next.
class EntryTest : public ::testing::Test {
 protected:
  // One "process" of the program on the shared system.
  std::unique_ptr<HeadlessPlatform> Process(bool japaneseUi = true) {
    HeadlessPlatform::Options options;
    options.JapaneseUi = japaneseUi;
    // The program's path lies in the temporary folder, which is why Ini() looks for the settings
    // file there.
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
  // `first` must stay alive through the loop, since it holds the mutex that turns the later
  // instances away.
  ASSERT_FALSE(first->CreateInstanceMutex("RUPOMO_SAVER"));
  for (const std::vector<std::string>& params :
       std::vector<std::vector<std::string>>{{"/s"}, {"/c"}, {"/a", "1"}, {"/p", "1"}, {}, {"/x"}}) {
    auto second = Process();
    EXPECT_EQ(RunRupomoSaver(*second, params), 0);
    EXPECT_EQ(second->WindowsCreated, 0);
    EXPECT_TRUE(second->MessageBoxes.empty());
    EXPECT_EQ(second->TimerCount(), 0u);
  }
  // Even the settings modes must end before they write a file.
  EXPECT_FALSE(std::filesystem::exists(Ini()));
  first.reset();  // the first process ends: the next start works
  auto third = Process();
  // The click is posted before the run starts because RunRupomoSaver returns only after the dialog
  // has closed.
  third->PostAt(0, [&] { third->OwnWindows().front()->FindControl("btnCancel")->UserClick(); });
  RunRupomoSaver(*third, {});
  EXPECT_EQ(third->WindowsCreated, 1);
}

// In the user's language: Japanese as it always was, English for any other.
TEST_F(EntryTest, PasswordShowsOnlyTheNotice) {
  struct Case {
    bool japaneseUi;
    const char* text;
    const char* caption;
  };
  for (const Case& c : {Case{true, "パスワードは使えません。", "ルポモセーバー"},
                        Case{false, "Passwords are not supported.", "RupomoSaver"}}) {
    auto p = Process(c.japaneseUi);
    EXPECT_EQ(RunRupomoSaver(*p, {"/a", "1234"}), 0);
    ASSERT_EQ(p->MessageBoxes.size(), 1u);
    EXPECT_EQ(p->MessageBoxes[0].Text, c.text);
    EXPECT_EQ(p->MessageBoxes[0].Caption, c.caption);
    EXPECT_EQ(p->MessageBoxes[0].Flags, platform::MessageBoxStyle::Ok);
    EXPECT_EQ(p->WindowsCreated, 0);
  }
}

// No given window is registered under 1234, so this preview has nothing to draw into. The next
// test covers a handle that does exist.
TEST_F(EntryTest, PreviewDoesNothing) {
  auto p = Process();
  EXPECT_EQ(RunRupomoSaver(*p, {"/p", "1234"}), 0);
  EXPECT_EQ(p->WindowsCreated, 0);
  EXPECT_TRUE(p->MessageBoxes.empty());
  EXPECT_EQ(p->CursorCount, 0);
}

// The settings' preview draws into the window it names, over the desktop's
// picture at that window's size: beside a running instance, with no pointer
// hiding and no input taken, until that window goes.
TEST_F(EntryTest, APreviewDrawsIntoTheNamedWindowUntilItGoes) {
  // The handle goes onto the command line in decimal, as 24576: once as an argument of its own and
  // once attached to an upper-case switch.
  constexpr platform::WndHandle kPreview = 0x6000;
  auto first = Process();
  ASSERT_FALSE(first->CreateInstanceMutex("RUPOMO_SAVER"));
  for (const std::vector<std::string>& params :
       std::vector<std::vector<std::string>>{{"/p", std::to_string(kPreview)}, {"/P:" + std::to_string(kPreview)}}) {
    auto p = Process();
    HeadlessPlatform::GivenWindowInfo given;
    given.Bounds = {200, 100, 200 + 152, 100 + 112};
    given.PictureWidth = 152;
    given.PictureHeight = 112;
    // One flat colour, at exactly the window's size, lets any pixel of another colour count as
    // drawn.
    given.Picture.assign(152 * 112, 0x203040u);
    p->GivenWindows[kPreview] = given;
    // The most pixels a frame drew over the picture, sampled every 300 ms.
    std::int64_t mostDrawn = -1;
    // Ten samples are taken and the largest count kept, so a moment with no character in view does
    // not fail the test.
    for (std::uint64_t at = 300; at <= 3000; at += 300) {
      p->PostAt(at, [&] {
        const std::vector<std::uint32_t>& frame = p->OwnWindows().front()->Screen;
        ASSERT_EQ(frame.size(), 152u * 112u);
        mostDrawn = std::max<std::int64_t>(
            mostDrawn, std::count_if(frame.begin(), frame.end(), [](std::uint32_t px) { return px != 0x203040u; }));
      });
    }
    // The run must outlive this input. Only the close request at 4000 may end it, which the check
    // of Now() confirms.
    p->PostAt(3000, [&] {
      platform::headless::HeadlessWindow& window = *p->OwnWindows().front();
      p->PostKeyDown(window, 'K');
      p->PostClick(window);
      for (int i = 0; i < 5; ++i) p->PostMouseMove(window, i, i);
    });
    p->PostAt(4000, [&] { p->PostCloseRequest(*p->OwnWindows().front()); });
    EXPECT_EQ(RunRupomoSaver(*p, params), 0);
    EXPECT_EQ(p->Now(), 4000u) << "input ended the preview";
    EXPECT_EQ(p->WindowsCreated, 0) << "a window of our own";
    EXPECT_EQ(p->CursorCount, 0);
    EXPECT_TRUE(p->MessageBoxes.empty());
    EXPECT_GT(mostDrawn, 0) << "no character in the preview";
    // The window has 17024 pixels. If the picture were not shown, nearly all of them would differ
    // from its colour, far above this limit of 8512.
    EXPECT_LT(mostDrawn, 152 * 112 / 2) << "the desktop's picture is missing";
  }
}

TEST_F(EntryTest, SettingsModesOpenTheDialog) {
  // The window that "/c:HWND" names owns the dialog.
  const struct {
    std::vector<std::string> params;
    platform::WndHandle owner;
  } cases[] = {{{}, 0}, {{"/c"}, 0}, {{"-C"}, 0}, {{"/c:1234"}, 1234}, {{"/x"}, 0}, {{"-S1"}, 0}, {{"S"}, 0}};
  // Dash and upper case work as well as "/c", and anything that is not a known switch, such as
  // "-S1" or a bare "S", also opens the dialog.
  for (const auto& [params, owner] : cases) {
    auto p = Process();
    // No case expects -1, so the test fails if the posted task never runs.
    platform::WndHandle dialogOwner = -1;
    p->PostAt(0, [&] {
      dialogOwner = p->OwnWindows().front()->Spec.Owner;
      p->OwnWindows().front()->FindControl("btnOK")->UserClick();
    });
    EXPECT_EQ(RunRupomoSaver(*p, params), 0);
    EXPECT_EQ(dialogOwner, owner);
    ASSERT_EQ(p->WindowsCreated, 1);
    EXPECT_EQ(p->GetWindowLong(p->ApplicationHandle(), platform::WindowLongIndex::ExStyle) & platform::ExStyle::ToolWindow, 0);
    EXPECT_TRUE(std::filesystem::exists(Ini()));
    // Removed so that the next case has to write the file itself to pass.
    std::filesystem::remove(Ini());
  }
}

TEST_F(EntryTest, ASaverRunFromStartToTheKeyThatEndsIt) {
  auto p = Process();
  p->PostAt(3000, [&] { p->PostKeyDown(*p->OwnWindows().front(), 'K'); });
  // The spaces and the capital letter are deliberate: the switch must still be recognised as the
  // saver's.
  EXPECT_EQ(RunRupomoSaver(*p, {" /S "}), 0);
  EXPECT_EQ(p->GetWindowLong(p->ApplicationHandle(), platform::WindowLongIndex::ExStyle) & platform::ExStyle::ToolWindow,
            platform::ExStyle::ToolWindow);
  // Any hiding of the pointer during the run has to be undone by its end.
  EXPECT_EQ(p->CursorCount, 0);
  EXPECT_TRUE(p->MessageBoxes.empty());
  // There was no settings file before this run, so these are the defaults, written out by the
  // saver.
  EXPECT_EQ(ReadBytes(Ini()), SettingsBytes("30", "30"));
  EXPECT_EQ(p->Now(), 3000u);  // 100 ticks of 30 ms, then the key
}

TEST_F(EntryTest, TheSaverTicksAtTheIntervalFromTheSettingsFile) {
  WriteBytes(Ini(), SettingsBytes("500", "5"));
  auto p = Process();
  int presents = 0;
  // One millisecond before the sixth tick, due at 3000. The count is read first, as the click then
  // ends the run.
  p->PostAt(2999, [&] {
    presents = p->OwnWindows().front()->PresentCount;
    p->PostClick(*p->OwnWindows().front());
  });
  RunRupomoSaver(*p, {"/s"});
  EXPECT_EQ(presents, 5);  // at 500, 1000, ... 2500
}

TEST_F(EntryTest, AHackDrawsIntoTheGivenWindowUntilItsDaemonEndsIt) {
  constexpr platform::WndHandle kGiven = 0x5000;
  auto first = Process();  // an instance of the program is running: a hack runs all the same
  ASSERT_FALSE(first->CreateInstanceMutex("RUPOMO_SAVER"));
  auto p = Process();
  // A visible window of another program, which a hack must leave alone; the checks after the run
  // look at it again.
  const platform::WndHandle above = p->AddForeignWindow(true);
  HeadlessPlatform::GivenWindowInfo given;
  given.Bounds = {10, 20, 10 + 64, 20 + 48};
  // The picture is twice the window's size in both directions, so it has to be scaled down by 2.
  given.PictureWidth = 128;
  given.PictureHeight = 96;
  // Each pixel holds its own position, x * 256 + y, so a pixel on the screen tells which one of
  // the picture it came from.
  for (std::int32_t y = 0; y < 96; ++y)
    for (std::int32_t x = 0; x < 128; ++x) given.Picture.push_back(static_cast<std::uint32_t>(x * 256 + y));
  p->GivenWindows[kGiven] = given;

  std::vector<std::uint32_t> firstFrame;
  int presentsBeforeInput = 0;
  // Between the ticks at 100 and 200, so this catches the first frame alone.
  p->PostAt(150, [&] { firstFrame = p->OwnWindows().front()->Screen; });
  // A tick is due at 1000 too. The expected count of 9 relies on this task running ahead of it.
  p->PostAt(1000, [&] {
    platform::headless::HeadlessWindow& window = *p->OwnWindows().front();
    presentsBeforeInput = window.PresentCount;
    p->PostKeyDown(window, 'K');
    p->PostClick(window);
    for (int i = 0; i < 5; ++i) p->PostMouseMove(window, i, i);
  });
  p->PostAt(2000, [&] { p->PostCloseRequest(*p->OwnWindows().front()); });
  THackCommandLine hack;
  hack.Hack = true;
  hack.Window = kGiven;
  // Given on the command line, so ticks come every 100 ms without a settings file.
  hack.Interval = 100;
  EXPECT_EQ(RunRupomoHack(*p, hack), 0);

  EXPECT_EQ(p->Now(), 2000u) << "input ended the hack";
  EXPECT_EQ(presentsBeforeInput, 9);  // at 100, 200, ... 900
  EXPECT_EQ(p->WindowsCreated, 0) << "a window of our own";
  EXPECT_TRUE(p->ShowWindowCalls.empty()) << "the window walk ran";
  EXPECT_TRUE(p->IsWindowVisible(above));
  EXPECT_EQ(p->CursorCount, 0);
  EXPECT_TRUE(p->MessageBoxes.empty());
  // The first tick shows the daemon's picture alone, at the window's size.
  ASSERT_EQ(firstFrame.size(), 64u * 48u);
  EXPECT_EQ(firstFrame[0], 0u);
  // Window pixel (3, 1) shows picture pixel (6, 2), which holds 6 * 256 + 2 = 1538. Exact values
  // also show that pixels are picked, not averaged.
  EXPECT_EQ(firstFrame[1 * 64 + 3], static_cast<std::uint32_t>(6 * 256 + 2));
  EXPECT_EQ(firstFrame[47 * 64 + 63], static_cast<std::uint32_t>(126 * 256 + 94));
  EXPECT_FALSE(std::filesystem::exists(Ini())) << "the command line's values were written";
}

TEST_F(EntryTest, AnInstalledSaverAndDialogUseTheUsersOwnFile) {
  const std::string own = dir.File("home/.config/rupomosaver/RupomoSaver.INI");
  auto saver = Process();
  // With the program's own folder read-only, settings have to go to UserSettingsPath, both for the
  // saver and for the dialog below.
  saver->ReadOnlyFolders = {dir.Path().string()};
  saver->UserSettingsPath = own;
  saver->PostAt(100, [&] { saver->PostKeyDown(*saver->OwnWindows().front(), 'K'); });
  RunRupomoSaver(*saver, {"/s"});
  EXPECT_EQ(ReadBytes(own), SettingsBytes("30", "30"));
  EXPECT_FALSE(std::filesystem::exists(Ini()));
  saver.reset();  // its instance ends

  // The leading zeros show that the dialog read this file and wrote it anew: "050" and "070" come
  // back as "50" and "70".
  WriteBytes(own, SettingsBytes("050", "070"));
  auto dialog = Process();
  dialog->ReadOnlyFolders = {dir.Path().string()};
  dialog->UserSettingsPath = own;
  dialog->PostAt(0, [&] { dialog->OwnWindows().front()->FindControl("btnOK")->UserClick(); });
  RunRupomoSaver(*dialog, {});
  EXPECT_EQ(ReadBytes(own), SettingsBytes("50", "70"));
  EXPECT_FALSE(std::filesystem::exists(Ini()));
}

}  // namespace
}  // namespace rupomo::testing
