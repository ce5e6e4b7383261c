// What must be copied into each of a surface's two buffers before it is
// shown. A buffer shown again has missed what was shown through the other
// one since; that is copied too, so each frame copies only changed areas.
// While the compositor is not ready for a frame, damage is kept. Rectangles
// are buffer pixels; what is taken is merged as the tick merges what changed
// (core/MergeRects.h).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "DamageList.h"
#include "platform/Platform.h"

namespace rupomo::platform::wayland {

class MissedDamage {
 public:
  // The surface shows nothing yet, or lost what it showed: every buffer is
  // stale over the whole area, and the whole area waits to be shown.
  void Reset(const ScreenRect& whole);
  // Areas that changed and wait to be shown.
  void Add(const ScreenRect& area);
  bool HasPending() const { return !pending_.Empty(); }
  // Buffer `buffer` (0 or 1) is about to be shown: returns what to copy into
  // it and sets surfaceDamage to what the surface shows anew. The other
  // buffer then misses that.
  std::vector<ScreenRect> Take(std::size_t buffer, std::vector<ScreenRect>& surfaceDamage);
  // For a surface whose buffer holds the frame as it is drawn: what it shows
  // anew, with nothing to copy.
  std::vector<ScreenRect> TakePending();

 private:
  DamageList pending_;
  std::array<DamageList, 2> missed_;
};

}  // namespace rupomo::platform::wayland
