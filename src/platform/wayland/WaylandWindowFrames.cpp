// The saver window's frames (see WaylandWindow.h): drawn into the shared
// frame, shown on each surface as the compositor asks for them, and the
// pause while nobody sees them.
#include "WaylandWindow.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "EventLoop.h"
#include "platform/ScreenRects.h"

namespace rupomo::platform::wayland {
namespace {

const wl_callback_listener* FrameListener() {
  static const wl_callback_listener listener = [] {
    wl_callback_listener l{};
    l.done = [](void* data, wl_callback* callback, std::uint32_t) {
      wl_callback_destroy(callback);
      static_cast<OutputSurface*>(data)->FrameCallback = nullptr;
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

PixelBuffer WaylandSaverWindow::FrameBuffer() {
  // No shared memory for a window that has no place yet.
  if (IsEmpty(bounds_)) return {};
  if (host_.Ending()) return frames_ ? frames_->Current() : PixelBuffer{};
  if (!frames_) frames_ = std::make_unique<SharedFrames>(connection_.Shm(), frameWidth_, frameHeight_);
  ownerDrawing_ = true;
  // A compositor gives a copy back once it has shown the next one, which
  // takes it a refresh or two: waiting for that costs less than the memory
  // of a third copy, and laying anew what changed in two frames.
  if (frames_->Copies() >= 2 && frames_->AllRead())
    connection_.DispatchUntil([this] { return !frames_->AllRead(); }, kReleaseWaitMs);
  try {
    return frames_->Take();
  } catch (const std::runtime_error& error) {
    EndForBuffer(frameWidth_, frameHeight_, error);
    return frames_->Current();
  }
}

void WaylandSaverWindow::EndForBuffer(std::int32_t width, std::int32_t height, const std::runtime_error& error) {
  host_.EndWithError("cannot make a shared-memory buffer of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels for the saver's surface: " + error.what());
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

void WaylandSaverWindow::Present(const std::vector<ScreenRect>& areas) {
  const PixelBuffer frame = frames_ ? frames_->Current() : PixelBuffer{};
  if (frame.Bits == nullptr) return;
  // Counted whether shown or not: the owner counts its Presents alike.
  frames_->Presented();
  if (!shown_) return;
  for (const ScreenRect& area : areas) {
    const ScreenRect clipped = ClipToFrame(area, frame.Width, frame.Height);
    if (IsEmpty(clipped)) continue;
    MakeOpaque(frame, clipped);
    for (auto& s : surfaces_) {
      const ScreenRect mine = Intersection(clipped, s->Place);
      if (IsEmpty(mine)) continue;
      s->Damage.Add({mine.Left - s->Place.Left, mine.Top - s->Place.Top, mine.Right - s->Place.Left,
                     mine.Bottom - s->Place.Top});
    }
  }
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

}  // namespace rupomo::platform::wayland
