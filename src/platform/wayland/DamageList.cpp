// See DamageList.h.
#include "DamageList.h"

#include <utility>

#include "core/MergeRects.h"

namespace rupomo::platform::wayland {

// Below this many the list is merged only when taken.
constexpr std::size_t kMergeFrom = 64;

void DamageList::Add(const ScreenRect& area) {
  // Empty areas are never stored, so a list that is not Empty() has pixels waiting.
  if (area.Right <= area.Left || area.Bottom <= area.Top) return;
  areas_.push_back(area);
  MergeWhenDoubled();
}

void DamageList::Add(const std::vector<ScreenRect>& areas) {
  for (const ScreenRect& area : areas) Add(area);
}

void DamageList::Reset(const ScreenRect& area) {
  areas_.clear();
  mergedSize_ = 0;
  Add(area);
}

std::vector<ScreenRect> DamageList::Take() {
  std::vector<ScreenRect> taken;
  taken.swap(areas_);
  mergedSize_ = 0;
  MergeRectsInPlace(taken);
  return taken;
}

void DamageList::MergeWhenDoubled() {
  // After a merge that leaves 50 areas the next comes at 100; after one that leaves 10 it comes at
  // 64. Areas that do not merge are thus not gone through again on each Add.
  if (areas_.size() < kMergeFrom || areas_.size() < 2 * mergedSize_) return;
  MergeRectsInPlace(areas_);
  mergedSize_ = areas_.size();
}

}  // namespace rupomo::platform::wayland
