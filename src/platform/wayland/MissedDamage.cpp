// See MissedDamage.h.
#include "MissedDamage.h"

namespace rupomo::platform::wayland {

void MissedDamage::Reset(const ScreenRect& whole) {
  pending_.Reset(whole);
  missed_[0].Reset(whole);
  missed_[1].Reset(whole);
}

void MissedDamage::Add(const ScreenRect& area) { pending_.Add(area); }

std::vector<ScreenRect> MissedDamage::TakePending() { return pending_.Take(); }

// Both buffers are charged with the new damage, then this one's list is emptied by taking it. If
// buffer 1 is shown twice and then buffer 0, buffer 0 gets the damage of all three frames.
std::vector<ScreenRect> MissedDamage::Take(std::size_t buffer, std::vector<ScreenRect>& surfaceDamage) {
  surfaceDamage = pending_.Take();
  missed_[buffer].Add(surfaceDamage);
  missed_[1 - buffer].Add(surfaceDamage);
  return missed_[buffer].Take();
}

}  // namespace rupomo::platform::wayland
