/*
 * Pins the random generator to exact numbers, and the rounding of doubles to integers. Each draw
 * first advances the 32-bit seed and then scales it to the range asked for, so results depend on
 * the number of earlier draws, not on their ranges. Every test makes its own generator, which
 * starts from seed 0.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/Random.h"
#include "core/Round.h"

namespace rupomo {
namespace {

// The seed goes from 0 to 1, and the high half of 1 * n is 0 for any 32-bit n.
TEST(RandomTest, FirstCallIsZeroForEveryRange) {
  for (std::int32_t n : {1, 2, 48, 828, 1140, 0x7FFFFFFF}) {
    TRandom generator;
    EXPECT_EQ(generator.Random(n), 0) << "n = " << n;
  }
}

TEST(RandomTest, SecondCallMatchesTheKnownSequence) {
  // The first spawn's Y on 768- and 1080-high desktops.
  struct Case {
    std::int32_t n;
    std::int32_t expected;
  };
  for (const Case& c : {Case{828, 25}, Case{1140, 35}}) {
    TRandom generator;
    // Only the step of the seed matters here. It leads to 0x08088406, and the high half of that
    // times 828 is 25.
    generator.Random(2);
    EXPECT_EQ(generator.Random(c.n), c.expected) << "n = " << c.n;
  }
}

// Pinned values, worked out once from the generator's definition (seed :=
// seed * 0x08088405 + 1 modulo 2^32; the value is the high half of seed * n):
// the seed already wraps at the third call.
TEST(RandomTest, FollowsThePinnedSequence) {
  const std::uint32_t seeds[] = {0x00000001u, 0x08088406u, 0xDC6DAC1Fu, 0x33DC589Cu, 0x45DE2B0Du,
                                 0xABF18B42u, 0x5195C04Bu, 0x296B6D78u, 0x5F4B0359u, 0x6CF8F4BEu};
  const std::int32_t values[] = {0, 3, 86, 20, 27, 67, 31, 16, 37, 42};
  TRandom generator;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(generator.Random(100), values[i]) << "call " << i + 1;
    EXPECT_EQ(generator.Seed(), seeds[i]) << "call " << i + 1;
  }
}

TEST(RandomTest, EachCallTakesItsOwnRange) {
  struct Case {
    std::int32_t n;
    std::int32_t expected;
  };
  TRandom generator;
  // A range of 1 can only give 0 but still uses up a step of the seed.
  for (const Case& c : {Case{2, 0}, Case{828, 25}, Case{7, 6}, Case{0x7FFFFFFF, 435039309}, Case{1, 0},
                        Case{1140, 765}})
    EXPECT_EQ(generator.Random(c.n), c.expected) << "n = " << c.n;
}

TEST(RandomTest, SeedAfterTenThousandCalls) {
  TRandom generator;
  for (int i = 0; i < 10000; ++i) {
    const std::int32_t value = generator.Random(7);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 7);
  }
  EXPECT_EQ(generator.Seed(), 0x211274F0u);
}

TEST(RandomTest, TwoGeneratorsDoNotShareState) {
  TRandom a;
  TRandom b;
  a.Random(10);
  a.Random(10);
  EXPECT_EQ(b.Seed(), 0u);
}

// Only exact halves go to the even side: 2.5 gives 2, while 2.5001 gives 3.
TEST(RoundTest, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double x;
    std::int32_t expected;
  };
  for (const Case& c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{-0.5, 0}, Case{-1.5, -2}, Case{2.4999, 2},
                        Case{2.5001, 3}, Case{-2.6, -3}}) {
    EXPECT_EQ(Round(c.x), c.expected) << c.x;
  }
}

}  // namespace
}  // namespace rupomo
