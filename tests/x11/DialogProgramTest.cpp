// The settings dialog of the real program, driven with xdotool on Xvfb.
// What the boxes show is read through the PRIMARY selection (select all in
// the box), what the scroll bars hold through the file that OK writes.
#include <gtest/gtest.h>

#include <algorithm>

#include "ProgramFixture.h"
#include "TestLocales.h"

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
  explicit DialogTest(int width = 640, int height = 480) : ProgramFixture(width, height) {}
  void Open(const std::vector<std::string>& args = {}) { OpenIn(Options(args), kDialogTitle); }
  void OpenIn(const ProcessOptions& options, const std::string& title) {
    dialog_ = std::make_unique<Process>(options);
    window_ = WaitForDrawnWindow(title);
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

// Brightness, 0 to 255000.
std::uint32_t Luma(std::uint32_t pixel) {
  return ((pixel >> 16) & 0xFF) * 299 + ((pixel >> 8) & 0xFF) * 587 + (pixel & 0xFF) * 114;
}
// Text ink: dark, where GTK's frames, faces and backgrounds are light.
bool Dark(std::uint32_t pixel) { return Luma(pixel) < 100 * 1000; }
// A control's frame line: clearly darker than the dialog's background (the
// soft shadow outside a button is barely so).
bool FrameLine(std::uint32_t pixel, std::uint32_t background) { return Luma(pixel) + 24 * 1000 < Luma(background); }

// The designed box of a control in the client area, at 96 DPI, the rows of
// it that hold its caption, and the room the caption leaves at its left (a
// button centres its caption; a group box's starts at its frame's corner).
struct CaptionBox {
  const char* Name;
  int Left, Top, Width, Height;
  int CaptionTop, CaptionBottom;  // from Top
  int LeftMargin;
};
constexpr CaptionBox kCaptionBoxes[] = {
    {"GroupBox1", 16, 16, 281, 65, 0, 18, 0},  {"GroupBox2", 16, 96, 281, 65, 0, 18, 0},
    {"btnOK", 312, 48, 89, 25, 2, 23, 4},      {"btnCancel", 312, 80, 89, 25, 2, 23, 4},
    {"btnDefault", 312, 128, 89, 25, 2, 23, 4}, {"GroupBox3", 16, 176, 385, 65, 0, 18, 0},
};

// A screen that holds the dialog whole at 192 DPI too (826 x 514 at 456, 300).
class DialogLanguageTest : public DialogTest {
 protected:
  DialogLanguageTest() : DialogTest(1320, 840) {}
};

// The dialog in the user's language, each caption drawn whole inside the
// control it was designed for, at 96 DPI and at 192 (GDK_DPI_SCALE=2). A
// caption too long for its control either widens the control past its
// designed right edge (GTK sizes a control to its text) or runs up to its
// edge: both show in the screenshot.
TEST_F(DialogLanguageTest, SpeaksTheLocalesLanguageAndEveryCaptionFitsItsControl) {
  const std::string locales = TestLocaleFolder();
  ASSERT_FALSE(locales.empty()) << "ja_JP.UTF-8 cannot be built (package locales)";
  struct Case {
    const char* Lang;
    int Scale;  // of 96 DPI
    const char* Title;
  };
  for (const Case& c : {Case{"C.UTF-8", 1, "RupomoSaver Settings"}, Case{"C.UTF-8", 2, "RupomoSaver Settings"},
                        Case{"ja_JP.UTF-8", 1, "ルポモセーバーの設定"}, Case{"ja_JP.UTF-8", 2, "ルポモセーバーの設定"}}) {
    SCOPED_TRACE(std::string(c.Lang) + " at " + std::to_string(96 * c.Scale) + " DPI");
    const int s = c.Scale;
    ProcessOptions options = Options({});
    options.SetEnv["LANG"] = c.Lang;
    options.SetEnv["LOCPATH"] = locales;
    options.SetEnv["GDK_DPI_SCALE"] = std::to_string(s);
    OpenIn(options, c.Title);
    if (window_ == 0) return;
    EXPECT_EQ(left_, 228 * s);
    const Screenshot shot = client_->Grab(left_, top_, 413 * s, 257 * s);
    ASSERT_EQ(shot.Width, 413 * s) << "no screenshot";
    const std::uint32_t background = shot.At(4, 4);
    for (const CaptionBox& box : kCaptionBoxes) {
      SCOPED_TRACE(box.Name);
      const int left = box.Left * s;
      const int right = (box.Left + box.Width) * s;  // the first column past the control
      int inkLeft = right;
      int inkRight = -1;
      for (int x = left; x < right; ++x)
        for (int y = (box.Top + box.CaptionTop) * s; y < (box.Top + box.CaptionBottom) * s; ++y)
          if (Dark(shot.At(x, y))) {
            inkLeft = std::min(inkLeft, x);
            inkRight = std::max(inkRight, x);
          }
      EXPECT_LE(inkLeft, inkRight) << "no caption drawn";
      EXPECT_GE(inkLeft, left + box.LeftMargin * s) << "the caption reaches the control's left edge";
      EXPECT_LT(inkRight, right - 4 * s) << "the caption reaches the control's right edge";
      // The control ends where it was designed to: its own frame in its
      // last column, not in the next.
      const int middle = (box.Top + box.Height / 2 + 4) * s;
      EXPECT_TRUE(FrameLine(shot.At(right - 1, middle), background)) << "the control is narrower than designed";
      EXPECT_FALSE(FrameLine(shot.At(right, middle), background)) << "the control is wider than designed";
    }
    client_->SendDeleteWindow(window_);
    EXPECT_EQ(Finish(), 0);
  }
}

TEST_F(DialogTest, OpensShowingTheStoredValuesAndOkStoresThem) {
  WriteBytes(IniPath(), SettingsBytes("50", "70"));
  Open();
  EXPECT_EQ(left_, 228);
  EXPECT_EQ(top_, 150);
  XWindowAttributes attributes{};
  XGetWindowAttributes(client_->Dpy(), window_, &attributes);
  EXPECT_EQ(attributes.width, 413);
  EXPECT_EQ(attributes.height, 257);  // with the third group, which Linux adds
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
  // A barrier: text typed after the keys reaches the box only when the
  // dialog handled them and stayed.
  Keys({"ctrl+a"});
  Type("55");
  EXPECT_EQ(EditText(kEdit2, "55"), "55") << "Enter or Escape closed the dialog";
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
