// What the backends do with rectangles of the screen and of frames
// (ScreenRect: the right and bottom edges are outside). A rectangle whose
// right edge is not past its left, or its bottom past its top, is empty: it
// covers nothing, wherever its edges are.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/Platform.h"

namespace rupomo::platform {

constexpr bool IsEmpty(const ScreenRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

// What both cover; empty when they do not meet.
constexpr ScreenRect Intersection(const ScreenRect& a, const ScreenRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// The part of r inside a frame of width x height pixels at the origin.
constexpr ScreenRect ClipToFrame(const ScreenRect& r, std::int32_t width, std::int32_t height) {
  return Intersection(r, {0, 0, width, height});
}

// The smallest rectangle that covers both; an empty one adds nothing, and
// two give the empty rectangle at the origin.
constexpr ScreenRect Union(const ScreenRect& a, const ScreenRect& b) {
  if (IsEmpty(a)) return IsEmpty(b) ? ScreenRect{} : b;
  if (IsEmpty(b)) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

// The size of a window placed at bounds: at least a pixel each way, as a
// window cannot be smaller.
constexpr std::int32_t WindowWidth(const ScreenRect& bounds) { return std::max(1, bounds.Right - bounds.Left); }
constexpr std::int32_t WindowHeight(const ScreenRect& bounds) { return std::max(1, bounds.Bottom - bounds.Top); }

}  // namespace rupomo::platform
