// See WaylandWindow.h.
#include "WaylandWindow.h"

#include <algorithm>
#include <cstring>
#include <layer-shell-client.h>
#include <stdexcept>
#include <utility>
#include <viewporter-client.h>
#include <xdg-shell-client.h>

#include "EventLoop.h"

namespace rupomo::platform::wayland {
namespace {

constexpr std::uint32_t kAnchorEveryEdge = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                           ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

OutputSurface& SurfaceOf(void* data) { return *static_cast<OutputSurface*>(data); }

ScreenRect Intersect(const ScreenRect& a, const ScreenRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

bool Empty(const ScreenRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

const zwlr_layer_surface_v1_listener* LayerListener() {
  static const zwlr_layer_surface_v1_listener listener = [] {
    zwlr_layer_surface_v1_listener l{};
    l.configure = [](void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                     std::uint32_t height) {
      zwlr_layer_surface_v1_ack_configure(layer, serial);
      OutputSurface& s = SurfaceOf(data);
      s.Window->Configure(s, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    };
    l.closed = [](void* data, zwlr_layer_surface_v1*) { SurfaceOf(data).Window->SurfaceClosed(); };
    return l;
  }();
  return &listener;
}

const xdg_toplevel_listener* ToplevelListener() {
  static const xdg_toplevel_listener listener = [] {
    xdg_toplevel_listener l{};
    l.configure = [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
      SurfaceOf(data).ConfiguredWidth = width;
      SurfaceOf(data).ConfiguredHeight = height;
    };
    l.close = [](void* data, xdg_toplevel*) { SurfaceOf(data).Window->SurfaceClosed(); };
    l.configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {};
    l.wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {};
    return l;
  }();
  return &listener;
}

const xdg_surface_listener* XdgSurfaceListener() {
  static const xdg_surface_listener listener = [] {
    xdg_surface_listener l{};
    l.configure = [](void* data, xdg_surface* surface, std::uint32_t serial) {
      xdg_surface_ack_configure(surface, serial);
      OutputSurface& s = SurfaceOf(data);
      s.Window->Configure(s, s.ConfiguredWidth, s.ConfiguredHeight);
    };
    return l;
  }();
  return &listener;
}

const wl_callback_listener* FrameListener() {
  static const wl_callback_listener listener = [] {
    wl_callback_listener l{};
    l.done = [](void* data, wl_callback*, std::uint32_t) {
      OutputSurface& s = SurfaceOf(data);
      s.Window->FrameDone(s);
    };
    return l;
  }();
  return &listener;
}

void OnBufferReleased(void* data) {
  OutputSurface& s = SurfaceOf(data);
  s.Window->TryPresent(s);
}

}  // namespace

template <class Call>
void WaylandSaverWindow::Tell(Call&& call) {
  host_.Loop().Guard(std::forward<Call>(call));
}

WaylandSaverWindow::WaylandSaverWindow(linuxdesktop::WindowHost& host, WaylandConnection& connection,
                                       std::vector<ScreenRect> places, const WindowSpec& spec, WindowEvents& events)
    : host_(host), connection_(connection), events_(events), spec_(spec), places_(std::move(places)) {
  SetBounds(spec.Bounds);
  host_.AddWindow(*this);
}

WaylandSaverWindow::~WaylandSaverWindow() {
  host_.RemoveWindow(*this);
  Hide();
  if (frame_ != nullptr) FreePixelMemory(frame_, frameBytes_);
}

void WaylandSaverWindow::SetBounds(const ScreenRect& bounds) {
  bounds_ = bounds;
  const std::int32_t width = std::max(1, bounds.Right - bounds.Left);
  const std::int32_t height = std::max(1, bounds.Bottom - bounds.Top);
  if (frame_ != nullptr && (width != frameWidth_ || height != frameHeight_)) {
    FreePixelMemory(frame_, frameBytes_);
    frame_ = nullptr;
  }
  frameWidth_ = width;
  frameHeight_ = height;
  // Where each output shows: its place in the desktop, seen from the
  // window's corner.
  for (auto& s : surfaces_) {
    if (s->Configured) s->Damage.Reset({0, 0, s->Place.Right - s->Place.Left, s->Place.Bottom - s->Place.Top});
  }
}

PixelBuffer WaylandSaverWindow::FrameBuffer() {
  if (frame_ == nullptr) {
    frameBytes_ = static_cast<std::size_t>(frameWidth_) * static_cast<std::size_t>(frameHeight_) * 4u;
    frame_ = static_cast<std::uint32_t*>(AllocatePixelMemory(frameBytes_));
    std::memset(frame_, 0, frameBytes_);
  }
  return {frame_, frameWidth_, frameHeight_, frameWidth_};
}

void WaylandSaverWindow::Show() {
  if (shown_ || connection_.Lost()) return;
  shown_ = true;
  const auto& outputs = connection_.Outputs();
  for (std::size_t i = 0; i < outputs.size() && i < places_.size(); ++i) {
    if (Empty(places_[i]) || outputs[i]->ModeWidth <= 0) continue;
    auto s = std::make_unique<OutputSurface>();
    s->Window = this;
    s->Screen = outputs[i].get();
    s->Place = places_[i];
    MakeSurface(*s);
    surfaces_.push_back(std::move(s));
  }
  connection_.SetInputTarget(this);
  connection_.Flush();
  host_.WindowShown();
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
  for (auto& s : surfaces_) DestroySurface(*s);
  surfaces_.clear();
  // Once Hide returns, the outputs and the keyboard are given back (unless
  // the compositor stopped answering).
  connection_.Roundtrip(500);
}

void WaylandSaverWindow::Configure(OutputSurface& s, std::int32_t width, std::int32_t height) {
  const Output& output = *s.Screen;
  const std::int32_t pixelWidth = s.Place.Right - s.Place.Left;
  const std::int32_t pixelHeight = s.Place.Bottom - s.Place.Top;
  // The logical size the surface covers: the compositor's, else the output's.
  std::int32_t logicalWidth = width > 0 ? width : output.LogicalWidth;
  std::int32_t logicalHeight = height > 0 ? height : output.LogicalHeight;
  if (logicalWidth <= 0 || logicalHeight <= 0) {
    logicalWidth = pixelWidth / output.Scale;
    logicalHeight = pixelHeight / output.Scale;
  }
  if (s.Viewport != nullptr) {
    wp_viewport_set_destination(s.Viewport, logicalWidth, logicalHeight);
  } else if (pixelWidth == logicalWidth * output.Scale && pixelHeight == logicalHeight * output.Scale) {
    wl_surface_set_buffer_scale(s.Surface, output.Scale);
  }
  const bool first = !s.Configured;
  if (first) {
    s.Configured = true;
    try {
      for (auto& buffer : s.Buffers) {
        buffer = std::make_unique<ShmBuffer>(connection_.Shm(), pixelWidth, pixelHeight, pixelWidth * 4,
                                             WL_SHM_FORMAT_XRGB8888);
        buffer->WatchRelease(OnBufferReleased, &s);
      }
    } catch (const std::runtime_error&) {
      for (auto& buffer : s.Buffers) buffer.reset();
    }
    s.Damage.Reset({0, 0, pixelWidth, pixelHeight});
  }
  TryPresent(s);
  if (first && !activated_) {
    // The first surface on the screen: the owner draws its first frame.
    activated_ = true;
    Tell([this] { events_.WindowActivate(); });
    Tell([this] { events_.WindowPaint(); });
  }
}

void WaylandSaverWindow::Present(const std::vector<ScreenRect>& areas) {
  if (frame_ == nullptr || !shown_) return;
  const ScreenRect whole{0, 0, frameWidth_, frameHeight_};
  for (const ScreenRect& area : areas) {
    const ScreenRect clipped = Intersect(area, whole);
    if (Empty(clipped)) continue;
    for (auto& s : surfaces_) {
      const ScreenRect mine = Intersect(clipped, s->Place);
      if (Empty(mine)) continue;
      s->Damage.Add({mine.Left - s->Place.Left, mine.Top - s->Place.Top, mine.Right - s->Place.Left,
                     mine.Bottom - s->Place.Top});
    }
  }
  for (auto& s : surfaces_) TryPresent(*s);
  connection_.Flush();
}

void WaylandSaverWindow::TryPresent(OutputSurface& s) {
  if (!s.Configured || s.FrameCallback != nullptr || !s.Damage.HasPending() || frame_ == nullptr) return;
  if (!s.Buffers[0] || connection_.Lost()) return;
  // The buffer shown last, when the compositor has given it back: it misses
  // nothing, so only this frame's changes are copied. Else the other one.
  std::size_t index = s.LastShown;
  if (s.Buffers[index]->Busy()) index = 1 - s.LastShown;
  if (s.Buffers[index]->Busy()) return;  // shown again once one comes back
  std::vector<ScreenRect> surfaceDamage;
  const std::vector<ScreenRect> copy = s.Damage.Take(index, surfaceDamage);
  ShmBuffer& buffer = *s.Buffers[index];
  CopyIntoBuffer(s, buffer, copy);
  for (const ScreenRect& r : CompactDamage(std::move(surfaceDamage), s.DamageScratch))
    wl_surface_damage_buffer(s.Surface, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  wl_surface_attach(s.Surface, buffer.Buffer(), 0, 0);
  s.FrameCallback = wl_surface_frame(s.Surface);
  wl_callback_add_listener(s.FrameCallback, FrameListener(), &s);
  wl_surface_commit(s.Surface);
  buffer.SetBusy();
  s.LastShown = index;
}

namespace {

// The unused top byte is set: Weston 10 showed pixels whose top byte is 0 as
// black, though the format says the byte is not read. In blocks of a fixed
// size, which -O2 vectorises; a plain loop stayed a pixel at a time and took
// a third of the saver's time.
void CopyRowOpaque(std::uint32_t* __restrict to, const std::uint32_t* __restrict from, std::int32_t width) {
  constexpr std::int32_t kBlock = 8;
  std::int32_t x = 0;
  for (; x + kBlock <= width; x += kBlock) {
    for (std::int32_t i = 0; i < kBlock; ++i) to[x + i] = from[x + i] | 0xFF000000u;
  }
  for (; x < width; ++x) to[x] = from[x] | 0xFF000000u;
}

}  // namespace

void WaylandSaverWindow::CopyIntoBuffer(const OutputSurface& s, ShmBuffer& buffer,
                                        const std::vector<ScreenRect>& areas) {
  const PixelBuffer dst = buffer.Pixels();
  for (const ScreenRect& area : areas) {
    const ScreenRect r = Intersect(area, {0, 0, dst.Width, dst.Height});
    if (Empty(r)) continue;
    // The same area of the frame, clipped to it.
    const std::int32_t frameLeft = s.Place.Left + r.Left;
    const std::int32_t frameTop = s.Place.Top + r.Top;
    const std::int32_t width = std::min(r.Right, frameWidth_ - s.Place.Left) - r.Left;
    const std::int32_t height = std::min(r.Bottom, frameHeight_ - s.Place.Top) - r.Top;
    if (width <= 0 || height <= 0 || frameLeft < 0 || frameTop < 0) continue;
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint32_t* from =
          frame_ + static_cast<std::size_t>(frameTop + y) * static_cast<std::size_t>(frameWidth_) + frameLeft;
      std::uint32_t* to = dst.Bits + static_cast<std::size_t>(r.Top + y) * static_cast<std::size_t>(dst.Stride) +
                          r.Left;
      CopyRowOpaque(to, from, width);
    }
  }
}

void WaylandSaverWindow::FrameDone(OutputSurface& s) {
  if (s.FrameCallback != nullptr) wl_callback_destroy(s.FrameCallback);
  s.FrameCallback = nullptr;
  TryPresent(s);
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
    Tell([this, fx, fy] {
      linuxdesktop::InputInHand input(host_, "a pointer motion");
      events_.WindowMouseMove(fx, fy);
    });
    return;
  }
}

void WaylandSaverWindow::ButtonPressed() {
  if (!shown_) return;
  Tell([this] {
    linuxdesktop::InputInHand input(host_, "a click");
    events_.WindowClick();
  });
}

void WaylandSaverWindow::KeyPressed(std::uint32_t key) {
  if (!shown_) return;
  Tell([this, key] {
    linuxdesktop::InputInHand input(host_, "a key");
    events_.WindowKeyDown(VirtualKeyOfEvdev(key));
  });
}

void WaylandSaverWindow::ConnectionLost() { RequestClose(); }

void WaylandSaverWindow::SurfaceClosed() { Tell([this] { events_.WindowCloseRequest(); }); }

void WaylandSaverWindow::RequestClose() { Tell([this] { events_.WindowCloseRequest(); }); }

std::uint16_t VirtualKeyOfEvdev(std::uint32_t key) {
  // The keys a user is likely to press; the saver ends on any key.
  switch (key) {
    case 1: return 0x1B;   // Escape
    case 14: return 0x08;  // Backspace
    case 15: return 0x09;  // Tab
    case 28: return 0x0D;  // Enter
    case 57: return 0x20;  // Space
    case 42: case 54: return 0x10;  // Shift
    case 29: case 97: return 0x11;  // Control
    case 56: case 100: return 0x12;  // Alt
    default: return 0;
  }
}

}  // namespace rupomo::platform::wayland
