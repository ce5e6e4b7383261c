// GTK dialogs and message boxes inside the test process. A program of its
// own, so the LeakSanitizer suppressions for GTK's process-long caches apply
// to it alone.
#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "RecordedEvents.h"
#include "X11Platform.h"
#include "XvfbServer.h"
#include "vcl/Forms.h"

namespace rupomo::platform::x11 {
namespace {

// A saver form whose creation fails: the error is shown in a GTK message
// box with its own loop, before the form is the application's main form.
class FailingSaverForm : public TForm {
 public:
  explicit FailingSaverForm(TApplication& app) : TForm(app, SaverSpec()) {
    OnCreate = [] { throw std::runtime_error("the start failed"); };
    OnClose = [this](TCloseAction&) { ++closes; };
    DoCreate();
  }
  int closes = 0;

 private:
  static WindowSpec SaverSpec() {
    WindowSpec spec;
    spec.Kind = WindowKind::Saver;
    spec.Caption = "RupomoSaver";
    spec.Bounds = {0, 0, 640, 480};
    return spec;
  }
};

// A termination signal while that box is open closes the box and the form,
// and the run ends at once instead of showing a closed form nothing can end.
// The form's font face goes into the dialog's style sheet as a CSS string:
// quotes, backslashes and control characters in it must not break the sheet
// (which GTK would refuse, leaving the dialog in the theme's sizes).
TEST(DialogPeerTest, AnyFontFaceKeepsTheStyleSheetWhole) {
  x11test::XvfbServer server(640, 480);
  ASSERT_TRUE(server.Running());
  setenv("DISPLAY", server.Display().c_str(), 1);
  const GLogLevelFlags before = g_log_set_always_fatal(
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FATAL_MASK));
  X11Platform platform;
  testing::RecordedEvents events;
  for (const char* face : {"Plain", "with \"quotes\" and \\", "a line\nbreak", "tab\tand \x7f", "ＭＳ ゴシック"}) {
    WindowSpec spec;
    spec.Kind = WindowKind::Dialog;
    spec.Caption = "dialog";
    spec.Bounds = {0, 0, 300, 200};
    spec.Font.Face = face;
    ::testing::internal::CaptureStderr();
    auto window = platform.CreateWindow(spec, events);
    window.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << face;
  }
  g_log_set_always_fatal(before);
}

TEST(MessageBoxTest, ATerminationSignalDuringACreationErrorEndsTheRun) {
  x11test::XvfbServer server(640, 480);
  ASSERT_TRUE(server.Running());
  setenv("DISPLAY", server.Display().c_str(), 1);
  X11Platform platform;
  platform.CatchTerminationSignals();
  TApplication app(platform);
  app.Title = "test";
  g_timeout_add(
      300,
      [](gpointer) -> gboolean {
        raise(SIGTERM);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  const auto start = std::chrono::steady_clock::now();
  FailingSaverForm& form = app.CreateForm<FailingSaverForm>();
  EXPECT_EQ(form.closes, 1);
  ASSERT_TRUE(app.Terminated()) << "Run would show a closed form and wait for ever";
  app.Run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(platform.IsWindowVisible(form.Handle()));
}

// A signal taken while no window or box could close keeps a later box from
// waiting for a user: the box is not shown.
TEST(MessageBoxTest, ASignalTakenBeforeTheBoxKeepsItFromWaiting) {
  x11test::XvfbServer server(640, 480);
  ASSERT_TRUE(server.Running());
  setenv("DISPLAY", server.Display().c_str(), 1);
  X11Platform platform;
  platform.CatchTerminationSignals();
  raise(SIGTERM);
  platform.ProcessMessages();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform.MessageBox("text", "caption", MessageBoxStyle::Ok), MessageBoxResult::Ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace rupomo::platform::x11
