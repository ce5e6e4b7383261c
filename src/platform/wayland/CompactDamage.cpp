// See CompactDamage.h.
#include "CompactDamage.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "OutputLayout.h"

namespace rupomo::platform::wayland {

namespace {

using RowSpan = std::pair<std::int32_t, std::int32_t>;

// Widened before the product, since 65536 x 65536 pixels would not fit in 32 bits.
std::int64_t BoxArea(const ScreenRect& r) {
  return std::int64_t{r.Right - r.Left} * std::int64_t{r.Bottom - r.Top};
}

ScreenRect BoundingBox(const ScreenRect& a, const ScreenRect& b) {
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

}  // namespace

// Cuts the plane at each distinct top and bottom edge and counts the joined spans of each band.
// {0,0,10,10} with {5,5,15,15} gives edges 0, 5, 10, 15 and the spans 0-10, 0-15 and 5-15, so 3.
std::size_t BandedRectangleCount(const std::vector<ScreenRect>& rects, BandScratch& scratch, std::size_t stopAbove) {
  std::vector<std::int32_t>& edges = scratch.Edges;
  edges.clear();
  for (const ScreenRect& r : rects) {
    if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
    edges.push_back(r.Top);
    edges.push_back(r.Bottom);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<RowSpan>& spans = scratch.Spans;
  std::vector<RowSpan>& merged = scratch.Merged;
  std::vector<RowSpan>& above = scratch.Above;
  above.clear();
  std::size_t count = 0;
  std::int32_t aboveBottom = 0;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const std::int32_t top = edges[i];
    const std::int32_t bottom = edges[i + 1];
    spans.clear();
    for (const ScreenRect& r : rects) {
      // No edge lies inside a band, so a rectangle covers all of its height or none. Height needs
      // no test of its own: top is below bottom, and a rectangle without height cannot reach from
      // one to the other.
      if (r.Right > r.Left && r.Top <= top && r.Bottom >= bottom) spans.emplace_back(r.Left, r.Right);
    }
    // Sorted by left edge, a span can only join the last merged one.
    std::sort(spans.begin(), spans.end());
    merged.clear();
    for (const RowSpan& s : spans) {
      if (!merged.empty() && s.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, s.second);
      } else {
        merged.push_back(s);
      }
    }
    // A band that nothing covers leaves aboveBottom behind, so the next covered band is counted
    // even when its spans are the same as those above the gap.
    if (merged.empty()) continue;
    // A band that continues the one above with the same spans adds nothing.
    if (!(top == aboveBottom && merged == above)) count += merged.size();
    if (count > stopAbove) break;
    std::swap(above, merged);
    aboveBottom = bottom;
  }
  return count;
}

std::size_t BandedRectangleCount(const std::vector<ScreenRect>& rects) {
  BandScratch scratch;
  return BandedRectangleCount(rects, scratch);
}

// The banded count decides, not the length of the list, so a long list whose rectangles join up
// may stay as it is. Each pass removes one rectangle, which ends the loop at a single one even for
// a limit of 0.
std::vector<ScreenRect> CompactDamage(std::vector<ScreenRect> damage, BandScratch& scratch, std::size_t limit) {
  if (damage.size() > kCompactAtMost) return {UnionOf(damage)};
  while (damage.size() > 1 && BandedRectangleCount(damage, scratch, limit) > limit) {
    // The pair whose bounding box adds the least area; overlapping pairs may
    // add less than nothing.
    std::size_t first = 0, second = 1;
    // The first pair is the starting value. For {0,0,10,10} and {5,0,15,10} the box has 150
    // pixels, so merging adds 150 - 100 - 100 = -50.
    std::int64_t least = BoxArea(BoundingBox(damage[0], damage[1])) - BoxArea(damage[0]) - BoxArea(damage[1]);
    for (std::size_t i = 0; i < damage.size(); ++i) {
      for (std::size_t j = i + 1; j < damage.size(); ++j) {
        const std::int64_t added = BoxArea(BoundingBox(damage[i], damage[j])) - BoxArea(damage[i]) - BoxArea(damage[j]);
        if (added < least) {
          least = added;
          first = i;
          second = j;
        }
      }
    }
    damage[first] = BoundingBox(damage[first], damage[second]);
    // second is greater than first, so the erase does not move the merged rectangle.
    damage.erase(damage.begin() + static_cast<std::ptrdiff_t>(second));
  }
  return damage;
}

std::vector<ScreenRect> CompactDamage(std::vector<ScreenRect> damage, std::size_t limit) {
  BandScratch scratch;
  return CompactDamage(std::move(damage), scratch, limit);
}

}  // namespace rupomo::platform::wayland
