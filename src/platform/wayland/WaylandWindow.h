// The saver's window on Wayland: one surface per output, each showing its
// output's part of the one frame. On the overlay layer of wlr-layer-shell
// (anchored to every edge, over panels, with the keyboard to itself), or a
// fullscreen xdg_toplevel per output where the compositor has no layer
// shell. Each surface's buffer has the output's own pixels; a viewport (or
// the integer buffer scale) fits it to the output's logical size.
//
// Frames: the program draws into one frame the size of the desktop, and
// Present copies the changed areas into a free one of the surface's two
// shared-memory buffers, plus what that buffer missed while the other was
// shown (SwapDamage.h), then damages, attaches and commits. While the
// compositor has not asked for the next frame (frame callbacks) the damage
// is kept and shown with the next one: a surface nobody sees costs nothing.
//
// Input: any key, a button, pointer motion (reported in frame pixels), with
// the pointer hidden over the surfaces. The compositor closing a surface or
// the connection's loss asks the owner to close.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "CompactDamage.h"
#include "SwapDamage.h"
#include "ShmBuffer.h"
#include "WaylandConnection.h"
#include "WindowHost.h"
#include "platform/Platform.h"

struct wl_callback;
struct wp_viewport;
struct zwlr_layer_surface_v1;
struct xdg_surface;
struct xdg_toplevel;

namespace rupomo::platform::wayland {

class WaylandSaverWindow;

// One output's surface.
struct OutputSurface {
  WaylandSaverWindow* Window = nullptr;
  const Output* Screen = nullptr;
  ScreenRect Place;  // in the frame's pixels
  wl_surface* Surface = nullptr;
  wp_viewport* Viewport = nullptr;
  zwlr_layer_surface_v1* Layer = nullptr;
  xdg_surface* XdgSurface = nullptr;
  xdg_toplevel* Toplevel = nullptr;
  std::int32_t ConfiguredWidth = 0;  // logical, from the last configure
  std::int32_t ConfiguredHeight = 0;
  bool Configured = false;
  std::array<std::unique_ptr<ShmBuffer>, 2> Buffers;
  std::size_t LastShown = 1;
  SwapDamage Damage;
  BandScratch DamageScratch;  // kept, so that sending a frame's damage allocates nothing to count it
  wl_callback* FrameCallback = nullptr;
};

class WaylandSaverWindow final : public Window, public InputTarget, public linuxdesktop::HostedWindow {
 public:
  // places: each output's rectangle in the desktop (OutputLayout.h), in the
  // connection's order of outputs.
  WaylandSaverWindow(linuxdesktop::WindowHost& host, WaylandConnection& connection, std::vector<ScreenRect> places,
                     const WindowSpec& spec, WindowEvents& events);
  ~WaylandSaverWindow() override;

  static constexpr WndHandle kHandle = 0x40000002;
  WndHandle Handle() const override { return kHandle; }
  ScreenRect Bounds() const { return bounds_; }
  bool Shown() const { return shown_; }
  void SetBounds(const ScreenRect& bounds) override;
  void Show() override;
  void Hide() override;
  PixelBuffer FrameBuffer() override;
  using Window::Present;
  void Present(const std::vector<ScreenRect>& areas) override;
  std::unique_ptr<ControlPeer> CreateControl(const ControlSpec& spec, ControlEvents& events) override;

  // InputTarget
  bool OwnsSurface(wl_surface* surface) const override;
  void PointerEntered(wl_pointer* pointer, std::uint32_t serial) override;
  void PointerMoved(wl_surface* surface, double x, double y) override;
  void ButtonPressed() override;
  void KeyPressed(std::uint32_t key) override;
  void ConnectionLost() override;

  // HostedWindow
  void RequestClose() override;
  bool CanReceive() const override { return !connection_.Lost(); }
  void CursorCountChanged() override {}

  // From the surfaces' listeners.
  void Configure(OutputSurface& s, std::int32_t width, std::int32_t height);
  void SurfaceClosed();
  void FrameDone(OutputSurface& s);
  void TryPresent(OutputSurface& s);

 private:
  void MakeSurface(OutputSurface& s);
  void DestroySurface(OutputSurface& s);
  void CopyIntoBuffer(const OutputSurface& s, ShmBuffer& buffer, const std::vector<ScreenRect>& areas);
  // Runs a call into the owner from a listener (C frames): errors wait in
  // the loop.
  template <class Call>
  void Tell(Call&& call);

  linuxdesktop::WindowHost& host_;
  WaylandConnection& connection_;
  WindowEvents& events_;
  WindowSpec spec_;
  std::vector<ScreenRect> places_;
  ScreenRect bounds_;
  std::vector<std::unique_ptr<OutputSurface>> surfaces_;
  bool shown_ = false;
  bool activated_ = false;
  std::uint32_t* frame_ = nullptr;
  std::size_t frameBytes_ = 0;
  std::int32_t frameWidth_ = 0;
  std::int32_t frameHeight_ = 0;
};

// A virtual-key code (Win32 numbering) for an evdev key code; 0 for none.
std::uint16_t VirtualKeyOfEvdev(std::uint32_t key);

}  // namespace rupomo::platform::wayland
