// See MissedDamage.h.
#include "MissedDamage.h"

#include <algorithm>

namespace rupomo::platform::wayland {

void MissedDamage::Reset(const ScreenRect& whole) {
  pending_.clear();
  missed_[0].clear();
  missed_[1].clear();
  Append(pending_, whole);
  Append(missed_[0], whole);
  Append(missed_[1], whole);
}

void MissedDamage::Add(const ScreenRect& area) { Append(pending_, area); }

std::vector<ScreenRect> MissedDamage::Take(std::size_t buffer, std::vector<ScreenRect>& surfaceDamage) {
  surfaceDamage = pending_;
  std::vector<ScreenRect> copy = std::move(missed_[buffer]);
  missed_[buffer].clear();
  for (const ScreenRect& area : pending_) {
    Append(copy, area);
    Append(missed_[1 - buffer], area);
  }
  pending_.clear();
  return copy;
}

void MissedDamage::Append(std::vector<ScreenRect>& list, const ScreenRect& area) {
  if (area.Right <= area.Left || area.Bottom <= area.Top) return;
  for (const ScreenRect& r : list) {
    if (r.Left <= area.Left && r.Top <= area.Top && area.Right <= r.Right && area.Bottom <= r.Bottom) return;
  }
  list.push_back(area);
  if (list.size() <= kMergeAbove) return;
  ScreenRect all = list.front();
  for (const ScreenRect& r : list) {
    all.Left = std::min(all.Left, r.Left);
    all.Top = std::min(all.Top, r.Top);
    all.Right = std::max(all.Right, r.Right);
    all.Bottom = std::max(all.Bottom, r.Bottom);
  }
  list.assign(1, all);
}

}  // namespace rupomo::platform::wayland
