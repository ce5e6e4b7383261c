#include <gtest/gtest.h>

#include <cstdint>

#include "core/Random.h"
#include "core/Round.h"

namespace rupomo {
namespace {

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
    generator.Random(2);
    EXPECT_EQ(generator.Random(c.n), c.expected) << "n = " << c.n;
  }
}

TEST(RandomTest, SeedWrapsModulo2To32AndStaysInRange) {
  TRandom generator;
  std::uint32_t seed = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::int32_t value = generator.Random(7);
    seed = seed * 0x08088405u + 1u;
    ASSERT_EQ(generator.Seed(), seed);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 7);
  }
}

TEST(RandomTest, TwoGeneratorsDoNotShareState) {
  TRandom a;
  TRandom b;
  a.Random(10);
  a.Random(10);
  EXPECT_EQ(b.Seed(), 0u);
}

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
