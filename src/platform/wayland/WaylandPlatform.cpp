// See WaylandPlatform.h.
#include "WaylandPlatform.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "DesktopCapture.h"
#include "OutputLayout.h"
#include "WaylandWindow.h"

namespace rupomo::platform::wayland {
namespace {

// The desktop as the outputs showed it before the saver, from the pictures.
class PicturesDC final : public DeviceContext {
 public:
  // Holds a reference, so a context from GetDC must not outlive its platform. Making one takes no
  // pictures; the first CopyFromScreen does, through Pictures().
  PicturesDC(WaylandPlatform& platform) : platform_(platform) {}
  // Destination pixel (x, y) shows the desktop's pixel (srcX + x, srcY + y). Everything starts as
  // 0, and what no picture covers stays so: gaps between outputs, outputs whose picture was not
  // taken, and the whole copy once WindowShown has emptied the pictures.
  void CopyFromScreen(PixelBuffer dst, std::int32_t srcX, std::int32_t srcY) override {
    for (std::int32_t y = 0; y < dst.Height; ++y)
      std::fill_n(dst.Bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(dst.Stride), dst.Width, 0u);
    const std::vector<OutputPicture>& pictures = platform_.Pictures();
    const std::vector<ScreenRect>& places = platform_.Places();
    // Picture and place share an index, the output's in the connection's list. The places were
    // fixed in Connect, so the shorter list ends the walk.
    for (std::size_t i = 0; i < pictures.size() && i < places.size(); ++i) {
      const OutputPicture& p = pictures[i];
      if (!p.Taken || p.Width <= 0 || p.Height <= 0) continue;
      const std::int32_t width = std::min(p.Width, places[i].Right - places[i].Left);
      const std::int32_t height = std::min(p.Height, places[i].Bottom - places[i].Top);
      if (width < places[i].Right - places[i].Left || height < places[i].Bottom - places[i].Top) {
        // A less dense output's place has more pixels than its picture.
        CopyEnlarged(p, places[i], dst, srcX, srcY);
        continue;
      }
      for (std::int32_t y = 0; y < height; ++y) {
        const std::int32_t dy = places[i].Top + y - srcY;
        if (dy < 0 || dy >= dst.Height) continue;
        // Clips to the destination. With a place from 1920 to 3840, srcX 2000 and a destination
        // 800 wide, left is max(-80, 0) = 0, right is min(1840, 800) = 800, and the copy starts 0
        // + 2000 - 1920 = 80 pixels into the picture's row.
        const std::int32_t left = std::max(places[i].Left - srcX, 0);
        const std::int32_t right = std::min(places[i].Left + width - srcX, dst.Width);
        if (right <= left) continue;
        const std::uint32_t* from = p.Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.Width) +
                                    (left + srcX - places[i].Left);
        std::memcpy(dst.Bits + static_cast<std::size_t>(dy) * static_cast<std::size_t>(dst.Stride) + left, from,
                    static_cast<std::size_t>(right - left) * 4u);
      }
    }
  }

 private:
  // The picture stretched over its place, each of its pixels repeated.
  static void CopyEnlarged(const OutputPicture& p, const ScreenRect& place, PixelBuffer dst, std::int32_t srcX,
                           std::int32_t srcY) {
    const std::int64_t placeWidth = place.Right - place.Left;
    const std::int64_t placeHeight = place.Bottom - place.Top;
    // Walks only rows inside both the place and the destination. An empty place gets no step, so
    // placeHeight is at least 1 where it divides.
    for (std::int32_t dy = std::max(0, place.Top - srcY); dy < dst.Height && dy + srcY < place.Bottom; ++dy) {
      // Nearest row, rounded down: 1080 picture rows in a place of 2160 give 2159 * 1080 / 2160 =
      // 1079 for the last one. The offset stays below placeHeight, so py stays below p.Height.
      // Columns are found the same way.
      const auto py = static_cast<std::int32_t>((dy + srcY - place.Top) * std::int64_t{p.Height} / placeHeight);
      const std::uint32_t* row = p.Pixels.data() + static_cast<std::size_t>(py) * static_cast<std::size_t>(p.Width);
      std::uint32_t* out = dst.Bits + static_cast<std::size_t>(dy) * static_cast<std::size_t>(dst.Stride);
      for (std::int32_t dx = std::max(0, place.Left - srcX); dx < dst.Width && dx + srcX < place.Right; ++dx)
        out[dx] = row[(dx + srcX - place.Left) * std::int64_t{p.Width} / placeWidth];
    }
  }

  WaylandPlatform& platform_;
};

}  // namespace

std::unique_ptr<WaylandPlatform> WaylandPlatform::Connect(TRunMode mode, std::string* problem) {
  std::unique_ptr<WaylandPlatform> platform(new WaylandPlatform());
  const bool forSaver = mode == TRunMode::Saver;
  using Probe = WaylandConnection::Probe;
  const Probe probe = forSaver ? Probe::Saver : mode == TRunMode::Preview ? Probe::Connect : Probe::Answer;
  switch (platform->connection_.Open(probe, forSaver ? 2000 : 1000)) {
    case WaylandConnection::OpenResult::NobodyListens:
      return nullptr;
    case WaylandConnection::OpenResult::Unusable:
      if (problem != nullptr) *problem = platform->connection_.Problem();
      return nullptr;
    case WaylandConnection::OpenResult::Usable:
      break;
  }
  // The other modes lay out no desktop: places_, startLogical_ and desktop_ stay as constructed.
  if (!forSaver) {
    platform->loop_.WatchConnection(platform->connection_);
    return platform;
  }
  // Mixed scales: every output's part of the frame has the densest output's
  // pixels per logical pixel, so that the characters, drawn at that scale,
  // look as large on each output; a less dense output's compositor scales
  // its part down. With one scale this changes nothing.
  const std::int32_t density = platform->DisplayScale();
  std::vector<OutputPlacement> placements;
  // Each output adds one entry, even one without a size, so that an index into places_ or
  // startLogical_ is also one into the connection's outputs. CopyFromScreen and the saver window's
  // FollowOutputs rely on it.
  for (const auto& output : platform->connection_.Outputs()) {
    OutputPlacement o;
    o.PixelWidth = output->PixelWidth();
    o.PixelHeight = output->PixelHeight();
    o.LogicalLeft = output->LogicalLeft;
    o.LogicalTop = output->LogicalTop;
    o.LogicalWidth = output->LogicalWidth;
    o.LogicalHeight = output->LogicalHeight;
    if (o.LogicalWidth <= 0 || o.LogicalHeight <= 0) {
      // Without xdg-output: side by side in the order given.
      o.LogicalWidth = o.PixelWidth / output->Scale;
      o.LogicalHeight = o.PixelHeight / output->Scale;
      // Two outputs 3840 pixels wide at scale 2 become 1920 logical each, the second starting at
      // 1920.
      o.LogicalLeft = placements.empty() ? 0 : placements.back().LogicalLeft + placements.back().LogicalWidth;
      o.LogicalTop = 0;
    }
    // At density 2, an output of 1920 pixels on 1920 logical gets 3840, and its picture is
    // enlarged when copied; one of 3840 on 1920 keeps 3840. At density 1, a fractional output of
    // 2880 on 1920 keeps its 2880, as the larger value wins. The product is made in 64 bits and
    // capped, so that four such widths side by side still fit 32 bits.
    auto atDensity = [density](std::int32_t pixels, std::int32_t logical) {
      const std::int64_t dense = std::max<std::int64_t>(pixels, std::int64_t{logical} * density);
      return static_cast<std::int32_t>(std::min<std::int64_t>(dense, INT32_MAX / 4));
    };
    o.PixelWidth = atDensity(o.PixelWidth, o.LogicalWidth);
    o.PixelHeight = atDensity(o.PixelHeight, o.LogicalHeight);
    platform->startLogical_.push_back({0, 0, o.LogicalWidth, o.LogicalHeight});
    placements.push_back(o);
  }
  platform->places_ = PlaceOutputs(placements);
  platform->desktop_ = UnionOf(platform->places_);
  // Without an output that has a width there is nothing to cover, so this counts as a failed
  // connect.
  if (platform->desktop_.Right <= platform->desktop_.Left) {
    if (problem != nullptr) *problem = "the Wayland compositor tells no output's size";
    return nullptr;
  }
  platform->loop_.WatchConnection(platform->connection_);
  return platform;
}

// The loop's sources go before the connection they read.
WaylandPlatform::~WaylandPlatform() { loop_.UnwatchConnection(); }

// Has to run before GTK opens its display. Without it GTK could choose its X11 backend where
// DISPLAY is set too, and the dialogs would not be on the saver's compositor.
void WaylandPlatform::BeforeGtk() { gdk_set_allowed_backends("wayland"); }

const std::vector<OutputPicture>& WaylandPlatform::Pictures() {
  if (!pictured_) {
    // Set before the capture, so there is one try: outputs that failed stay untaken and later
    // calls return at once.
    pictured_ = true;
    pictures_ = CaptureOutputs(connection_, 1000);
    // The desktop's own interface is asked only when the compositor offers neither copy protocol.
    // Where it offers one, an output whose copy failed stays black.
    if (connection_.Screencopy() == nullptr && connection_.ImageCopy() == nullptr) TakePicturesFromDesktop();
  }
  return pictures_;
}

// GNOME and KDE Plasma lend no screen copy over Wayland; their own
// interfaces do (DesktopCapture.h).
void WaylandPlatform::TakePicturesFromDesktop() {
  // Entry i names output i, so that the results can be matched by index.
  std::vector<std::string> connectors;
  for (const auto& output : connection_.Outputs()) connectors.push_back(output->Connector);
  DesktopCaptureResult desktop = CaptureFromDesktop(connectors, SignalFd());
  // Fills gaps only: a picture already taken is kept, and an output without a current mode gets
  // none.
  for (std::size_t i = 0; i < pictures_.size() && i < desktop.Pictures.size(); ++i)
    if (!pictures_[i].Taken && connection_.Outputs()[i]->ModeWidth > 0) pictures_[i] = std::move(desktop.Pictures[i]);
  if (!desktop.Advice.empty()) std::fprintf(stderr, "rupomosaver: %s\n", desktop.Advice.c_str());
}

std::int32_t WaylandPlatform::DisplayScale() {
  std::int32_t scale = 1;
  for (const auto& output : connection_.Outputs()) {
    // wl_output's scale is the integer the compositor asks buffers for; a
    // fractional scale shows in the pixel to logical ratio.
    std::int32_t ratio = output->Scale;
    // Whole division rounds down: 3840 pixels on 2560 logical, a scale of 1.5, gives 1 even where
    // wl_output says 2. The min below keeps a ratio from counting for more than wl_output's own
    // scale.
    if (output->LogicalWidth > 0) ratio = std::max<std::int32_t>(1, output->PixelWidth() / output->LogicalWidth);
    scale = std::max(scale, std::min(ratio, output->Scale));
  }
  return scale;
}

// The desktop's rectangle is the one Connect computed; outputs that come later do not change it.
// For an unknown handle rect is left untouched.
bool WaylandPlatform::GetWindowRect(WndHandle window, ScreenRect& rect) {
  if (window == linuxdesktop::kWaylandDesktopHandle) {
    rect = desktop_;
    return true;
  }
  if (saver_ != nullptr && window == saver_->Handle()) {
    rect = saver_->Bounds();
    return true;
  }
  return false;
}

// Handle 0 counts as the desktop. The saver's own window has no context here.
std::unique_ptr<DeviceContext> WaylandPlatform::GetDC(WndHandle window) {
  if (window != 0 && window != linuxdesktop::kWaylandDesktopHandle) return nullptr;
  return std::make_unique<PicturesDC>(*this);
}

WndHandle WaylandPlatform::GetTopWindow() { return saver_ != nullptr && saver_->Shown() ? saver_->Handle() : 0; }

bool WaylandPlatform::IsWindowVisible(WndHandle window) {
  return saver_ != nullptr && window == saver_->Handle() && saver_->Shown();
}

std::unique_ptr<Window> WaylandPlatform::CreateWindow(const WindowSpec& spec, WindowEvents& events) {
  switch (spec.Kind) {
    case WindowKind::Saver: {
      if (saver_ != nullptr) throw std::logic_error("one saver window at a time");
      auto window = std::make_unique<WaylandSaverWindow>(static_cast<linuxdesktop::WindowHost&>(*this), connection_,
                                                         places_, startLogical_, spec, events);
      // The caller owns the window and saver_ only points at it. The window's destructor calls
      // RemoveWindow, which clears the pointer and makes room for another saver window.
      saver_ = window.get();
      return window;
    }
    case WindowKind::Given:
      throw linuxdesktop::DisplayUnavailable("a window to draw into is an X11 window: DISPLAY is needed");
    case WindowKind::Dialog:
      break;
  }
  return CreateDialogWindow(spec, events);
}

void WaylandPlatform::RemoveWindow(linuxdesktop::HostedWindow& window) {
  // The saver's destructor calls this before its Hide, so while the surfaces are torn down the
  // lookups above already report no saver. Both sides are compared as HostedWindow, a base that
  // may have its own address within the object.
  if (saver_ != nullptr && &window == static_cast<linuxdesktop::HostedWindow*>(saver_)) saver_ = nullptr;
  LinuxPlatform::RemoveWindow(window);
}

// The snapshot was taken before the saver showed: a 4K output's picture is
// 33 MB the saver no longer needs.
void WaylandPlatform::WindowShown() {
  // Show sets the window's shown flag before it calls here. Setting pictured_ as well keeps a late
  // first call of Pictures() from capturing the saver itself.
  if (saver_ != nullptr && saver_->Shown()) {
    pictured_ = true;
    std::vector<OutputPicture>().swap(pictures_);
  }
  LinuxPlatform::WindowShown();
}

}  // namespace rupomo::platform::wayland
