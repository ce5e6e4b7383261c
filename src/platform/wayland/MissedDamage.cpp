// See MissedDamage.h.
#include "MissedDamage.h"

#include <utility>

namespace rupomo::platform::wayland {

void MissedDamage::Reset(const ScreenRect& whole) {
  pending_.clear();
  missed_[0].clear();
  missed_[1].clear();
  AddDamage(pending_, whole, scratch_);
  AddDamage(missed_[0], whole, scratch_);
  AddDamage(missed_[1], whole, scratch_);
}

void MissedDamage::Add(const ScreenRect& area) { AddDamage(pending_, area, scratch_); }

std::vector<ScreenRect> MissedDamage::TakePending() {
  std::vector<ScreenRect> shown;
  shown.swap(pending_);
  return shown;
}

std::vector<ScreenRect> MissedDamage::Take(std::size_t buffer, std::vector<ScreenRect>& surfaceDamage) {
  surfaceDamage = pending_;
  std::vector<ScreenRect> copy = std::move(missed_[buffer]);
  missed_[buffer].clear();
  for (const ScreenRect& area : pending_) {
    AddDamage(copy, area, scratch_);
    AddDamage(missed_[1 - buffer], area, scratch_);
  }
  pending_.clear();
  return copy;
}

}  // namespace rupomo::platform::wayland
