// A copy of an output's picture, as a compositor hands it over, turned into
// the saver's pixels: 0x00RRGGBB, rows top-down, in the output's logical
// orientation.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace rupomo::platform::wayland {

// wl_shm formats of 32-bit pixels in memory order (little-endian words).
namespace ShmFormat {
constexpr std::uint32_t Argb8888 = 0;
constexpr std::uint32_t Xrgb8888 = 1;
constexpr std::uint32_t Abgr8888 = 0x34324241;  // 'AB24'
constexpr std::uint32_t Xbgr8888 = 0x34324258;  // 'XB24'
}  // namespace ShmFormat

bool CaptureFormatSupported(std::uint32_t format);

// The logical width and height of a picture of width x height pixels as the
// output scans it out, for a wl_output transform (0-7).
void LogicalSize(std::int32_t transform, std::int32_t width, std::int32_t height, std::int32_t& logicalWidth,
                 std::int32_t& logicalHeight);

// Converts width x height pixels at src (stride in bytes, bottom row first
// when yInvert) of a supported format into dst, which has the logical size
// (see LogicalSize) or is cut to it. The output's transform turned the
// logical picture into the scanned-out one; this undoes it.
void ConvertCapture(const std::uint8_t* src, std::int32_t width, std::int32_t height, std::int32_t stride,
                    std::uint32_t format, bool yInvert, std::int32_t transform, PixelBuffer dst);

}  // namespace rupomo::platform::wayland
