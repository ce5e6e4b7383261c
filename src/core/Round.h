// Rounding to the nearest integer with halves going to the even neighbour,
// the rounding of the run time the homing arithmetic was written for.
#pragma once

#include <cmath>
#include <cstdint>

namespace rupomo {

inline std::int32_t Round(double x) {
  // nearbyint rounds in the current mode, which the program never changes
  // from round-to-nearest-even.
  return static_cast<std::int32_t>(std::nearbyint(x));
}

}  // namespace rupomo
