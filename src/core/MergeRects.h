// Turning many small rectangles into a few larger ones that cover them all,
// one rule for every list of changed areas: what a tick restores and shows,
// and what waits to be shown or copied elsewhere. Two are joined into their
// bounding rectangle while that covers no more than both together plus
// slackPixels, so rectangles that overlap or lie close become one, and the
// area gained stays below slackPixels per join. Empty rectangles are
// dropped. The result is sorted top to bottom. In place, so a caller that
// keeps its vector allocates nothing once it has grown. Rect is any struct
// of int32_t Left, Top, Right and Bottom (the right and bottom edges outside).
#pragma once

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

namespace rupomo {

// A copy of this many pixels costs about as much as one more transfer (a
// row loop, a request to the display): below it, two areas go as one.
inline constexpr std::int64_t kMergeSlack = 512;

namespace detail {
template <class Rect>
bool IsEmptyRect(const Rect& r) {
  return r.Right <= r.Left || r.Bottom <= r.Top;
}
}  // namespace detail

template <class Rect>
void MergeRectsInPlace(std::vector<Rect>& rects, std::int64_t slackPixels = kMergeSlack) {
  auto dropEmpty = [&rects] {
    rects.erase(std::remove_if(rects.begin(), rects.end(), [](const Rect& r) { return detail::IsEmptyRect(r); }),
                rects.end());
  };
  dropEmpty();
  auto byPlace = [](const Rect& a, const Rect& b) {
    return std::tie(a.Top, a.Left, a.Bottom, a.Right) < std::tie(b.Top, b.Left, b.Bottom, b.Right);
  };
  // Every rectangle here is non-empty, so the bounds and areas need no checks.
  auto bounds = [](const Rect& a, const Rect& b) {
    return Rect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                std::max(a.Bottom, b.Bottom)};
  };
  auto area = [](const Rect& r) { return (std::int64_t{r.Right} - r.Left) * (std::int64_t{r.Bottom} - r.Top); };

  // Greedy joins until none is worth it, in passes over the rectangles sorted
  // by their top edge. Joining a with one that starts g rows below a's bottom
  // adds at least g times a's width, so the scan from a stops at the first
  // one that starts more than slack / width below it: a screen of scattered
  // sprites costs a few comparisons each. A joined rectangle keeps its place
  // (its top does not move) and is scanned again; the one it swallowed is
  // emptied and dropped after the pass. A pass without joins ends it: then
  // no two rectangles are worth joining, wherever they grew.
  const Rect gone{};
  bool joined = true;
  while (joined) {
    joined = false;
    std::sort(rects.begin(), rects.end(), byPlace);
    for (std::size_t i = 0; i < rects.size(); ++i) {
      if (detail::IsEmptyRect(rects[i])) continue;
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const Rect& a = rects[i];
        const Rect& b = rects[j];
        if (detail::IsEmptyRect(b)) continue;
        const std::int64_t gap = std::int64_t{b.Top} - a.Bottom;
        if (gap > 0 && gap * (std::int64_t{a.Right} - a.Left) > slackPixels) break;
        const Rect both = bounds(a, b);
        if (area(both) <= area(a) + area(b) + slackPixels) {
          rects[i] = both;
          rects[j] = gone;
          joined = true;
          j = i;  // scan again from i + 1 with the grown rectangle
        }
      }
    }
    dropEmpty();
  }
  // Top to bottom: whoever walks them walks memory in order (the last pass
  // sorted them and joined nothing).
}

template <class Rect>
std::vector<Rect> MergeRects(std::vector<Rect> rects, std::int64_t slackPixels = kMergeSlack) {
  MergeRectsInPlace(rects, slackPixels);
  return rects;
}

}  // namespace rupomo
