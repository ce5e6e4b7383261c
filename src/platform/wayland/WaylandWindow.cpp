// See WaylandWindow.h.
#include "WaylandWindow.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <layer-shell-client.h>
#include <stdexcept>
#include <utility>
#include <viewporter-client.h>
#include <xdg-shell-client.h>

#include "EventLoop.h"
#include "platform/ScreenRects.h"

namespace rupomo::platform::wayland {
namespace {

// Input is recorded between two passes of the loop; past this many the rest
// adds nothing (the first of them already ends the saver).
constexpr std::size_t kMaxRecordedInputs = 64;

constexpr std::uint32_t kAnchorEveryEdge = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                           ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

OutputSurface& SurfaceOf(void* data) { return *static_cast<OutputSurface*>(data); }

const zwlr_layer_surface_v1_listener* LayerListener() {
  static const zwlr_layer_surface_v1_listener listener = [] {
    zwlr_layer_surface_v1_listener l{};
    l.configure = [](void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width,
                     std::uint32_t height) {
      OutputSurface& s = SurfaceOf(data);
      s.OfferedWidth = static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX));
      s.OfferedHeight = static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX));
      s.ConfigureSerial = serial;
      s.ConfigurePending = true;
    };
    l.closed = [](void* data, zwlr_layer_surface_v1*) { SurfaceOf(data).Closed = true; };
    return l;
  }();
  return &listener;
}

const xdg_toplevel_listener* ToplevelListener() {
  static const xdg_toplevel_listener listener = [] {
    xdg_toplevel_listener l{};
    l.configure = [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
      SurfaceOf(data).OfferedWidth = std::max(0, width);
      SurfaceOf(data).OfferedHeight = std::max(0, height);
    };
    l.close = [](void* data, xdg_toplevel*) { SurfaceOf(data).Closed = true; };
    l.configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {};
    l.wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {};
    return l;
  }();
  return &listener;
}

const xdg_surface_listener* XdgSurfaceListener() {
  static const xdg_surface_listener listener = [] {
    xdg_surface_listener l{};
    l.configure = [](void* data, xdg_surface*, std::uint32_t serial) {
      SurfaceOf(data).ConfigureSerial = serial;
      SurfaceOf(data).ConfigurePending = true;
    };
    return l;
  }();
  return &listener;
}

const wl_callback_listener* FrameListener() {
  static const wl_callback_listener listener = [] {
    wl_callback_listener l{};
    l.done = [](void* data, wl_callback* callback, std::uint32_t) {
      wl_callback_destroy(callback);
      SurfaceOf(data).FrameCallback = nullptr;
    };
    return l;
  }();
  return &listener;
}

// The unused top byte is set: Weston 10 showed pixels whose top byte is 0 as
// black, though the format says the byte is not read. In blocks of a fixed
// size, which -O2 vectorises; a plain loop stays a pixel at a time.
void MakeOpaque(const PixelBuffer& frame, const ScreenRect& area) {
  constexpr std::int32_t kBlock = 8;
  const std::int32_t width = area.Right - area.Left;
  for (std::int32_t y = area.Top; y < area.Bottom; ++y) {
    std::uint32_t* row = frame.Bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.Stride) +
                         area.Left;
    std::int32_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
      for (std::int32_t i = 0; i < kBlock; ++i) row[x + i] |= 0xFF000000u;
    }
    for (; x < width; ++x) row[x] |= 0xFF000000u;
  }
}

}  // namespace

template <class Call>
void WaylandSaverWindow::CallOwner(Call&& call) {
  host_.Loop().Guard(std::forward<Call>(call));
}

WaylandSaverWindow::WaylandSaverWindow(linuxdesktop::WindowHost& host, WaylandConnection& connection,
                                       std::vector<ScreenRect> places, std::vector<ScreenRect> logicalSizes,
                                       const WindowSpec& spec, WindowEvents& events)
    : host_(host),
      connection_(connection),
      events_(events),
      spec_(spec),
      places_(std::move(places)),
      logicalSizes_(std::move(logicalSizes)) {
  SetBounds(spec.Bounds);
  host_.AddWindow(*this);
}

WaylandSaverWindow::~WaylandSaverWindow() {
  *alive_ = false;
  host_.RemoveWindow(*this);
  Hide();
}

void WaylandSaverWindow::SetBounds(const ScreenRect& bounds) {
  bounds_ = bounds;
  const std::int32_t width = WindowWidth(bounds);
  const std::int32_t height = WindowHeight(bounds);
  if (width != frameWidth_ || height != frameHeight_) frames_.reset();
  frameWidth_ = width;
  frameHeight_ = height;
  // Where each output shows: its place in the desktop, seen from the
  // window's corner.
  for (auto& s : surfaces_) {
    if (s->Configured) s->Damage.Reset({0, 0, s->Place.Right - s->Place.Left, s->Place.Bottom - s->Place.Top});
  }
}

PixelBuffer WaylandSaverWindow::FrameBuffer() {
  // No shared memory for a window that has no place yet.
  if (IsEmpty(bounds_)) return {};
  if (host_.Ending()) return frames_ ? frames_->Current() : PixelBuffer{};
  if (!frames_) frames_ = std::make_unique<SharedFrames>(connection_.Shm(), frameWidth_, frameHeight_);
  ownerDrawing_ = true;
  // A compositor gives a copy back once it has shown the next one, which
  // takes it a refresh or two: waiting for that costs less than drawing a
  // third copy up to date every frame.
  if (frames_->Copies() >= 2 && frames_->AllRead())
    connection_.DispatchUntil([this] { return !frames_->AllRead(); }, kReleaseWaitMs);
  try {
    return frames_->Take();
  } catch (const std::runtime_error& error) {
    host_.EndWithError(std::string("cannot make a shared-memory buffer of ") + std::to_string(frameWidth_) + " x " +
                       std::to_string(frameHeight_) + " pixels for the saver's surface: " + error.what());
    return frames_->Current();
  }
}

void WaylandSaverWindow::Show() {
  if (shown_ || connection_.Lost()) return;
  shown_ = true;
  closeAsked_ = false;
  keyboardEntered_ = false;
  FollowOutputs();
  connection_.SetInputTarget(this);
  connection_.Flush();
  host_.WindowShown();
}

bool WaylandSaverWindow::SurfacesOutOfStep() const {
  for (const auto& s : surfaces_)
    if (s->Closed || s->Screen->Gone) return true;
  for (const auto& output : connection_.Outputs()) {
    if (output->Gone) {
      if (output->Proxy != nullptr) return true;
      continue;
    }
    if (!output->Described || output->ModeWidth <= 0) continue;
    const Output* o = output.get();
    if (std::find(closedOutputs_.begin(), closedOutputs_.end(), o) != closedOutputs_.end()) continue;
    if (std::none_of(surfaces_.begin(), surfaces_.end(), [o](const auto& s) { return s->Screen == o; })) return true;
  }
  return false;
}

void WaylandSaverWindow::FollowOutputs() {
  for (auto it = surfaces_.begin(); it != surfaces_.end();) {
    OutputSurface& s = **it;
    if (!s.Closed && !s.Screen->Gone) {
      ++it;
      continue;
    }
    if (s.Closed) closedOutputs_.push_back(s.Screen);
    DestroySurface(s);
    it = surfaces_.erase(it);
  }
  connection_.ReleaseGoneOutputs();
  const auto& outputs = connection_.Outputs();
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Output* o = outputs[i].get();
    if (o->Gone || !o->Described || o->ModeWidth <= 0) continue;
    if (std::find(closedOutputs_.begin(), closedOutputs_.end(), o) != closedOutputs_.end()) continue;
    if (std::any_of(surfaces_.begin(), surfaces_.end(), [o](const auto& s) { return s->Screen == o; })) continue;
    auto s = std::make_unique<OutputSurface>();
    s->Window = this;
    s->Screen = o;
    // An output that came later has no place in the frame: it shows what it
    // showed before the saver's surface (black where that cannot be had).
    if (i < places_.size()) s->Place = places_[i];
    if (i < logicalSizes_.size()) s->PlaceLogical = logicalSizes_[i];
    if (IsEmpty(s->Place)) s->Picture = CaptureOutput(connection_, *o);
    MakeSurface(*s);
    surfaces_.push_back(std::move(s));
  }
}

void WaylandSaverWindow::MakeSurface(OutputSurface& s) {
  s.Surface = wl_compositor_create_surface(connection_.Compositor());
  if (connection_.Viewporter() != nullptr) s.Viewport = wp_viewporter_get_viewport(connection_.Viewporter(), s.Surface);
  if (connection_.LayerShell() != nullptr) {
    s.Layer = zwlr_layer_shell_v1_get_layer_surface(connection_.LayerShell(), s.Surface, s.Screen->Proxy,
                                                    ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "rupomosaver");
    zwlr_layer_surface_v1_add_listener(s.Layer, LayerListener(), &s);
    zwlr_layer_surface_v1_set_size(s.Layer, 0, 0);
    zwlr_layer_surface_v1_set_anchor(s.Layer, kAnchorEveryEdge);
    zwlr_layer_surface_v1_set_exclusive_zone(s.Layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(s.Layer,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  } else {
    s.XdgSurface = xdg_wm_base_get_xdg_surface(connection_.WmBase(), s.Surface);
    xdg_surface_add_listener(s.XdgSurface, XdgSurfaceListener(), &s);
    s.Toplevel = xdg_surface_get_toplevel(s.XdgSurface);
    xdg_toplevel_add_listener(s.Toplevel, ToplevelListener(), &s);
    xdg_toplevel_set_title(s.Toplevel, spec_.Caption.c_str());
    xdg_toplevel_set_app_id(s.Toplevel, "rupomosaver");
    xdg_toplevel_set_fullscreen(s.Toplevel, s.Screen->Proxy);
  }
  // The first commit carries no buffer: the compositor answers with the size.
  wl_surface_commit(s.Surface);
}

void WaylandSaverWindow::DestroySurface(OutputSurface& s) {
  if (s.Viewed && frames_) frames_->DropViews(s.Place);
  if (s.FrameCallback != nullptr) wl_callback_destroy(s.FrameCallback);
  if (s.Toplevel != nullptr) xdg_toplevel_destroy(s.Toplevel);
  if (s.XdgSurface != nullptr) xdg_surface_destroy(s.XdgSurface);
  if (s.Layer != nullptr) zwlr_layer_surface_v1_destroy(s.Layer);
  if (s.Viewport != nullptr) wp_viewport_destroy(s.Viewport);
  if (s.Surface != nullptr) wl_surface_destroy(s.Surface);
  s = OutputSurface{};
}

void WaylandSaverWindow::Hide() {
  if (!shown_) return;
  shown_ = false;
  host_.WindowHiding();
  connection_.SetInputTarget(nullptr);
  if (keyboardCheck_ != 0) g_source_remove(keyboardCheck_);
  keyboardCheck_ = 0;
  inputs_.clear();
  for (auto& s : surfaces_) DestroySurface(*s);
  surfaces_.clear();
  FollowVisibility();
  // Once Hide returns, the outputs and the keyboard are given back (unless
  // the compositor stopped answering).
  connection_.Roundtrip(500);
}

void WaylandSaverWindow::ApplyConfigure(OutputSurface& s) {
  s.ConfigurePending = false;
  if (s.Layer != nullptr) zwlr_layer_surface_v1_ack_configure(s.Layer, s.ConfigureSerial);
  if (s.XdgSurface != nullptr) xdg_surface_ack_configure(s.XdgSurface, s.ConfigureSerial);
  if (host_.Ending()) return;  // one error is said, not one an output
  const Output& output = *s.Screen;
  // The logical size the surface covers: the compositor's, else the output's,
  // else its pixels at its scale.
  std::int64_t logicalWidth = s.OfferedWidth > 0 ? s.OfferedWidth : output.LogicalWidth;
  std::int64_t logicalHeight = s.OfferedHeight > 0 ? s.OfferedHeight : output.LogicalHeight;
  if (logicalWidth <= 0 || logicalHeight <= 0) {
    logicalWidth = std::max(1, output.PixelWidth() / output.Scale);
    logicalHeight = std::max(1, output.PixelHeight() / output.Scale);
  }
  // The buffer has as many pixels a logical pixel as the output's place in
  // the frame: the output's own, or more beside a denser output (mixed
  // scales), and the viewport fits it. Without a viewport, exactly the
  // logical size at an integer buffer scale.
  const std::int64_t placeWidth = s.Place.Right - s.Place.Left;
  const std::int64_t placeHeight = s.Place.Bottom - s.Place.Top;
  const bool placed = placeWidth > 0 && placeHeight > 0 && s.PlaceLogical.Right > 0 && s.PlaceLogical.Bottom > 0;
  std::int64_t bufferScale = output.Scale;
  if (placed && placeWidth % s.PlaceLogical.Right == 0 && placeWidth / s.PlaceLogical.Right >= output.Scale)
    bufferScale = placeWidth / s.PlaceLogical.Right;
  std::int64_t bufferWidth = logicalWidth * bufferScale;
  std::int64_t bufferHeight = logicalHeight * bufferScale;
  if (s.Viewport != nullptr && placed) {
    bufferWidth = (logicalWidth * placeWidth + s.PlaceLogical.Right - 1) / s.PlaceLogical.Right;
    bufferHeight = (logicalHeight * placeHeight + s.PlaceLogical.Bottom - 1) / s.PlaceLogical.Bottom;
  } else if (s.Viewport != nullptr && output.PixelWidth() > 0 && output.PixelHeight() > 0) {
    bufferWidth = output.PixelWidth();
    bufferHeight = output.PixelHeight();
  }
  // Four bytes a pixel, and the pool's size, must fit wl_shm's int32_t.
  if (bufferWidth > INT32_MAX / 4 || bufferHeight > INT32_MAX / (bufferWidth * 4)) {
    host_.EndWithError("the compositor asked for a surface of " + std::to_string(bufferWidth) + " x " +
                       std::to_string(bufferHeight) + " pixels, too large for a shared-memory buffer");
    return;
  }
  if (s.Viewport != nullptr) {
    wp_viewport_set_destination(s.Viewport, static_cast<std::int32_t>(logicalWidth),
                                static_cast<std::int32_t>(logicalHeight));
  } else {
    wl_surface_set_buffer_scale(s.Surface, static_cast<std::int32_t>(bufferScale));
  }
  s.ConfiguredWidth = static_cast<std::int32_t>(logicalWidth);
  s.ConfiguredHeight = static_cast<std::int32_t>(logicalHeight);
  const auto width = static_cast<std::int32_t>(bufferWidth);
  const auto height = static_cast<std::int32_t>(bufferHeight);
  // As a rule the buffer is the output's place in the frame, shown as it is
  // drawn; another size (an output that came later, a mode change) has
  // buffers of its own.
  const bool viewed = placed && width == placeWidth && height == placeHeight && s.Place.Left >= 0 &&
                      s.Place.Top >= 0 && s.Place.Right <= frameWidth_ && s.Place.Bottom <= frameHeight_;
  if (!s.Configured || width != s.BufferWidth || height != s.BufferHeight || viewed != s.Viewed) {
    for (auto& buffer : s.Buffers) buffer.reset();
    if (!viewed) {
      try {
        for (auto& buffer : s.Buffers)
          buffer = std::make_unique<ShmBuffer>(connection_.Shm(), width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
      } catch (const std::runtime_error& error) {
        for (auto& buffer : s.Buffers) buffer.reset();
        host_.EndWithError(std::string("cannot make a shared-memory buffer of ") + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels for the saver's surface: " + error.what());
        return;
      }
    }
    s.Viewed = viewed;
    s.BufferWidth = width;
    s.BufferHeight = height;
    s.LastShown = 1;
    s.Damage.Reset({0, 0, width, height});
    if (s.Picture.Taken)
      for (auto& buffer : s.Buffers) ShowPicture(s.Picture, *buffer);
  }
  if (!s.Configured && !activated_) {
    // The first surface on the screen: the owner draws its first frame.
    activated_ = true;
    activationPending_ = true;
    if (s.Layer != nullptr) {
      keyboardCheck_ = g_timeout_add(
          kKeyboardWaitMilliseconds,
          [](gpointer self) -> gboolean {
            auto* window = static_cast<WaylandSaverWindow*>(self);
            window->keyboardCheck_ = 0;
            window->CheckKeyboard();
            return G_SOURCE_REMOVE;
          },
          this);
    }
  }
  s.Configured = true;
}

void WaylandSaverWindow::ShowPicture(const OutputPicture& picture, ShmBuffer& buffer) {
  const PixelBuffer dst = buffer.Pixels();
  const std::int32_t width = std::min(dst.Width, picture.Width);
  const std::int32_t height = std::min(dst.Height, picture.Height);
  for (std::int32_t y = 0; y < height; ++y)
    std::memcpy(dst.Bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(dst.Stride),
                picture.Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.Width),
                static_cast<std::size_t>(width) * 4u);
  MakeOpaque(dst, {0, 0, width, height});
}

void WaylandSaverWindow::CheckKeyboard() {
  // Without a keyboard on the seat there is nothing to take.
  if (!shown_ || keyboardEntered_ || !connection_.HasKeyboard() || connection_.Lost()) return;
  host_.EndWithError("another surface holds the keyboard (a locker, or another program's exclusive layer): "
                     "the saver cannot see keys");
}

bool WaylandSaverWindow::HasPending(bool nested) const {
  if (!shown_) return false;
  if (!inputs_.empty() || activationPending_ || SurfacesOutOfStep()) return true;
  for (const auto& s : surfaces_) {
    if (s->ConfigurePending) return true;
    if (unseen_ && s->FrameCallback == nullptr) return true;  // seen again
    if (!nested && ReadyToPresent(*s)) return true;
  }
  return false;
}

void WaylandSaverWindow::Deliver(bool nested) {
  if (!shown_) return;
  if (SurfacesOutOfStep()) FollowOutputs();
  for (auto& s : surfaces_)
    if (s->ConfigurePending) ApplyConfigure(*s);
  if (!nested)
    for (auto& s : surfaces_) TryPresent(*s);
  connection_.Flush();
  FollowVisibility();
  // The owner's calls last: any of them may destroy the window.
  const std::shared_ptr<bool> alive = alive_;
  if (surfaces_.empty() && !closeAsked_) {
    // The last output went.
    closeAsked_ = true;
    CallOwner([this] { events_.WindowCloseRequest(); });
    return;
  }
  if (activationPending_) {
    activationPending_ = false;
    CallOwner([this] { events_.WindowActivate(); });
    if (*alive) CallOwner([this] { events_.WindowPaint(); });
  }
  std::vector<linuxdesktop::WindowInput> inputs;
  inputs.swap(inputs_);
  for (const linuxdesktop::WindowInput& input : inputs) {
    if (!*alive || !shown_) return;
    CallOwner([this, &input] { linuxdesktop::ReportInput(host_, events_, input); });
  }
}

void WaylandSaverWindow::Present(const std::vector<ScreenRect>& areas) {
  const PixelBuffer frame = frames_ ? frames_->Current() : PixelBuffer{};
  if (frame.Bits == nullptr || !shown_) return;
  std::vector<ScreenRect> drawn;
  for (const ScreenRect& area : areas) {
    const ScreenRect clipped = ClipToFrame(area, frame.Width, frame.Height);
    if (IsEmpty(clipped)) continue;
    drawn.push_back(clipped);
    MakeOpaque(frame, clipped);
    for (auto& s : surfaces_) {
      const ScreenRect mine = Intersection(clipped, s->Place);
      if (IsEmpty(mine)) continue;
      s->Damage.Add({mine.Left - s->Place.Left, mine.Top - s->Place.Top, mine.Right - s->Place.Left,
                     mine.Bottom - s->Place.Top});
    }
  }
  frames_->Drawn(drawn);
  ownerDrawing_ = false;
  for (auto& s : surfaces_) TryPresent(*s);
  connection_.Flush();
  FollowVisibility();
}

bool WaylandSaverWindow::ReadyToPresent(const OutputSurface& s) const {
  if (!s.Configured || s.ConfigurePending || s.FrameCallback != nullptr || !s.Damage.HasPending() ||
      !frames_ || frames_->Current().Bits == nullptr || connection_.Lost())
    return false;
  // The owner draws into the frame until it presents it.
  if (s.Viewed) return !ownerDrawing_;
  if (!s.Buffers[0] || !s.Buffers[1]) return false;
  return !s.Buffers[0]->Busy() || !s.Buffers[1]->Busy();
}

bool NobodySees(const std::vector<std::unique_ptr<OutputSurface>>& surfaces, std::int64_t now, std::int64_t waitLimit) {
  if (surfaces.empty()) return false;
  return std::all_of(surfaces.begin(), surfaces.end(), [&](const std::unique_ptr<OutputSurface>& s) {
    return s->FrameCallback != nullptr && now - s->FrameAskedAt > waitLimit;
  });
}

void WaylandSaverWindow::FollowVisibility() {
  const bool unseen =
      shown_ && NobodySees(surfaces_, g_get_monotonic_time(), static_cast<std::int64_t>(kUnseenAfterMs) * 1000);
  if (unseen == unseen_) return;
  unseen_ = unseen;
  host_.Loop().PauseFrameTimers(unseen);
}

void WaylandSaverWindow::TryPresent(OutputSurface& s) {
  if (!ReadyToPresent(s)) return;
  std::vector<ScreenRect> surfaceDamage;
  ShmBuffer& buffer = NextBuffer(s, surfaceDamage);
  for (const ScreenRect& r : CompactDamage(std::move(surfaceDamage), s.DamageScratch))
    wl_surface_damage_buffer(s.Surface, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  wl_surface_attach(s.Surface, buffer.Buffer(), 0, 0);
  s.FrameCallback = wl_surface_frame(s.Surface);
  s.FrameAskedAt = g_get_monotonic_time();
  wl_callback_add_listener(s.FrameCallback, FrameListener(), &s);
  wl_surface_commit(s.Surface);
  buffer.SetBusy();
}

ShmBuffer& WaylandSaverWindow::NextBuffer(OutputSurface& s, std::vector<ScreenRect>& surfaceDamage) {
  if (s.Viewed) {
    surfaceDamage = s.Damage.TakePending();
    return *frames_->View(s.Place);
  }
  // The buffer shown last, when the compositor has given it back: it misses
  // nothing, so only this frame's changes are copied. Else the other one.
  std::size_t index = s.LastShown;
  if (s.Buffers[index]->Busy()) index = 1 - s.LastShown;
  ShmBuffer& buffer = *s.Buffers[index];
  CopyIntoBuffer(s, buffer, s.Damage.Take(index, surfaceDamage));
  s.LastShown = index;
  return buffer;
}

void WaylandSaverWindow::CopyIntoBuffer(const OutputSurface& s, ShmBuffer& buffer,
                                        const std::vector<ScreenRect>& areas) {
  const PixelBuffer frame = frames_->Current();
  const PixelBuffer dst = buffer.Pixels();
  // What of the buffer the output's place in the frame fills; the rest (an
  // output that grew, or came later) stays black.
  const ScreenRect filled{0, 0, std::min(dst.Width, s.Place.Right - s.Place.Left),
                          std::min(dst.Height, s.Place.Bottom - s.Place.Top)};
  for (const ScreenRect& area : areas) {
    const ScreenRect r = Intersection(area, filled);
    if (IsEmpty(r)) continue;
    // The same area of the frame, clipped to it.
    const std::int32_t frameLeft = s.Place.Left + r.Left;
    const std::int32_t frameTop = s.Place.Top + r.Top;
    const std::int32_t width = std::min(r.Right, frame.Width - s.Place.Left) - r.Left;
    const std::int32_t height = std::min(r.Bottom, frame.Height - s.Place.Top) - r.Top;
    if (width <= 0 || height <= 0 || frameLeft < 0 || frameTop < 0) continue;
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint32_t* from =
          frame.Bits + static_cast<std::size_t>(frameTop + y) * static_cast<std::size_t>(frame.Stride) + frameLeft;
      std::uint32_t* to = dst.Bits + static_cast<std::size_t>(r.Top + y) * static_cast<std::size_t>(dst.Stride) +
                          r.Left;
      std::memcpy(to, from, static_cast<std::size_t>(width) * 4u);
    }
  }
}

std::unique_ptr<ControlPeer> WaylandSaverWindow::CreateControl(const ControlSpec&, ControlEvents&) {
  throw std::logic_error("controls belong on a dialog window");
}

bool WaylandSaverWindow::OwnsSurface(wl_surface* surface) const {
  return std::any_of(surfaces_.begin(), surfaces_.end(),
                     [surface](const auto& s) { return s->Surface == surface; });
}

void WaylandSaverWindow::PointerEntered(wl_pointer* pointer, std::uint32_t serial) {
  if (spec_.HideCursor || host_.CursorCount() < 0) wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
}

void WaylandSaverWindow::PointerMoved(wl_surface* surface, double x, double y) {
  for (const auto& s : surfaces_) {
    if (s->Surface != surface) continue;
    // Surface coordinates are logical; the frame's are the output's pixels.
    const double w = s->ConfiguredWidth > 0 ? s->ConfiguredWidth : s->Screen->LogicalWidth;
    const double h = s->ConfiguredHeight > 0 ? s->ConfiguredHeight : s->Screen->LogicalHeight;
    const double sx = w > 0 ? (s->Place.Right - s->Place.Left) / w : 1.0;
    const double sy = h > 0 ? (s->Place.Bottom - s->Place.Top) / h : 1.0;
    const auto fx = static_cast<std::int32_t>(s->Place.Left + x * sx);
    const auto fy = static_cast<std::int32_t>(s->Place.Top + y * sy);
    if (inputs_.size() < kMaxRecordedInputs) inputs_.push_back({linuxdesktop::WindowInput::Kind::Motion, fx, fy});
    return;
  }
}

void WaylandSaverWindow::ButtonPressed() {
  if (shown_ && inputs_.size() < kMaxRecordedInputs) inputs_.push_back({linuxdesktop::WindowInput::Kind::Button});
}

void WaylandSaverWindow::KeyPressed() {
  if (shown_ && inputs_.size() < kMaxRecordedInputs) inputs_.push_back({linuxdesktop::WindowInput::Kind::Key});
}

void WaylandSaverWindow::KeyboardEntered(wl_surface* surface) {
  if (OwnsSurface(surface)) keyboardEntered_ = true;
}

void WaylandSaverWindow::ConnectionLost() { RequestClose(); }

void WaylandSaverWindow::RequestClose() { CallOwner([this] { events_.WindowCloseRequest(); }); }

}  // namespace rupomo::platform::wayland
