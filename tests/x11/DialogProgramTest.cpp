// The settings dialog of the real program, driven with xdotool on Xvfb.
// What the boxes show is read through the PRIMARY selection (select all in
// the box), what the scroll bars hold through the file that OK writes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ProgramFixture.h"

namespace rupomo::x11test {
namespace {

// Centres of the controls in the client area, at 96 DPI.
struct Spot {
  int X, Y;
};
constexpr Spot kEdit1{64, 51};
constexpr Spot kEdit2{64, 131};
constexpr Spot kScb1RightArrow{268, 52};
constexpr Spot kScb1TroughRight{240, 52};
constexpr Spot kOK{356, 60};
constexpr Spot kCancel{356, 92};
constexpr Spot kDefault{356, 140};

class DialogTest : public ProgramFixture {
 protected:
  void Open(const std::vector<std::string>& args = {}) {
    dialog_ = Start(args);
    window_ = WaitForDrawnWindow(kDialogTitle);
    ASSERT_NE(window_, 0u) << "no dialog; stderr: " << dialog_->Stderr();
    Origin(window_, left_, top_);
  }
  void ClickAt(Spot spot) { Click(left_ + spot.X, top_ + spot.Y); }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"key", "--delay", "60"};
    args.insert(args.end(), keys.begin(), keys.end());
    ASSERT_EQ(client_->Xdotool(args), 0);
  }
  void Type(const std::string& text) { ASSERT_EQ(client_->Xdotool({"type", "--delay", "80", text}), 0); }

  // Selects the whole box and reads it until it says what is expected.
  std::string EditText(Spot box, const std::string& expected) {
    std::string seen;
    WaitUntil(
        [&] {
          ClickAt(box);
          Keys({"ctrl+a"});
          seen = client_->Primary();
          return seen == expected;
        },
        5000);
    return seen;
  }
  int Finish() {
    int status = dialog_->Wait(10000).value_or(-1000);
    if (status != 0) ADD_FAILURE() << "stderr: " << dialog_->Stderr();
    return status;
  }

  std::unique_ptr<Process> dialog_;
  ::Window window_ = 0;
  int left_ = 0;
  int top_ = 0;
};

TEST_F(DialogTest, OpensShowingTheStoredValuesAndOkStoresThem) {
  WriteBytes(IniPath(), SettingsBytes("50", "70"));
  Open();
  EXPECT_EQ(left_, 228);
  EXPECT_EQ(top_, 150);
  XWindowAttributes attributes{};
  XGetWindowAttributes(client_->Dpy(), window_, &attributes);
  EXPECT_EQ(attributes.width, 413);
  EXPECT_EQ(attributes.height, 173);
  EXPECT_EQ(EditText(kEdit1, "50"), "50");
  EXPECT_EQ(EditText(kEdit2, "70"), "70");
  ClickAt(kOK);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadBytes(IniPath()), SettingsBytes("50", "70"));
}

// The wiring of typing, the bar's clamp and the box's rewrite in the real
// program; the whole table of typed texts is proved on the headless dialog.
TEST_F(DialogTest, TypingOneFiveZeroIntoTheIntervalBoxEndsAtTheMaximum) {
  WriteBytes(IniPath(), SettingsBytes("50", "70"));
  Open();
  ClickAt(kEdit1);
  Keys({"ctrl+a"});
  Type("150");
  EXPECT_EQ(EditText(kEdit1, "100"), "100");
  ClickAt(kOK);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadBytes(IniPath()), SettingsBytes("100", "70"));
}

TEST_F(DialogTest, DefaultButtonSetsBothTo30) {
  WriteBytes(IniPath(), SettingsBytes("50", "70"));
  Open();
  ClickAt(kDefault);
  EXPECT_EQ(EditText(kEdit1, "30"), "30");
  EXPECT_EQ(EditText(kEdit2, "30"), "30");
  ClickAt(kOK);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadBytes(IniPath()), SettingsBytes("30", "30"));
}

TEST_F(DialogTest, ScrollBarArrowAndTroughStepByOne) {
  WriteBytes(IniPath(), SettingsBytes("50", "70"));
  Open();
  ClickAt(kScb1RightArrow);
  EXPECT_EQ(EditText(kEdit1, "51"), "51");
  ClickAt(kScb1TroughRight);  // right of the thumb: one step, not a jump
  EXPECT_EQ(EditText(kEdit1, "52"), "52");
  ClickAt(kOK);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadBytes(IniPath()), SettingsBytes("52", "70"));
}

TEST_F(DialogTest, EnterAndEscapePressNoButtonAndCancelWritesNothing) {
  const std::string before = SettingsBytes("50", "70");
  WriteBytes(IniPath(), before);
  Open();
  ClickAt(kEdit1);
  Keys({"ctrl+a"});
  Type("42");
  Keys({"Return", "Escape"});
  ClickAt(kEdit2);
  Keys({"Escape", "KP_Enter"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(dialog_->Running()) << "Enter or Escape closed the dialog";
  EXPECT_EQ(ReadBytes(IniPath()), before) << "Enter pressed OK";
  EXPECT_EQ(EditText(kEdit1, "42"), "42");
  ClickAt(kCancel);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadBytes(IniPath()), before);
}

TEST_F(DialogTest, TabFollowsTheFormsTabOrder) {
  WriteBytes(IniPath(), SettingsBytes("50", "70"));
  Open();
  ClickAt(kEdit1);
  // Edit1, then its scroll bar, then into the second group box (not to OK,
  // which is nearer on the screen); arriving by Tab selects the whole text.
  Keys({"Tab", "Tab"});
  Type("9");
  EXPECT_EQ(EditText(kEdit2, "9"), "9");
  ClickAt(kOK);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadBytes(IniPath()), SettingsBytes("50", "9"));
}

TEST_F(DialogTest, CloseBoxActsAsCancel) {
  Open({"/c"});
  ClickAt(kDefault);
  client_->SendDeleteWindow(window_);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadBytes(IniPath()), "") << "no file is created without OK";
}

TEST_F(DialogTest, OkWithoutAFileCreatesItWithTheDefaults) {
  Open();
  EXPECT_EQ(EditText(kEdit1, "30"), "30");
  ClickAt(kOK);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadBytes(IniPath()), SettingsBytes("30", "30"));
}

TEST_F(DialogTest, TerminationSignalClosesItAsCancel) {
  WriteBytes(IniPath(), SettingsBytes("50", "70"));
  Open();
  ClickAt(kDefault);
  dialog_->Signal(SIGTERM);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadBytes(IniPath()), SettingsBytes("50", "70"));
}

TEST_F(DialogTest, LosingTheDisplayEndsItWithOneLine) {
  WriteBytes(IniPath(), SettingsBytes("50", "70"));
  Open();
  client_.reset();  // the test's own connection dies with the server too
  server_.Kill();
  EXPECT_EQ(dialog_->Wait(10000).value_or(-1000), 0);
  std::string printed = dialog_->Stderr();
  EXPECT_EQ(printed.rfind("rupomosaver: ", 0), 0u) << printed;
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
  EXPECT_EQ(ReadBytes(IniPath()), SettingsBytes("50", "70"));
}

}  // namespace
}  // namespace rupomo::x11test
