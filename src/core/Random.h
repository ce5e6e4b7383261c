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

  // The step of the seed: seed * kMultiplier + 1, modulo 2^32.
  static constexpr std::uint32_t kMultiplier = 0x08088405u;
  static constexpr std::uint32_t Next(std::uint32_t seed) { return seed * kMultiplier + 1u; }

  std::uint32_t Seed() const { return seed_; }

 private:
  std::uint32_t seed_ = 0;
};

}  // namespace rupomo
