// Areas that changed and wait: to be shown on a surface whose compositor is
// not ready, or copied into a buffer that missed them. They are merged by
// the rule a tick merges what it changed (core/MergeRects.h) when taken,
// and also whenever they have doubled since they last were, so that a list
// that waits long (an output nobody sees) stays as short as what it covers.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/Platform.h"

namespace rupomo::platform::wayland {

class DamageList {
 public:
  void Add(const ScreenRect& area);
  void Add(const std::vector<ScreenRect>& areas);
  // Only this area waits.
  void Reset(const ScreenRect& area);
  bool Empty() const { return areas_.empty(); }
  // What waits, merged; the list is empty after.
  std::vector<ScreenRect> Take();

 private:
  void MergeWhenDoubled();
  std::vector<ScreenRect> areas_;
  std::size_t mergedSize_ = 0;
};

}  // namespace rupomo::platform::wayland
