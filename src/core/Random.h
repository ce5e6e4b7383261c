// The run time's random generator: a 32-bit linear congruential sequence
// that starts at 0 and is never reseeded, so every run plays the same
// appearances for the same desktop size and settings.
#pragma once

#include <cstdint>

namespace rupomo {

class TRandom {
 public:
  // A value in 0 .. n - 1: the high 32 bits of the 64-bit product of the new
  // seed and n.
  std::int32_t Random(std::int32_t n);

  std::uint32_t Seed() const { return seed_; }

 private:
  std::uint32_t seed_ = 0;
};

}  // namespace rupomo
