// The X11 backend driven directly through the platform interface, each test
// on its own Xvfb: snapshot, saver window, frames, grabs, input, the window
// walk, signals, losing the display and having none; and the backends'
// contract (BackendContract.h).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/dpmsconst.h>
#include <glib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "BackendContract.h"
#include "DisplayUnavailable.h"
#include "Process.h"
#include "RecordedEvents.h"
#include "TempDir.h"
#include "TestClient.h"
#include "XDisplayPower.h"
#include "X11Platform.h"
#include "XConnection.h"
#include "XPixels.h"
#include "XvfbServer.h"

namespace rupomo::platform::x11 {
namespace {

using testing::RecordedEvents;
using x11test::DesktopPattern;
using x11test::Screenshot;
using x11test::TestClient;
using x11test::WaitUntil;
using x11test::XvfbServer;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

WindowSpec SaverSpec() {
  WindowSpec spec;
  spec.Caption = "RupomoSaver";
  spec.Kind = WindowKind::Saver;
  spec.HideCursor = true;
  spec.Background = 0;
  spec.Bounds = {0, 0, kWidth, kHeight};
  return spec;
}

std::uint32_t FramePattern(int x, int y) { return static_cast<std::uint32_t>((x * 0x010203 + y * 0x030201) & 0xFFFFFF); }

// Each test gets a server of its own; `extra` is passed to Xvfb.
class BackendTest : public ::testing::TestWithParam<bool> {
 protected:
  explicit BackendTest(std::vector<std::string> extra = {}, int depth = 24)
      : server_(kWidth, kHeight, std::move(extra), depth) {}
  void SetUp() override {
    ASSERT_TRUE(server_.Running());
    setenv("DISPLAY", server_.Display().c_str(), 1);
    client_ = std::make_unique<TestClient>(server_.Display());
    platform_ = std::make_unique<X11Platform>();
  }

  // Handles messages until the condition holds.
  bool PumpUntil(const std::function<bool()>& condition, int milliseconds = 5000) {
    return WaitUntil(
        [&] {
          platform_->ProcessMessages();
          return condition();
        },
        milliseconds);
  }

  std::unique_ptr<Window> ShowSaver(RecordedEvents& events) {
    auto window = platform_->CreateWindow(SaverSpec(), events);
    window->Show();
    // Ready once it is painted and holds both grabs.
    EXPECT_TRUE(PumpUntil([&] {
      return events.Paints > 0 && client_->KeyboardGrabbedByOther() && client_->PointerGrabbedByOther();
    }));
    return window;
  }

  XvfbServer server_;
  std::unique_ptr<TestClient> client_;
  std::unique_ptr<X11Platform> platform_;
};

// The same tests on a server without MIT-SHM, where XGetImage and XPutImage
// take over.
class ServerImageTest : public BackendTest {
 protected:
  ServerImageTest() : BackendTest(GetParam() ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"}) {}
};

TEST_P(ServerImageTest, SnapshotReadsTheDesktopAndBlackOutsideIt) {
  client_->PaintDesktop();
  WndHandle desktop = platform_->GetDesktopWindow();
  ScreenRect rect;
  ASSERT_TRUE(platform_->GetWindowRect(desktop, rect));
  EXPECT_EQ(rect.Left, 0);
  EXPECT_EQ(rect.Top, 0);
  EXPECT_EQ(rect.Right, kWidth);
  EXPECT_EQ(rect.Bottom, kHeight);

  auto dc = platform_->GetDC(desktop);
  ASSERT_NE(dc, nullptr);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight, 0xABCDEF);
  dc->CopyFromScreen(PixelBuffer{pixels.data(), kWidth, kHeight, kWidth}, 0, 0);
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) wrong += pixels[static_cast<std::size_t>(y) * kWidth + x] != DesktopPattern(x, y);
  EXPECT_EQ(wrong, 0);

  // Shifted up-left by 8: the first rows and columns are off the screen.
  dc->CopyFromScreen(PixelBuffer{pixels.data(), kWidth, kHeight, kWidth}, -8, -8);
  EXPECT_EQ(pixels[0], 0u);
  EXPECT_EQ(pixels[7 * kWidth + 100], 0u);
  EXPECT_EQ(pixels[8 * kWidth + 8], DesktopPattern(0, 0));
  EXPECT_EQ(pixels[static_cast<std::size_t>(kHeight - 1) * kWidth + kWidth - 1], DesktopPattern(kWidth - 9, kHeight - 9));
}

TEST_P(ServerImageTest, SaverCoversTheScreenInBlackThenShowsWholeFrames) {
  client_->PaintDesktop();
  RecordedEvents events;
  auto window = ShowSaver(events);
  EXPECT_GE(events.Activations, 1);
  EXPECT_EQ(client_->Stacking().back(), static_cast<::Window>(window->Handle())) << "raised above everything";

  Screenshot before = client_->Grab();
  EXPECT_EQ(before.At(0, 0), 0u);
  EXPECT_EQ(before.At(kWidth - 1, kHeight - 1), 0u);
  EXPECT_EQ(before.At(kWidth / 2, kHeight / 2), 0u);

  PixelBuffer frame = window->FrameBuffer();
  ASSERT_EQ(frame.Width, kWidth);
  ASSERT_EQ(frame.Height, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) frame.Bits[static_cast<std::ptrdiff_t>(y) * frame.Stride + x] = FramePattern(x, y);
  window->Present();
  // Present does not wait for the server; taking the frame buffer again does.
  window->FrameBuffer();
  Screenshot after = client_->Grab();
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) wrong += after.At(x, y) != FramePattern(x, y);
  EXPECT_EQ(wrong, 0);

  window->Hide();
  EXPECT_FALSE(client_->KeyboardGrabbedByOther());
  EXPECT_FALSE(client_->PointerGrabbedByOther());
  EXPECT_FALSE(client_->Viewable(static_cast<::Window>(window->Handle())));
  EXPECT_EQ(client_->Grab().At(kWidth / 2, kHeight / 2), DesktopPattern(kWidth / 2, kHeight / 2));
}

// Presenting a list of areas sends those and nothing else: the rest of the
// window keeps the frame shown before, also where the frame buffer changed.
TEST_P(ServerImageTest, PresentedAreasAloneReachTheScreen) {
  RecordedEvents events;
  auto window = ShowSaver(events);
  PixelBuffer frame = window->FrameBuffer();
  auto fill = [&](std::uint32_t (*colour)(int, int)) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) frame.Bits[static_cast<std::ptrdiff_t>(y) * frame.Stride + x] = colour(x, y);
  };
  fill(FramePattern);
  window->Present();
  // Drawn into again only once the server has read the first frame.
  frame = window->FrameBuffer();
  fill([](int x, int y) { return FramePattern(x, y) ^ 0xFFFFFFu; });
  // Two areas, one of them partly off the window.
  const std::vector<ScreenRect> areas = {{10, 20, 74, 68}, {600, 450, 700, 500}};
  window->Present(areas);
  window->FrameBuffer();
  Screenshot after = client_->Grab();
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inArea = (x >= 10 && x < 74 && y >= 20 && y < 68) || (x >= 600 && y >= 450);
      wrong += after.At(x, y) != (inArea ? FramePattern(x, y) ^ 0xFFFFFFu : FramePattern(x, y));
    }
  }
  EXPECT_EQ(wrong, 0);
  window->Present(std::vector<ScreenRect>{});
  EXPECT_EQ(client_->Grab().At(0, 0), FramePattern(0, 0)) << "an empty list shows nothing";
}

// A picture the server's library cannot make (wider than its arithmetic
// allows) is an error that ends the run: said on stderr, the windows asked
// to close, status 1. It used to be dereferenced.
TEST_P(ServerImageTest, APictureThatCannotBeMadeEndsTheRun) {
  constexpr int kTooWide = 1 << 27;
  {
    XConnection connection;
    connection.Open();
    EXPECT_THROW(ServerImage(connection, kTooWide, 1), DisplayUnavailable);
  }
  RecordedEvents events;
  auto window = ShowSaver(events);
  ::testing::internal::CaptureStderr();
  window->SetBounds({0, 0, kTooWide, 1});
  EXPECT_EQ(window->FrameBuffer().Bits, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return events.CloseRequests > 0; }));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("rupomosaver: cannot make a picture of 134217728x1 pixels"), std::string::npos) << said;
  EXPECT_TRUE(platform_->Failed());
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, ServerImageTest, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Shm" : "PlainXImage"; });

// A 16-bit screen (5-6-5): pictures go through the conversion of the
// pixels' layout both ways. The snapshot reads each pixel's channels widened
// to 8 bits; a frame is narrowed again, so the snapshot shown unchanged is the
// desktop bit for bit. Both ways, with and without MIT-SHM.
class SixteenBitTest : public BackendTest {
 protected:
  SixteenBitTest()
      : BackendTest(GetParam() ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"}, 16) {}
  static std::uint32_t Raw(int x, int y) { return static_cast<std::uint32_t>((x * 37 + y * 1021) & 0xFFFF); }
  static std::uint32_t Widened(std::uint32_t raw) {
    const std::uint32_t r = (raw >> 11) & 31, g = (raw >> 5) & 63, b = raw & 31;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
  }
  static std::uint32_t Narrowed(std::uint32_t rgb) {
    return (((rgb >> 16) & 0xFF) >> 3) << 11 | (((rgb >> 8) & 0xFF) >> 2) << 5 | ((rgb & 0xFF) >> 3);
  }
};

TEST_P(SixteenBitTest, SnapshotAndFramesConvertTheScreensLayout) {
  ASSERT_EQ(DefaultDepth(client_->Dpy(), DefaultScreen(client_->Dpy())), 16);
  client_->PaintDesktop(Raw);  // raw 16-bit pixel values
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight, 0xABCDEF);
  auto dc = platform_->GetDC(platform_->GetDesktopWindow());
  ASSERT_NE(dc, nullptr);
  dc->CopyFromScreen(PixelBuffer{pixels.data(), kWidth, kHeight, kWidth}, 0, 0);
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) wrong += pixels[static_cast<std::size_t>(y) * kWidth + x] != Widened(Raw(x, y));
  EXPECT_EQ(wrong, 0) << "snapshot pixels not widened from 5-6-5";

  RecordedEvents events;
  auto window = ShowSaver(events);
  PixelBuffer frame = window->FrameBuffer();
  ASSERT_NE(frame.Bits, nullptr);
  // The snapshot on the left half, another pattern on the right.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      frame.Bits[static_cast<std::ptrdiff_t>(y) * frame.Stride + x] =
          x < kWidth / 2 ? pixels[static_cast<std::size_t>(y) * kWidth + x] : FramePattern(x, y);
  window->Present({{0, 0, kWidth, kHeight}});
  const Screenshot shown = client_->Grab();
  wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      wrong += shown.At(x, y) != (x < kWidth / 2 ? Raw(x, y) : Narrowed(FramePattern(x, y)));
  EXPECT_EQ(wrong, 0) << "frame pixels not narrowed to 5-6-5";
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, SixteenBitTest, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Shm" : "PlainXImage"; });

TEST_F(BackendTest, ExposedPartsShowTheLastFrameAgain) {
  RecordedEvents events;
  auto window = ShowSaver(events);
  PixelBuffer frame = window->FrameBuffer();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) frame.Bits[static_cast<std::ptrdiff_t>(y) * frame.Stride + x] = FramePattern(x, y);
  window->Present();
  window->FrameBuffer();
  std::unique_ptr<Timer> frames;
  for (const bool ticking : {false, true}) {
    SCOPED_TRACE(ticking ? "with a frame timer" : "without a timer");
    if (ticking) frames = platform_->CreateTimer(30, [&] { window->Present({}); });
    int paints = events.Paints;
    // Another window over ours goes away: the server clears that part.
    ::Window over = client_->MapOverrideRedirect(100, 100, 50, 40, 0x00FF00);
    XUnmapWindow(client_->Dpy(), over);
    XSync(client_->Dpy(), False);
    ASSERT_TRUE(PumpUntil([&] { return events.Paints > paints; }));
    EXPECT_EQ(client_->Grab().At(120, 120), FramePattern(120, 120));
  }
}

TEST_F(BackendTest, KeysClicksAndEveryMotionReachTheSaverOnly) {
  // A window under the saver that would see keys and clicks if they leaked.
  ::Window below = client_->MapOverrideRedirect(0, 0, kWidth, kHeight, 0x123456);
  XSelectInput(client_->Dpy(), below, KeyPressMask | ButtonPressMask);
  XSetInputFocus(client_->Dpy(), below, RevertToPointerRoot, CurrentTime);
  XSync(client_->Dpy(), False);

  RecordedEvents events;
  auto window = ShowSaver(events);
  // Once with the loop waiting on the socket; once while a frame timer runs,
  // when the socket is read at each tick instead, between frames that ask
  // for completion events.
  std::unique_ptr<Timer> frames;
  for (const bool ticking : {false, true}) {
    SCOPED_TRACE(ticking ? "with a frame timer" : "without a timer");
    if (ticking)
      frames = platform_->CreateTimer(30, [&] {
        window->FrameBuffer();
        window->Present({{0, 0, 16, 16}});
      });
    const int round = ticking ? 2 : 1;
    ASSERT_EQ(client_->Xdotool({"key", ticking ? "b" : "a"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return static_cast<int>(events.Keys.size()) == round; }));
    ASSERT_EQ(client_->Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return events.Clicks == round; }));
    for (int i = 1; i <= 4; ++i)
      ASSERT_EQ(client_->Xdotool({"mousemove", std::to_string(10 * i + round), "20"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return events.Moves.size() == static_cast<std::size_t>(4 * round); }));
    platform_->ProcessMessages();
    EXPECT_EQ(events.Moves.size(), static_cast<std::size_t>(4 * round)) << "one report per motion event";
    EXPECT_EQ(events.Keys.size(), static_cast<std::size_t>(round)) << "one report per key press, none per release";
  }

  XEvent leaked;
  XSync(client_->Dpy(), False);
  EXPECT_FALSE(XCheckWindowEvent(client_->Dpy(), below, KeyPressMask | ButtonPressMask, &leaked));
}

TEST_F(BackendTest, PointerShapeFollowsTheDisplayCount) {
  EXPECT_EQ(platform_->ShowCursor(false), -1);
  EXPECT_EQ(platform_->ShowCursor(false), -2);
  EXPECT_EQ(platform_->ShowCursor(true), -1);
  EXPECT_EQ(platform_->ShowCursor(true), 0);
}

TEST_F(BackendTest, WindowWalkFollowsTheStackingOrder) {
  ::Window bottom = client_->MapOverrideRedirect(0, 0, 10, 10, 0xFF0000);
  ::Window middle = client_->MapOverrideRedirect(20, 0, 10, 10, 0x00FF00);
  ::Window top = client_->MapOverrideRedirect(40, 0, 10, 10, 0x0000FF);

  WndHandle first = platform_->GetTopWindow();
  EXPECT_EQ(first, static_cast<WndHandle>(top));
  EXPECT_EQ(platform_->GetNextWindow(first), static_cast<WndHandle>(middle));
  EXPECT_EQ(platform_->GetNextWindow(static_cast<WndHandle>(middle)), static_cast<WndHandle>(bottom));
  EXPECT_EQ(platform_->GetNextWindow(static_cast<WndHandle>(client_->Stacking().front())), 0) << "past the bottom";
  EXPECT_EQ(platform_->GetNextWindow(0x1FFFFFF), 0) << "a window that is not there";

  EXPECT_TRUE(platform_->IsWindowVisible(static_cast<WndHandle>(middle)));
  EXPECT_TRUE(platform_->ShowWindow(static_cast<WndHandle>(middle), ShowCommand::Hide));
  EXPECT_FALSE(client_->Viewable(middle));
  EXPECT_FALSE(platform_->IsWindowVisible(static_cast<WndHandle>(middle)));
  EXPECT_FALSE(platform_->ShowWindow(static_cast<WndHandle>(middle), ShowCommand::ShowNoActivate));
  EXPECT_TRUE(client_->Viewable(middle));

  // Windows that are gone or never were: answered, not fatal.
  XDestroyWindow(client_->Dpy(), top);
  XSync(client_->Dpy(), False);
  EXPECT_FALSE(platform_->IsWindowVisible(static_cast<WndHandle>(top)));
  EXPECT_FALSE(platform_->ShowWindow(static_cast<WndHandle>(top), ShowCommand::ShowNoActivate));
  EXPECT_FALSE(platform_->IsWindowVisible(linuxdesktop::kApplicationHandle));
}

// Under a window manager (openbox) the top-level windows are its frames. The
// walk sees the frame of a managed window, hides it and shows it again with
// the window in it; the saver's own window stays unmanaged, a child of the
// root above the frames.
TEST_F(BackendTest, UnderAWindowManagerTheWalkHidesAndShowsAManagedFrame) {
  x11test::ProcessOptions options;
  options.Args = {"/usr/bin/openbox", "--sm-disable"};
  options.SetEnv["DISPLAY"] = server_.Display();
  x11test::Process manager(options);
  const ::Window app = XCreateSimpleWindow(client_->Dpy(), client_->Root(), 50, 50, 200, 120, 0, 0, 0x00FF00);
  XMapWindow(client_->Dpy(), app);
  XSync(client_->Dpy(), False);
  auto topLevelOf = [&](::Window window) -> ::Window {
    for (;;) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (XQueryTree(client_->Dpy(), window, &root, &parent, &children, &count) == 0) return 0;
      if (children != nullptr) XFree(children);
      if (parent == root) return window;
      window = parent;
    }
  };
  ::Window frame = 0;
  ASSERT_TRUE(WaitUntil([&] {
    frame = topLevelOf(app);
    return frame != app && frame != 0 && client_->Viewable(app);
  })) << "openbox did not frame the window";

  RecordedEvents events;
  auto window = ShowSaver(events);
  const auto saver = static_cast<::Window>(window->Handle());
  EXPECT_EQ(topLevelOf(saver), saver) << "the saver's window was reparented";
  EXPECT_EQ(platform_->GetTopWindow(), static_cast<WndHandle>(saver));
  // Below the saver: openbox's frame, visible, among the top-level windows.
  bool seen = false;
  for (WndHandle w = platform_->GetNextWindow(static_cast<WndHandle>(saver)); w != 0; w = platform_->GetNextWindow(w))
    seen = seen || (w == static_cast<WndHandle>(frame) && platform_->IsWindowVisible(w));
  EXPECT_TRUE(seen) << "the walk does not meet the managed frame";

  EXPECT_TRUE(platform_->ShowWindow(static_cast<WndHandle>(frame), ShowCommand::Hide));
  EXPECT_FALSE(client_->Viewable(app));
  EXPECT_FALSE(platform_->ShowWindow(static_cast<WndHandle>(frame), ShowCommand::ShowNoActivate));
  EXPECT_TRUE(WaitUntil([&] { return client_->Viewable(frame) && client_->Viewable(app); }, 3000))
      << "the frame was not mapped again";
  EXPECT_TRUE(manager.Running()) << "openbox ended";
}

TEST_F(BackendTest, TerminationSignalClosesTheWindowEvenWhenItComesFirst) {
  platform_->CatchTerminationSignals();
  raise(SIGTERM);
  platform_->ProcessMessages();  // taken while no window exists: kept until one is shown
  RecordedEvents events;
  auto window = platform_->CreateWindow(SaverSpec(), events);
  window->Show();
  platform_->RunMessageLoop([&] { return events.CloseRequests > 0; });
  EXPECT_EQ(events.CloseRequests, 1);

  for (int signal : {SIGINT, SIGHUP}) {
    raise(signal);
    int before = events.CloseRequests;
    platform_->RunMessageLoop([&] { return events.CloseRequests > before; });
    EXPECT_EQ(events.CloseRequests, before + 1) << "signal " << signal;
  }
}

TEST_F(BackendTest, LosingTheDisplayClosesTheWindowAndEndsTheLoop) {
  RecordedEvents events;
  auto window = ShowSaver(events);
  int ticks = 0;
  auto timer = platform_->CreateTimer(10, [&] {
    ++ticks;
    window->FrameBuffer();
    window->Present();
  });
  ASSERT_TRUE(PumpUntil([&] { return ticks > 2; }));
  client_.reset();  // the test's own connection would die with the server too
  server_.Kill();
  // Nothing else stops this loop: it must end because nothing can arrive.
  platform_->RunMessageLoop([] { return false; });
  EXPECT_EQ(events.CloseRequests, 1);
  // What the close does afterwards is harmless on the dead connection.
  EXPECT_FALSE(platform_->IsWindowVisible(window->Handle()));
  platform_->ShowWindow(window->Handle(), ShowCommand::ShowNoActivate);
  platform_->ShowCursor(true);
  window->Present();
  window->Hide();
  timer.reset();
  window.reset();
}

// The backends' contract on the X11 backend's loop, in real time, on a
// server of its own; GLib's criticals and warnings (a control that touches
// a freed widget) are made fatal while it runs.
struct X11Environment {
  X11Environment() : server(kWidth, kHeight) {
    if (server.Running()) setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);  // the instance locks' folder
    before = g_log_set_always_fatal(
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FATAL_MASK));
  }
  ~X11Environment() { g_log_set_always_fatal(before); }
  X11Environment(const X11Environment&) = delete;
  X11Environment& operator=(const X11Environment&) = delete;
  bool Ready() const { return server.Running(); }
  XvfbServer server;
  testing::TempDir runtime;
  GLogLevelFlags before;
};

struct X11Traits {
  using Environment = X11Environment;
  static std::unique_ptr<X11Platform> Make() { return std::make_unique<X11Platform>(); }
  static void Settle(X11Platform& platform, int milliseconds) { testing::ProcessMessagesFor(platform, milliseconds); }
  // A round trip on GTK's connection, then what it brought.
  static void Sync(X11Platform& platform) {
    gdk_display_sync(gdk_display_get_default());
    platform.ProcessMessages();
  }
  // Sent by another client, as the server would send a key press.
  static void PostKey(X11Platform&, Window& window, std::uint16_t key) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = display;
    event.xkey.window = static_cast<::Window>(window.Handle());
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.keycode = XKeysymToKeycode(display, key == 0x1B ? XK_Escape : XK_space);
    event.xkey.same_screen = True;
    XSendEvent(display, event.xkey.window, False, KeyPressMask, &event);
    XCloseDisplay(display);
  }
};

}  // namespace
}  // namespace rupomo::platform::x11
namespace rupomo::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(X11, BackendContract, platform::x11::X11Traits, ContractNames);
}  // namespace rupomo::testing
namespace rupomo::platform::x11 {
namespace {

TEST(NoDisplay, EveryWindowCallReportsTheProblemInOneLine) {
  struct Case {
    const char* display;  // nullptr: unset
    const char* expected;
  };
  const Case cases[] = {{nullptr, "DISPLAY is not set"}, {"", "DISPLAY is not set"}, {":987", "cannot open display :987"}};
  const char* old = std::getenv("DISPLAY");
  std::string saved = old != nullptr ? old : "";
  for (const Case& c : cases) {
    if (c.display == nullptr)
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", c.display, 1);
    X11Platform platform;
    RecordedEvents events;
    try {
      platform.CreateWindow(SaverSpec(), events);
      ADD_FAILURE() << "no error for " << (c.display ? c.display : "(unset)");
    } catch (const DisplayUnavailable& error) {
      std::string message = error.what();
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
    EXPECT_THROW(platform.MessageBox("x", "y", MessageBoxStyle::Ok), DisplayUnavailable);
    EXPECT_THROW(platform.GetDesktopWindow(), DisplayUnavailable);
    // Calls that need no display still work.
    EXPECT_FALSE(platform.ExeName().empty());
  }
  if (old != nullptr) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(NoDisplay, ARefusingServerIsNamedWithItsReasonAndNothingElseIsPrinted) {
  char authPath[] = "/tmp/rupomo-auth-XXXXXX";
  int fd = mkstemp(authPath);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string add = std::string("xauth -q -f ") + authPath + " add :0 . 0123456789abcdef0123456789abcdef";
  ASSERT_EQ(std::system(add.c_str()), 0);
  XvfbServer server(320, 240, {"-auth", authPath});
  ASSERT_TRUE(server.Running());
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("XAUTHORITY", "/dev/null", 1);
  X11Platform platform;
  RecordedEvents events;
  ::testing::internal::CaptureStderr();
  std::string message;
  try {
    platform.CreateWindow(SaverSpec(), events);
  } catch (const DisplayUnavailable& error) {
    message = error.what();
  }
  std::string printed = ::testing::internal::GetCapturedStderr();
  unsetenv("XAUTHORITY");
  unlink(authPath);
  EXPECT_NE(message.find("cannot open display " + server.Display()), std::string::npos) << message;
  EXPECT_NE(message.find("uthoriz"), std::string::npos) << message;
  EXPECT_EQ(printed, "");
}

// A server that takes the connection and hangs up before it replies (an
// Xvfb resetting as its last client leaves) is tried again for a moment
// before the program gives up; the first one that answers is used.
TEST(NoDisplay, AServerThatHangsUpBeforeReplyingIsTriedAgainBriefly) {
  int number = 0;
  std::string path;
  for (number = 3000 + getpid() % 1000; number < 5000; ++number) {
    path = "/tmp/.X11-unix/X" + std::to_string(number);
    if (access(path.c_str(), F_OK) != 0) break;
  }
  mkdir("/tmp/.X11-unix", 01777);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  ASSERT_EQ(listen(listener, 16), 0);
  std::atomic<int> accepted{0};
  std::thread hangUp([&] {
    for (;;) {
      const int connection = accept(listener, nullptr, nullptr);
      if (connection < 0) return;
      ++accepted;
      close(connection);
    }
  });
  const std::string display = ":" + std::to_string(number);
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old != nullptr ? old : "";
  setenv("DISPLAY", display.c_str(), 1);
  X11Platform platform;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(platform.GetDesktopWindow(), DisplayUnavailable);
  const auto spent = std::chrono::steady_clock::now() - start;
  shutdown(listener, SHUT_RDWR);
  close(listener);
  hangUp.join();
  unlink(path.c_str());
  if (old != nullptr) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_GT(accepted.load(), 1) << "not tried again";
  EXPECT_LT(spent, std::chrono::seconds(1)) << "tried for too long";
}

TEST(DisplayScale, FollowsXftDpiInTheResourceDatabase) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {nullptr, 1},
      {"", 1},
      {"Xft.antialias:\t1\n", 1},
      {"Xft.dpi:\t96\n", 1},
      {"Xft.dpi:\t192\n", 2},
      {"Xft.antialias: 1\nXft.dpi: 144.0\nXft.hinting: 1\n", 2},
      {"Xft.dpi: 288\n", 3},
      {"*dpi: 192\n", 2},
      {"Xft.dpi: large\n", 1},
      {"Xcursor.size: 48\n", 1},
  };
  for (const auto& [resources, scale] : cases) {
    EXPECT_EQ(ScaleFromResources(resources), scale) << (resources != nullptr ? resources : "(none)");
  }
}

TEST(Program, ExeNameIsTheRunningFile) {
  X11Platform platform;
  std::string name = platform.ExeName();
  EXPECT_EQ(name.front(), '/');
  EXPECT_NE(name.find("x11_backend_tests"), std::string::npos) << name;
}

// The monitor is dark only with DPMS enabled and a level below on; a level
// the server should not send counts as lit, so the saver keeps running.
TEST(MonitorPowerTest, DarkOnlyWithDpmsEnabledAndALevelBelowOn) {
  const struct {
    bool Enabled;
    std::uint16_t Level;
    bool Dark;
  } cases[] = {{true, DPMSModeOn, false},      {true, DPMSModeStandby, true}, {true, DPMSModeSuspend, true},
               {true, DPMSModeOff, true},      {false, DPMSModeOff, false},   {false, DPMSModeStandby, false},
               {false, DPMSModeOn, false},     {true, 4, false}};
  for (const auto& c : cases)
    EXPECT_EQ(MonitorDark(c.Enabled, c.Level), c.Dark) << "enabled " << c.Enabled << ", level " << c.Level;
}

}  // namespace
}  // namespace rupomo::platform::x11
