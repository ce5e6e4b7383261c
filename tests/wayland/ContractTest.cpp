// The backends' contract (tests/support/BackendContract.h) on the Wayland
// backend, in this process, on a headless sway of its own with one output.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

#include "BackendContract.h"
#include "Compositor.h"
#include "TempDir.h"
#include "TestClient.h"
#include "WaylandPlatform.h"

namespace rupomo::platform::wayland {
namespace {

// sway with a keyboard on its seat; the platform connects to it through
// the environment, as the program does (WAYLAND_DISPLAY names its socket's
// path).
struct SwayEnvironment;
SwayEnvironment* current = nullptr;

struct SwayEnvironment {
  SwayEnvironment() : sway({wltest::SwayOutput{}}) {
    current = this;
    if (!sway.Ready() || !sway.HoldKeyboard()) return;
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);  // the instance locks' folder
    setenv("WAYLAND_DISPLAY", sway.SocketPath().c_str(), 1);
    unsetenv("DISPLAY");
    ready = true;
  }
  ~SwayEnvironment() { current = nullptr; }
  SwayEnvironment(const SwayEnvironment&) = delete;
  SwayEnvironment& operator=(const SwayEnvironment&) = delete;
  bool Ready() const { return ready; }
  wltest::SwayServer sway;
  testing::TempDir runtime;
  bool ready = false;
};

struct WaylandTraits {
  using Environment = SwayEnvironment;
  static std::unique_ptr<WaylandPlatform> Make() { return WaylandPlatform::Connect(); }
  static void Settle(WaylandPlatform& platform, int milliseconds) { testing::ProcessMessagesFor(platform, milliseconds); }
  // A round trip on GTK's connection, then what it brought.
  static void Sync(WaylandPlatform& platform) {
    gdk_display_sync(gdk_display_get_default());
    platform.ProcessMessages();
  }
  // Keys reach a saver window once it is on the screen: sway gives an
  // overlay surface the keyboard when it maps it, with its first frame (a
  // black one here), which shows in a screenshot.
  static void PostKey(WaylandPlatform& platform, Window& window, std::uint16_t key) {
    wltest::SwayServer& sway = current->sway;
    window.Show();
    ASSERT_TRUE(x11test::WaitUntil([&] {
      platform.ProcessMessages();
      window.FrameBuffer();
      window.Present();
      platform.ProcessMessages();
      const render::Image shot = sway.Screenshot(0);
      return !shot.Pixels.empty() && shot.Pixels[0] == 0;
    }));
    ASSERT_EQ(sway.Type({"-k", key == 0x1B ? "Escape" : "space"}), 0);
  }
};

// The outputs' pictures are the saver's snapshot of the desktop, taken
// before it shows; kept on, a 4K output's would hold 33 MB for nothing.
TEST(WaylandOnSway, TheDesktopsPicturesAreFreedOnceTheSaverShows) {
  SwayEnvironment environment;
  ASSERT_TRUE(environment.Ready());
  std::unique_ptr<WaylandPlatform> platform = WaylandPlatform::Connect();
  ASSERT_NE(platform, nullptr);
  ASSERT_EQ(platform->Pictures().size(), 1u);
  ASSERT_TRUE(platform->Pictures()[0].Taken);
  testing::RecordedEvents events;
  WindowSpec spec;
  spec.Caption = "RupomoSaver";
  spec.Kind = WindowKind::Saver;
  spec.Bounds = {0, 0, 320, 240};
  std::unique_ptr<Window> window = platform->CreateWindow(spec, events);
  window->Show();
  EXPECT_TRUE(platform->Pictures().empty());
  window->Hide();
}

}  // namespace
}  // namespace rupomo::platform::wayland
namespace rupomo::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, BackendContract, platform::wayland::WaylandTraits, ContractNames);
}  // namespace rupomo::testing
