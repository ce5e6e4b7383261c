// The class library on the headless platform: the application's error
// handling and the settings dialog driven as a user drives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BackendContract.h"
#include "HeadlessPlatform.h"
#include "SettingsBytes.h"
#include "TempDir.h"
#include "units/SettingsFile.h"
#include "units/SettingF.h"
#include "vcl/Forms.h"

namespace rupomo {
namespace {

using platform::headless::HeadlessControl;
using platform::headless::HeadlessPlatform;
using platform::headless::HeadlessSystem;
using platform::headless::HeadlessWindow;
using testing::ReadBytes;
using testing::SettingsBytes;
using testing::TempDir;
using testing::WriteBytes;

// A form whose creation and click handlers both throw, next to a timer that counts its ticks. The
// tests use it to see that an error stays with the application and stops neither the form nor the
// timer.
class ThrowingForm : public TForm {
 public:
  explicit ThrowingForm(TApplication& app) : TForm(app, platform::WindowSpec{}), timer(app) {
    OnCreate = [] { throw std::runtime_error("creation failed"); };
    OnClick = [] { throw std::out_of_range("List index out of bounds (7)"); };
    timer.SetInterval(10);
    timer.SetOnTimer([this] { ++ticks; });
    // This comes last: OnCreate must be assigned before it runs. The error must not leave this
    // constructor, or CreateForm would have no form to return.
    DoCreate();
  }
  TTimer timer;
  int ticks = 0;
};

// Errors from two places are followed: one while CreateForm is still building the form, one from a
// click delivered inside Run. Each must end as one message box captioned with the application's
// Title, which is why Title is set before the form is created.
TEST(ApplicationTest, AnErrorInAHandlerIsShownAndTheLoopGoesOn) {
  HeadlessSystem system;
  HeadlessPlatform platform(system, {});
  TApplication app(platform);
  app.Title = "T";
  ThrowingForm& form = app.CreateForm<ThrowingForm>();
  ASSERT_EQ(platform.MessageBoxes.size(), 1u);
  EXPECT_EQ(platform.MessageBoxes[0].Text, "creation failed");
  EXPECT_EQ(platform.MessageBoxes[0].Caption, "T");

  auto& window = static_cast<HeadlessWindow&>(form.Window());
  // The click falls between the ticks at 10 and 20 and the close after the one at 40, so neither
  // shares a moment with a tick and the count of 4 does not depend on the order of simultaneous
  // events.
  platform.PostAt(15, [&] { window.Events().WindowClick(); });
  platform.PostAt(45, [&] { form.Close(); });
  app.Run();
  ASSERT_EQ(platform.MessageBoxes.size(), 2u);
  EXPECT_EQ(platform.MessageBoxes[1].Text, "List index out of bounds (7)");
  EXPECT_EQ(form.ticks, 4);  // 10, 20, 30, 40: the timer went on after the error
  EXPECT_TRUE(app.Terminated());
}

// The second Close must not call OnClose again. No loop runs here, so both calls act directly on
// the form.
TEST(ApplicationTest, ClosingTwiceIsHarmless) {
  HeadlessSystem system;
  HeadlessPlatform platform(system, {});
  TApplication app(platform);
  int closes = 0;
  ThrowingForm& form = app.CreateForm<ThrowingForm>();
  form.OnClose = [&](TCloseAction&) { ++closes; };
  form.Close();
  form.Close();
  EXPECT_EQ(closes, 1);
}

// The backends' contract on the headless platform, whose time passes only
// when it is told to.
struct HeadlessTraits {
  using Environment = testing::NoEnvironment;
  // One system serves every platform made here. Being static, it lives until the program ends and
  // so outlasts each platform handed out.
  static std::unique_ptr<HeadlessPlatform> Make() {
    static HeadlessSystem system;
    return std::make_unique<HeadlessPlatform>(system, HeadlessPlatform::Options{});
  }
  // Milliseconds must not be negative: the cast to unsigned would turn -1 into an enormous step.
  static void Settle(HeadlessPlatform& platform, int milliseconds) {
    platform.AdvanceTime(static_cast<std::uint64_t>(milliseconds));
  }
  // The cast is unchecked, so the window must be one that a headless platform made.
  static void PostKey(HeadlessPlatform& platform, platform::Window& window, std::uint16_t key) {
    platform.PostKeyDown(static_cast<HeadlessWindow&>(window), key);
  }
};
}  // namespace
namespace testing {
// The suite's name and the helpers behind it are looked up from this namespace, so the unnamed one
// is closed first. HeadlessTraits is still found through the enclosing rupomo.
INSTANTIATE_TYPED_TEST_SUITE_P(Headless, BackendContract, HeadlessTraits, ContractNames);
}  // namespace testing
namespace {

// Headless time is exact: the ticks fall on the period's grid, and a new
// interval starts a full period.
TEST(HeadlessTimerTest, TicksFallOnTheirGrid) {
  HeadlessSystem system;
  HeadlessPlatform platform(system, {});
  std::vector<std::uint64_t> ticks;
  // Declared before it is assigned because the callback captures it by reference and stops it from
  // inside a tick.
  std::unique_ptr<platform::Timer> timer;
  timer = platform.CreateTimer(10, [&] {
    ticks.push_back(platform.Now());
    if (ticks.size() == 2) timer->SetInterval(0);  // from its own tick
  });
  platform.AdvanceTime(100);
  // The timer stopped at 20 and the clock stands at 100, so the next ticks are 100 + 30 = 130 and
  // 160. The 70 ms step ends at 170, before a tick at 190.
  timer->SetInterval(30);
  platform.AdvanceTime(70);
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{10, 20, 130, 160}));
}

// The dialog on the headless platform, with its settings file in a temp dir.
class SettingDialogTest : public ::testing::Test {
 protected:
  // Starts a fresh platform, application and dialog. A given file is written before the dialog
  // reads it; with null, whatever an earlier step left on disk stays, so a test can reopen on its
  // own result. Pointers and references into the previous dialog are dead afterwards.
  void Open(const std::string* file = nullptr, bool japaneseUi = true) {
    if (file) WriteBytes(Ini(), *file);
    app_.reset();  // a reopen ends the previous dialog first: it holds the old platform
    HeadlessPlatform::Options options{dir_.File("RupomoSaver.scr")};
    options.JapaneseUi = japaneseUi;
    platform_ = std::make_unique<HeadlessPlatform>(system_, options);
    app_ = std::make_unique<TApplication>(*platform_);
    dialog_ = &app_->CreateForm<TSetting>();
    window_ = platform_->OwnWindows().front();
  }
  std::string Ini() const { return dir_.File("RupomoSaver.INI"); }
  // The reference belongs to the window now open: fetch it again after another Open.
  HeadlessControl& Control(const char* name) {
    HeadlessControl* control = window_->FindControl(name);
    EXPECT_NE(control, nullptr) << name;
    return *control;
  }
  // Both bars and what both boxes show.
  void ExpectShown(std::int32_t bar1, const std::string& box1, std::int32_t bar2, const std::string& box2) {
    // Each bar is read twice, from the form's object and from the platform's control, so a change
    // that reaches only one of them fails.
    EXPECT_EQ(dialog_->scb1.Position(), bar1);
    EXPECT_EQ(Control("scb1").Position, bar1);
    EXPECT_EQ(Control("Edit1").Text, box1);
    EXPECT_EQ(dialog_->scb2.Position(), bar2);
    EXPECT_EQ(Control("scb2").Position, bar2);
    EXPECT_EQ(Control("Edit2").Text, box2);
  }

  // Members are destroyed from the last to the first: the application goes before its platform,
  // the platform before the system, and the folder last.
  TempDir dir_;
  HeadlessSystem system_;
  std::unique_ptr<HeadlessPlatform> platform_;
  std::unique_ptr<TApplication> app_;
  // Borrowed from app_ and platform_, and set again by each Open.
  TSetting* dialog_ = nullptr;
  HeadlessWindow* window_ = nullptr;
};

// The two values differ from each other and from 30, so swapped keys or a fallback would show.
TEST_F(SettingDialogTest, OpensWithTheFilesValuesOrThirty) {
  const std::string file = SettingsBytes("50", "70");
  Open(&file);
  ExpectShown(50, "50", 70, "70");
  EXPECT_EQ(window_->Spec.Caption, "ルポモセーバーの設定");
  EXPECT_EQ(window_->Spec.Kind, platform::WindowKind::Dialog);
}

// Every text of the dialog and of its message box in the user's language:
// a Japanese one shows the texts the dialog has always shown, any other
// English. The settings file's names stay the same in both.
TEST_F(SettingDialogTest, EveryTextIsInTheUsersLanguage) {
  struct Case {
    bool japaneseUi;
    const char* caption;
    const char* face;
    const char* groupBox1;
    const char* groupBox2;
    const char* btnDefault;
    const char* notSaved;
  };
  const Case cases[] = {
      {true, "ルポモセーバーの設定", "ＭＳ ゴシック", "インターバル（ミリ秒）", "平均出現間隔", "標準",
       "設定を保存できませんでした。"},
      {false, "RupomoSaver Settings", "MS Shell Dlg 2", "Interval (milliseconds)", "Average appearance interval",
       "Default", "The settings could not be saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // The previous case leaves a folder under this name; without removing it, the first OK below
    // could not store.
    std::filesystem::remove_all(Ini());
    Open(nullptr, c.japaneseUi);
    EXPECT_EQ(window_->Spec.Caption, c.caption);
    EXPECT_EQ(window_->Spec.Font.Face, c.face);
    EXPECT_EQ(window_->Spec.Font.Height, -15);
    EXPECT_EQ(Control("GroupBox1").Text, c.groupBox1);
    EXPECT_EQ(Control("GroupBox2").Text, c.groupBox2);
    EXPECT_EQ(Control("btnOK").Text, "OK");
    EXPECT_EQ(Control("btnCancel").Text, "Cancel");
    EXPECT_EQ(Control("btnDefault").Text, c.btnDefault);

    Control("btnOK").UserClick();
    EXPECT_EQ(ReadBytes(Ini()), SettingsBytes("30", "30")) << "the file's names are the same in every language";
    std::filesystem::remove(Ini());
    // A folder in the file's place makes the next OK fail, which brings up the message box.
    std::filesystem::create_directory(Ini());
    // Reopening also gives a new platform, so its list of message boxes starts empty and must hold
    // exactly one after OK.
    Open(nullptr, c.japaneseUi);
    Control("btnOK").UserClick();
    ASSERT_EQ(platform_->MessageBoxes.size(), 1u);
    EXPECT_EQ(platform_->MessageBoxes[0].Text, std::string(c.notSaved) + "\n" + Ini() + "\nIs a directory");
  }
}

TEST_F(SettingDialogTest, OpensWithThirtyWithoutAFileAndCreatesNothing) {
  Open();
  ExpectShown(30, "30", 30, "30");
  EXPECT_FALSE(std::filesystem::exists(Ini()));
}

TEST_F(SettingDialogTest, ControlsSitWhereTheFormPutsThem) {
  Open();
  struct Case {
    const char* name;
    std::int32_t left, top, width, height;
    const char* text;
  };
  const Case cases[] = {
      {"GroupBox1", 16, 16, 281, 65, "インターバル（ミリ秒）"}, {"GroupBox2", 16, 96, 281, 65, "平均出現間隔"},
      {"btnOK", 312, 48, 89, 25, "OK"},       {"btnCancel", 312, 80, 89, 25, "Cancel"},
      {"btnDefault", 312, 128, 89, 25, "標準"}, {"Edit1", 16, 24, 65, 23, "30"},
      {"scb1", 104, 24, 161, 25, ""},
  };
  for (const Case& c : cases) {
    const auto& spec = Control(c.name).Spec;
    EXPECT_EQ(spec.Left, c.left) << c.name;
    EXPECT_EQ(spec.Top, c.top) << c.name;
    EXPECT_EQ(spec.Width, c.width) << c.name;
    EXPECT_EQ(spec.Height, c.height) << c.name;
    EXPECT_EQ(spec.Text, c.text) << c.name;
  }
  // Edit1 has GroupBox1 as its parent, not the dialog itself.
  EXPECT_EQ(Control("Edit1").Spec.Parent, dialog_->GroupBox1.PeerHandle());
  EXPECT_EQ(Control("scb2").Spec.Min, 5);
  EXPECT_EQ(Control("scb2").Spec.Max, 100);
}

TEST_F(SettingDialogTest, TypingIntoTheIntervalBox) {
  Open();
  // Select all, then type 1, 5, 0: the bar goes to 1, 15, then 100.
  auto& edit = Control("Edit1");
  edit.UserSetText("1");
  ExpectShown(1, "1", 30, "30");
  edit.UserSetText("15");
  ExpectShown(15, "15", 30, "30");
  // 150 is past the bar's end, so the bar stops at 100 and its move writes "100" back over the
  // typed text.
  edit.UserSetText("150");
  ExpectShown(100, "100", 30, "30");
}

// The typed text becomes a number held to the bar's range, and the box is rewritten only if the
// bar moves. An empty box at 40 takes the bar to 1 and then shows "1"; with the bar already at 1
// nothing moves and the box stays empty. "12 " gives 1, not 12: the trailing blank spoils the
// whole text.
TEST_F(SettingDialogTest, TypedTextTheBarCannotTake) {
  struct Case {
    const char* name;
    const char* box;
    std::int32_t barBefore;
    const char* typed;
    std::int32_t bar;
    const char* shown;
  };
  const Case cases[] = {
      {"empty at 40", "Edit1", 40, "", 1, "1"},
      {"empty at 1 keeps the empty box", "Edit1", 1, "", 1, ""},
      {"letters in the frequency box", "Edit2", 30, "abc", 5, "5"},
      {"0 at 5 keeps the 0", "Edit2", 5, "0", 5, "0"},
      {"leading zero is rewritten", "Edit1", 30, "07", 7, "7"},
      {"the plain form is kept", "Edit1", 30, "42", 42, "42"},
      {"hexadecimal", "Edit1", 30, "$10", 16, "16"},
      {"negative", "Edit2", 30, "-3", 5, "5"},
      {"trailing blank", "Edit1", 30, "12 ", 1, "1"},
  };
  for (const Case& c : cases) {
    // No case presses OK, so no file appears and each one starts again from 30.
    Open();
    const bool first = std::string(c.box) == "Edit1";
    TScrollBar& bar = first ? dialog_->scb1 : dialog_->scb2;
    // Sets the starting point before typing, since the outcome depends on whether the text moves
    // the bar from here.
    bar.SetPosition(c.barBefore);
    Control(c.box).UserSetText(c.typed);
    EXPECT_EQ(bar.Position(), c.bar) << c.name;
    EXPECT_EQ(Control(c.box).Text, c.shown) << c.name;
    // The form's own Text must agree with what the control shows.
    EXPECT_EQ(first ? dialog_->Edit1.Text() : dialog_->Edit2.Text(), c.shown) << c.name;
  }
}

TEST_F(SettingDialogTest, MovingABarWritesItsBox) {
  Open();
  Control("scb2").UserScrollTo(31);
  ExpectShown(30, "30", 31, "31");
  Control("scb1").UserScrollTo(500);  // a drag past the end stays at the end
  ExpectShown(100, "100", 31, "31");
}

// The default button changes only what is shown. The file must keep 50 and 70 byte for byte.
TEST_F(SettingDialogTest, StandardThenCancelStoresNothing) {
  const std::string file = SettingsBytes("50", "70");
  Open(&file);
  Control("btnDefault").UserClick();
  ExpectShown(30, "30", 30, "30");
  Control("btnCancel").UserClick();
  EXPECT_TRUE(dialog_->Closed());
  EXPECT_TRUE(app_->Terminated());
  EXPECT_EQ(ReadBytes(Ini()), file);
}

TEST_F(SettingDialogTest, OkStoresTheBarsNotTheBoxes) {
  Open();
  // With the bar at its minimum of 5, typing "0" moves nothing, so the box keeps "0" while the bar
  // says 5. The file must get 5.
  dialog_->scb2.SetPosition(5);
  Control("Edit2").UserSetText("0");
  Control("Edit1").UserSetText("99");
  Control("btnOK").UserClick();
  EXPECT_TRUE(app_->Terminated());
  EXPECT_EQ(ReadBytes(Ini()), SettingsBytes("99", "5"));
}

TEST_F(SettingDialogTest, OkWithUntouchedValuesCreatesTheFile) {
  Open();
  Control("btnOK").UserClick();
  EXPECT_EQ(ReadBytes(Ini()), SettingsBytes("30", "30"));
}

// A stored 500 is replaced by 30, not by the bar's end at 100 as a typed number would be. The
// valid 70 beside it is kept.
TEST_F(SettingDialogTest, OkOverAnOutOfRangeFileWritesTheClampedValue) {
  const std::string file = SettingsBytes("500", "70");
  Open(&file);
  Control("btnOK").UserClick();
  EXPECT_EQ(ReadBytes(Ini()), SettingsBytes("30", "70"));
}

// OK that cannot store the values says so, naming the file and the
// system's reason, and leaves the dialog open; once the file can be
// written, OK stores and closes.
TEST_F(SettingDialogTest, OkThatCannotStoreSaysWhyAndStaysOpen) {
  // The folder blocks both ways: reading falls back to 30 and storing fails.
  std::filesystem::create_directory(Ini());
  Open();
  // Set after Open, which makes a new application each time.
  app_->Title = "ルポモセーバー";
  Control("Edit1").UserSetText("45");
  Control("btnOK").UserClick();
  ASSERT_EQ(platform_->MessageBoxes.size(), 1u);
  EXPECT_EQ(platform_->MessageBoxes[0].Text, "設定を保存できませんでした。\n" + Ini() + "\nIs a directory");
  EXPECT_EQ(platform_->MessageBoxes[0].Caption, "ルポモセーバー");
  EXPECT_EQ(platform_->MessageBoxes[0].Flags, platform::MessageBoxStyle::Ok | platform::MessageBoxStyle::IconError);
  EXPECT_FALSE(dialog_->Closed());
  EXPECT_FALSE(app_->Terminated());
  // The failed OK must not lose what the user typed.
  ExpectShown(45, "45", 30, "30");
  EXPECT_TRUE(std::filesystem::is_directory(Ini()));

  std::filesystem::remove(Ini());
  Control("btnOK").UserClick();
  EXPECT_TRUE(app_->Terminated());
  // Still the one box from the first try: a successful OK shows none.
  EXPECT_EQ(platform_->MessageBoxes.size(), 1u);
  EXPECT_EQ(ReadBytes(Ini()), SettingsBytes("45", "30"));
}

TEST_F(SettingDialogTest, TheCloseBoxActsAsCancel) {
  Open();
  Control("Edit1").UserSetText("12");
  // The request is only queued here; Run delivers it and returns once the dialog has closed.
  platform_->PostCloseRequest(*window_);
  app_->Run();
  EXPECT_TRUE(app_->Terminated());
  EXPECT_FALSE(std::filesystem::exists(Ini()));
}

}  // namespace
}  // namespace rupomo
