// The rectangle helpers every backend cuts, joins and sizes with.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "platform/ScreenRects.h"

namespace rupomo::platform {
// Found by argument-dependent lookup, beside the type.
bool operator==(const ScreenRect& a, const ScreenRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}
// GoogleTest calls this to show a rectangle in a failure message by its edges.
void PrintTo(const ScreenRect& r, std::ostream* os) {
  *os << "{" << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << "}";
}

namespace {

TEST(ScreenRects, EmptyIsNoAreaWhereverTheEdgesAre) {
  EXPECT_TRUE(IsEmpty({}));
  EXPECT_TRUE(IsEmpty({5, 5, 5, 9}));    // no width
  EXPECT_TRUE(IsEmpty({5, 5, 9, 5}));    // no height
  EXPECT_TRUE(IsEmpty({9, 9, 5, 20}));   // turned over
  EXPECT_FALSE(IsEmpty({-3, -3, -2, -2}));
}

TEST(ScreenRects, IntersectionAndClipKeepOnlyWhatBothCover) {
  struct Case {
    ScreenRect a, b;
    bool empty;
    // An empty result may have any edges, so only its emptiness is compared.
    ScreenRect expected;  // when not empty
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, false, {5, 5, 10, 10}},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, false, {2, 3, 4, 5}},   // one inside the other
      {{0, 0, 10, 10}, {10, 0, 20, 10}, true, {}},           // edges that touch share nothing
      {{0, 0, 10, 10}, {30, 30, 40, 40}, true, {}},
  };
  for (const Case& c : cases) {
    // Both orders are tried, since the result must not depend on which rectangle comes first.
    for (const ScreenRect& r : {Intersection(c.a, c.b), Intersection(c.b, c.a)}) {
      EXPECT_EQ(IsEmpty(r), c.empty);
      if (!c.empty) {
        EXPECT_EQ(r, c.expected);
      }
    }
  }
  // Left and top rise to 0 and right drops to the frame's 20, while bottom 8 already lies within
  // the 10 rows.
  EXPECT_EQ(ClipToFrame({-5, -5, 30, 8}, 20, 10), (ScreenRect{0, 0, 20, 8}));
  EXPECT_EQ(ClipToFrame({0, 0, INT32_MAX, INT32_MAX}, 640, 480), (ScreenRect{0, 0, 640, 480}));  // the whole frame
  EXPECT_TRUE(IsEmpty(ClipToFrame({25, 0, 30, 5}, 20, 10)));
}

TEST(ScreenRects, TheUnionCoversBothAndEmptyOnesAddNothing) {
  EXPECT_EQ(Union({0, 0, 10, 10}, {20, -5, 30, 5}), (ScreenRect{0, -5, 30, 10}));
  // The first rectangle has no width, so its edges must not count: taken in, they would stretch
  // the result to 40 and 90.
  EXPECT_EQ(Union({40, 40, 40, 90}, {1, 2, 3, 4}), (ScreenRect{1, 2, 3, 4}));
  EXPECT_EQ(Union({1, 2, 3, 4}, {-50, -50, -60, -60}), (ScreenRect{1, 2, 3, 4}));
  // With nothing to cover, the result is the default rectangle, not either argument's edges.
  EXPECT_EQ(Union({7, 7, 7, 7}, {9, 9, 1, 1}), ScreenRect{});
}

// Sizes are the differences of the edges, 650 - 10 = 640, raised to 1 when they are zero or
// negative, as with 0 - 20.
TEST(ScreenRects, AWindowIsAtLeastAPixelEachWay) {
  EXPECT_EQ(WindowWidth({10, 20, 650, 500}), 640);
  EXPECT_EQ(WindowHeight({10, 20, 650, 500}), 480);
  EXPECT_EQ(WindowWidth({10, 20, 10, 20}), 1);
  EXPECT_EQ(WindowHeight({10, 20, 5, 0}), 1);
}

}  // namespace
}  // namespace rupomo::platform
