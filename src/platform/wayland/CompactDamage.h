// Damage a compositor can keep as it is. Compositors hold damage as a region
// of y-x bands, as pixman does, and those built on wlroots draw the bounding
// box of a frame's region instead once it holds more than 20 rectangles.
// Characters spread over the output often damage such a region, and its
// bounding box covers most of the output. Merged here first, the pair that
// costs the least area at a time, the damage stays close to what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace rupomo::platform::wayland {

// What a count works in, kept by a caller that counts many times so that it
// allocates once.
struct BandScratch {
  std::vector<std::int32_t> Edges;
  std::vector<std::pair<std::int32_t, std::int32_t>> Spans, Merged, Above;
};

// The rectangles a region covering `rects` holds in y-x bands: the bands lie
// between consecutive top or bottom edges, a band's overlapping or touching
// spans are one, and touching bands with the same spans are one. With
// `stopAbove`, counting stops once the count passes it.
std::size_t BandedRectangleCount(const std::vector<ScreenRect>& rects, BandScratch& scratch,
                                 std::size_t stopAbove = SIZE_MAX);
std::size_t BandedRectangleCount(const std::vector<ScreenRect>& rects);

// wlroots' limit (WLR_DAMAGE_RING_MAX_RECTS, and its output damage's before).
constexpr std::size_t kCompositorRectangles = 20;
// Longer lists go as their bounding box: the compositor would make it of
// them anyway, and merging them pair by pair would cost more.
constexpr std::size_t kCompactAtMost = 64;

// `damage`, with pairs merged into their bounding boxes until it holds at
// most `limit` rectangles in bands. Covers all of `damage`; the same list
// when it already fits. A caller that compacts every frame keeps `scratch`.
std::vector<ScreenRect> CompactDamage(std::vector<ScreenRect> damage, BandScratch& scratch,
                                      std::size_t limit = kCompositorRectangles);
std::vector<ScreenRect> CompactDamage(std::vector<ScreenRect> damage, std::size_t limit = kCompositorRectangles);

}  // namespace rupomo::platform::wayland
