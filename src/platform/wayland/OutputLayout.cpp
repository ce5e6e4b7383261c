// See OutputLayout.h.
#include "OutputLayout.h"

#include <algorithm>
#include <map>

#include "platform/ScreenRects.h"

namespace rupomo::platform::wayland {
namespace {

// Length must be above 0, as EdgePositions divides by it; PlaceOutputs leaves out the outputs that
// would break this. The 64-bit fields keep length * Pixels from overflowing.
struct Span {
  std::int64_t Start;
  std::int64_t Length;
  std::int64_t Pixels;
};

// The pixel position of every logical edge along one axis.
std::map<std::int64_t, std::int64_t> EdgePositions(const std::vector<Span>& spans) {
  std::vector<std::int64_t> edges;
  for (const Span& s : spans) {
    edges.push_back(s.Start);
    edges.push_back(s.Start + s.Length);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::map<std::int64_t, std::int64_t> position;
  std::int64_t at = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // The smallest edge lands at 0, also when the logical coordinates start below zero.
    position[edges[i]] = at;
    if (i + 1 == edges.size()) break;
    const std::int64_t length = edges[i + 1] - edges[i];
    std::int64_t pixels = length;  // a gap nobody covers keeps its logical size
    bool covered = false;
    for (const Span& s : spans) {
      if (s.Start <= edges[i] && edges[i + 1] <= s.Start + s.Length) {
        // A stretch of 1001 units in an output 1920 units and 2880 pixels wide needs 1501.5
        // pixels, so 1502. As each stretch is rounded up, together they are never narrower than
        // the output's pixels, and a neighbour cannot begin inside it.
        const std::int64_t need = (length * s.Pixels + s.Length - 1) / s.Length;  // rounded up
        pixels = covered ? std::max(pixels, need) : need;
        covered = true;
      }
    }
    at += pixels;
  }
  return position;
}

}  // namespace

std::vector<ScreenRect> PlaceOutputs(const std::vector<OutputPlacement>& outputs) {
  std::vector<Span> across;
  std::vector<Span> down;
  for (const OutputPlacement& o : outputs) {
    if (o.LogicalWidth <= 0 || o.LogicalHeight <= 0 || o.PixelWidth <= 0 || o.PixelHeight <= 0) continue;
    across.push_back({o.LogicalLeft, o.LogicalWidth, o.PixelWidth});
    down.push_back({o.LogicalTop, o.LogicalHeight, o.PixelHeight});
  }
  const std::map<std::int64_t, std::int64_t> xs = EdgePositions(across);
  const std::map<std::int64_t, std::int64_t> ys = EdgePositions(down);
  std::vector<ScreenRect> rects;
  for (const OutputPlacement& o : outputs) {
    // The same test as in the first loop: an output skipped there has no edges in the maps, and
    // at() would throw for it. The empty rectangle keeps the result's indexes equal to those of
    // outputs.
    if (o.LogicalWidth <= 0 || o.LogicalHeight <= 0 || o.PixelWidth <= 0 || o.PixelHeight <= 0) {
      rects.push_back({});
      continue;
    }
    const auto left = static_cast<std::int32_t>(xs.at(o.LogicalLeft));
    const auto top = static_cast<std::int32_t>(ys.at(o.LogicalTop));
    // Right and bottom come from the pixel size and not from the maps, where the far edge may lie
    // further out because a denser output shares the stretch.
    rects.push_back({left, top, left + o.PixelWidth, top + o.PixelHeight});
  }
  return rects;
}

ScreenRect UnionOf(const std::vector<ScreenRect>& rects) {
  ScreenRect all;
  for (const ScreenRect& r : rects) all = Union(all, r);
  return all;
}

}  // namespace rupomo::platform::wayland
