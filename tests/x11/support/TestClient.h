// A small X client for the tests: paints a known desktop, takes screenshots,
// makes windows that sit above others, probes grabs and reads the PRIMARY
// selection. Also runs xdotool on the same display.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rupomo::x11test {

// The known desktop: no two neighbouring pixels alike, no large flat area.
std::uint32_t DesktopPattern(int x, int y);

struct Screenshot {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;  // 0x00RRGGBB, rows top-down
  std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
  // For a person to look at.
  bool WritePpm(const std::string& path) const;
};

class TestClient {
 public:
  explicit TestClient(const std::string& display);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  Display* Dpy() const { return display_; }
  ::Window Root() const { return DefaultRootWindow(display_); }
  const std::string& Name() const { return name_; }

  void PaintDesktop(const std::function<std::uint32_t(int, int)>& pattern = DesktopPattern);
  Screenshot Grab();
  Screenshot Grab(int left, int top, int width, int height);  // a part of the screen

  ::Window MapOverrideRedirect(int x, int y, int width, int height, std::uint32_t rgb);
  void Raise(::Window window);
  bool Viewable(::Window window);
  std::vector<::Window> Stacking();  // bottom first
  ::Window FindByName(const std::string& name);  // among the root's children, 0 if none
  bool KeyboardGrabbedByOther();
  bool PointerGrabbedByOther();
  void SendDeleteWindow(::Window window);
  std::string Primary();  // the PRIMARY selection as UTF-8, "" if none
  // Whether the pointer shows any pixel at all where it is now.
  bool PointerVisible();

  // xdotool with DISPLAY set to this server; returns its exit status.
  int Xdotool(const std::vector<std::string>& args);

 private:
  Display* display_ = nullptr;
  std::string name_;
};

// Polls until the predicate holds or the time is up.
bool WaitUntil(const std::function<bool()>& predicate, int milliseconds = 10000);

}  // namespace rupomo::x11test
