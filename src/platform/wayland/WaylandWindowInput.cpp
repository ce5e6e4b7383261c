// The saver window's input (see WaylandWindow.h): what the seat's listeners
// record for the loop to report, and the keyboard it must get.
#include "WaylandWindow.h"

#include <algorithm>


namespace rupomo::platform::wayland {
namespace {

// Input is recorded between two passes of the loop; past this many the rest
// adds nothing (the first of them already ends the saver).
constexpr std::size_t kMaxRecordedInputs = 64;

}  // namespace

void WaylandSaverWindow::CheckKeyboard() {
  // Without a keyboard on the seat there is nothing to take.
  if (!shown_ || keyboardEntered_ || !connection_.HasKeyboard() || connection_.Lost()) return;
  host_.EndWithError("another surface holds the keyboard (a locker, or another program's exclusive layer): "
                     "the saver cannot see keys");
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

}  // namespace rupomo::platform::wayland
