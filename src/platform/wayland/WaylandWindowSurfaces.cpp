// The saver window's surfaces (see WaylandWindow.h): one an output, in its
// role (a layer surface on the overlay layer, else a fullscreen toplevel),
// made, configured to the output's size and destroyed.
#include "WaylandWindow.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <layer-shell-client.h>
#include <stdexcept>
#include <string>
#include <viewporter-client.h>
#include <xdg-shell-client.h>

#include "platform/ScreenRects.h"

namespace rupomo::platform::wayland {
namespace {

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

}  // namespace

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
  // Its buffers after the surface, which shows one of them until it goes.
  if (s.Viewed && frames_) frames_->DropViews(s.Place);
  s = OutputSurface{};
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
        EndForBuffer(width, height, error);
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

}  // namespace rupomo::platform::wayland
