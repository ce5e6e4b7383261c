#include "core/Random.h"

namespace rupomo {

std::int32_t TRandom::Random(std::int32_t n) {
  // Unsigned arithmetic: the seed wraps modulo 2^32 by design.
  seed_ = Next(seed_);
  const std::uint64_t product = static_cast<std::uint64_t>(seed_) * static_cast<std::uint32_t>(n);
  return static_cast<std::int32_t>(product >> 32);
}

}  // namespace rupomo
