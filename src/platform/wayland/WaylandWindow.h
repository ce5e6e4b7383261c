// The saver's window on Wayland: one surface per output, each showing its
// output's part of the one frame. On the overlay layer of wlr-layer-shell
// (anchored to every edge, over panels, with the keyboard to itself), or a
// fullscreen xdg_toplevel per output where the compositor has no layer
// shell. Each surface's buffer has the output's own pixels; a viewport (or
// the integer buffer scale) fits it to the output's logical size.
//
// Frames: the program draws into one frame the size of the desktop, in
// shared memory the compositor reads (SharedFrames.h); each output's buffer
// is a view of its place in it, and Present damages, attaches and commits.
// A surface whose buffer is not its place (an output that came later, or
// changed its size) has two buffers of its own, into which Present copies
// the changed areas plus what that buffer missed while the other was shown
// (MissedDamage.h). While the compositor has not asked for the next frame
// (frame callbacks) the damage is kept and shown with the next one: a
// surface nobody sees costs nothing.
// When every surface has waited for its frame callback longer than
// kUnseenAfterMs (outputs powered down, a lock screen over them), nobody
// sees the saver: the loop's frame timers pause, so the owner's ticks stop
// and the process sleeps; the first frame callback resumes them, and the
// run goes on where it stopped.
//
// Outputs come and go: a surface is made for an output when it arrives and
// destroyed when it goes or the compositor closes that surface, for that
// output alone. An output that came after the start shows its own picture,
// taken before its surface shows, or black where none can be taken (the
// frame keeps the desktop it started with). Beside a denser output (mixed
// scales) a surface's buffers have that output's pixels a logical pixel, so
// that the characters look as large everywhere. A configure of another size (a mode
// change, a rotation) gets buffers of the new size. The last output gone, or
// the connection's loss, asks the owner to close.
//
// The listeners only record (a configure, a close, a frame's end, input);
// Deliver, from the loop, acts: surfaces made and destroyed, buffers sized,
// the owner told. A frame is copied into a buffer only from Present or from
// the loop that is not nested, never while the owner may be half-way
// through drawing it (a message box's loop, ProcessMessages).
//
// Input: any key, a button, pointer motion (reported in frame pixels, as
// WindowInput.h says), with the pointer hidden over the surfaces. A buffer that cannot be made, or a
// keyboard that never comes to the saver's layer surfaces (another exclusive
// surface holds it), ends the run with an error.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "CompactDamage.h"
#include "MadeUpHandles.h"
#include "ScreenCapture.h"
#include "MissedDamage.h"
#include "SharedFrames.h"
#include "ShmBuffer.h"
#include "WaylandConnection.h"
#include "WindowHost.h"
#include "WindowInput.h"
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
  ScreenRect PlaceLogical;  // the logical size the place was given for (width and height)
  OutputPicture Picture;    // an output without a place: what it showed when it came
  wl_surface* Surface = nullptr;
  wp_viewport* Viewport = nullptr;
  zwlr_layer_surface_v1* Layer = nullptr;
  xdg_surface* XdgSurface = nullptr;
  xdg_toplevel* Toplevel = nullptr;
  // Recorded by the listeners.
  std::int32_t OfferedWidth = 0;  // logical, from the last configure; 0: the client's choice
  std::int32_t OfferedHeight = 0;
  std::uint32_t ConfigureSerial = 0;
  bool ConfigurePending = false;
  bool Closed = false;
  // Applied by the loop.
  std::int32_t ConfiguredWidth = 0;  // logical
  std::int32_t ConfiguredHeight = 0;
  std::int32_t BufferWidth = 0;  // pixels
  std::int32_t BufferHeight = 0;
  bool Configured = false;
  // The buffer is a view of the place in the shared frame; else Buffers.
  bool Viewed = false;
  std::array<std::unique_ptr<ShmBuffer>, 2> Buffers;
  std::size_t LastShown = 1;
  MissedDamage Damage;
  BandScratch DamageScratch;  // kept, so that sending a frame's damage allocates nothing to count it
  wl_callback* FrameCallback = nullptr;
  std::int64_t FrameAskedAt = 0;  // g_get_monotonic_time() of the commit that asked for it
};

// Whether nobody sees the saver at time now (microseconds): there is a
// surface, and every one has waited longer than waitLimit for the frame
// callback of its last commit. A surface with nothing to show asked for
// none, and may be seen.
bool NobodySees(const std::vector<std::unique_ptr<OutputSurface>>& surfaces, std::int64_t now, std::int64_t waitLimit);

class WaylandSaverWindow final : public Window, public InputTarget, public linuxdesktop::HostedWindow {
 public:
  // places: each output's rectangle in the desktop (OutputLayout.h), in the
  // connection's order of outputs; logicalSizes: their logical sizes then
  // (only width and height count), which with the places give each output's
  // frame pixels per logical pixel.
  WaylandSaverWindow(linuxdesktop::WindowHost& host, WaylandConnection& connection, std::vector<ScreenRect> places,
                     std::vector<ScreenRect> logicalSizes, const WindowSpec& spec, WindowEvents& events);
  ~WaylandSaverWindow() override;

  WndHandle Handle() const override { return linuxdesktop::kWaylandSaverHandle; }
  ScreenRect Bounds() const { return bounds_; }
  bool Shown() const { return shown_; }
  void SetBounds(const ScreenRect& bounds) override;
  void Show() override;
  void Hide() override;
  PixelBuffer FrameBuffer() override;
  std::int32_t FrameBufferAge() const override { return frames_ ? frames_->Age() : 0; }
  using Window::Present;
  void Present(const std::vector<ScreenRect>& areas) override;
  std::unique_ptr<ControlPeer> CreateControl(const ControlSpec& spec, ControlEvents& events) override;

  // InputTarget
  bool OwnsSurface(wl_surface* surface) const override;
  void PointerEntered(wl_pointer* pointer, std::uint32_t serial) override;
  void PointerMoved(wl_surface* surface, double x, double y) override;
  void ButtonPressed() override;
  void KeyPressed() override;
  void KeyboardEntered(wl_surface* surface) override;
  void ConnectionLost() override;
  bool HasPending(bool nested) const override;
  void Deliver(bool nested) override;

  // HostedWindow
  void RequestClose() override;
  bool CanReceive() const override { return !connection_.Lost(); }
  void CursorCountChanged() override {}

  // How long the saver's layer surfaces may wait for the keyboard.
  static constexpr int kKeyboardWaitMilliseconds = 3000;
  // A compositor that shows a surface calls its frame back within a few
  // refreshes; one that has not for this long shows it nowhere.
  static constexpr int kUnseenAfterMs = 500;
  // How long the owner's drawing waits for the compositor to give a copy of
  // the frame back before another copy is made: below a tick.
  static constexpr int kReleaseWaitMs = 20;

 private:
  // Surfaces for the outputs that came, none for those gone or closed.
  bool SurfacesOutOfStep() const;
  void FollowOutputs();
  void ApplyConfigure(OutputSurface& s);
  bool ReadyToPresent(const OutputSurface& s) const;
  void TryPresent(OutputSurface& s);
  void CheckKeyboard();
  // Pauses the loop's frame timers while nobody sees the saver, resumes them
  // when somebody does.
  void FollowVisibility();
  static void ShowPicture(const OutputPicture& picture, ShmBuffer& buffer);
  void MakeSurface(OutputSurface& s);
  void DestroySurface(OutputSurface& s);
  // The buffer to show next, with the damage it shows: a view of the place
  // in the frame, or one of the surface's own, brought up to date.
  ShmBuffer& NextBuffer(OutputSurface& s, std::vector<ScreenRect>& surfaceDamage);
  void CopyIntoBuffer(const OutputSurface& s, ShmBuffer& buffer, const std::vector<ScreenRect>& areas);
  // A buffer of width x height pixels cannot be made: the run ends, said once.
  void EndForBuffer(std::int32_t width, std::int32_t height, const std::runtime_error& error);
  // Calls into the owner, which may throw or destroy the window, guarded by
  // the loop: an error waits there and ends the run.
  template <class Call>
  void CallOwner(Call&& call);

  linuxdesktop::WindowHost& host_;
  WaylandConnection& connection_;
  WindowEvents& events_;
  WindowSpec spec_;
  std::vector<ScreenRect> places_;
  std::vector<ScreenRect> logicalSizes_;
  ScreenRect bounds_;
  std::vector<std::unique_ptr<OutputSurface>> surfaces_;
  std::vector<const Output*> closedOutputs_;  // the compositor closed their surface: none again
  std::vector<linuxdesktop::WindowInput> inputs_;  // recorded by the listeners
  // Shared with the calls into the owner, which may destroy the window.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool shown_ = false;
  bool activated_ = false;
  bool activationPending_ = false;
  bool closeAsked_ = false;
  bool keyboardEntered_ = false;
  bool unseen_ = false;  // the frame timers are paused for it
  unsigned keyboardCheck_ = 0;  // the GLib source of CheckKeyboard
  std::unique_ptr<SharedFrames> frames_;
  // From FrameBuffer() to Present: the frame may be half drawn, and a view
  // of it is not shown.
  bool ownerDrawing_ = true;
  std::int32_t frameWidth_ = 0;
  std::int32_t frameHeight_ = 0;
};

}  // namespace rupomo::platform::wayland
