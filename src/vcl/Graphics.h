// Bitmaps and canvases: 32-bit pixels in memory, the raster operations the
// program draws with, and clipping of everything outside a canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/MergeRects.h"
#include "platform/Platform.h"

namespace rupomo {

// A colour as the program names it: 0x00BBGGRR.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

// A pixel in memory: 0x00RRGGBB. Black is all bits clear and white all
// colour bits set, so AND and OR combine pixels as masks.
using TPixel = std::uint32_t;
constexpr TPixel ColorToPixel(TColor c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr TColor PixelToColor(TPixel p) {
  return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

// Copy modes, with the values of the GDI raster-operation codes.
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCAND = 0x008800C6;
constexpr std::uint32_t SRCPAINT = 0x00EE0086;

// Left, top, right, bottom; right and bottom exclusive.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
};
constexpr TRect Rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return TRect{left, top, right, bottom};
}
constexpr bool operator==(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}
constexpr bool operator!=(const TRect& a, const TRect& b) { return !(a == b); }
constexpr bool IsEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
// Width x height, 0 for an empty rectangle.
constexpr std::int64_t Area(const TRect& r) {
  return IsEmpty(r) ? 0 : (std::int64_t{r.Right} - r.Left) * (std::int64_t{r.Bottom} - r.Top);
}
// The smallest rectangle holding both (an empty one holds nothing).
TRect UnionRect(const TRect& a, const TRect& b);
TRect IntersectRect(const TRect& a, const TRect& b);

// Merging lists of rectangles: MergeRectsInPlace and MergeRects (core/MergeRects.h).

// A bitmap's pixels live in the platform's pixel memory (large blocks
// aligned for large pages; see Platform.h).
template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) {}
  T* allocate(std::size_t count) { return static_cast<T*>(platform::AllocatePixelMemory(count * sizeof(T))); }
  void deallocate(T* memory, std::size_t count) { platform::FreePixelMemory(memory, count * sizeof(T)); }
};
template <class T, class U>
bool operator==(const PixelAllocator<T>&, const PixelAllocator<U>&) {
  return true;
}
template <class T, class U>
bool operator!=(const PixelAllocator<T>&, const PixelAllocator<U>&) {
  return false;
}
using TPixels = std::vector<TPixel, PixelAllocator<TPixel>>;

class TBitmap;

// A picture and its mask, prepared to be drawn in one pass. Drawing the mask
// with SRCAND and then the picture with SRCPAINT leaves every pixel where the
// mask is white and the picture black as it was, takes the picture's pixel
// where the mask is black, and combines the three elsewhere. This keeps, per
// row, the runs of the last two kinds with their pixels, so that a draw
// touches only the figure and each of its pixels once.
//
// Canvas pixels are 0x00RRGGBB: with the top byte clear, AND with a white
// mask pixel (0x00FFFFFF) changes nothing, so skipping those pixels is exact.
class TMaskedImage {
 public:
  TMaskedImage() = default;
  // Reads both now (their shared top-left part) and keeps copies of what it
  // needs: changing them later does not change this.
  TMaskedImage(const TBitmap& mask, const TBitmap& image);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  // The rectangle around the pixels a draw at (0, 0) may change; empty when
  // there are none.
  const TRect& Bounds() const { return bounds_; }

 private:
  friend class TCanvas;
  struct Run {
    std::int32_t Left;
    std::int32_t Right;
    std::uint32_t Pixels;  // index of the first picture pixel in pixels_
    std::uint32_t Mask;    // index of the first mask pixel in masks_; kNoMask: the mask is black
  };
  static constexpr std::uint32_t kNoMask = 0xFFFFFFFFu;

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  TRect bounds_;
  std::vector<std::uint32_t> rowStart_;  // height_ + 1 indices into runs_
  std::vector<Run> runs_;
  std::vector<TPixel> pixels_;
  std::vector<TPixel> masks_;
};

class TBrush {
 public:
  TColor Color = clWhite;
};

// Draws on a rectangle of pixels owned by someone else: a bitmap, or a
// window's frame buffer. Everything outside the surface is clipped, for any
// position: coordinates are widened to 64 bits before they are added.
//
// CopyMode values other than SRCAND and SRCPAINT copy like SRCCOPY.
class TCanvas {
 public:
  TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  virtual ~TCanvas() = default;

  std::uint32_t CopyMode = SRCCOPY;
  TBrush Brush;

  // The whole bitmap onto the rectangle of its size at (x, y), combined by
  // CopyMode. An empty bitmap draws nothing.
  void Draw(std::int32_t x, std::int32_t y, const TBitmap& graphic);
  // The source rectangle of another canvas onto the destination rectangle,
  // combined by CopyMode. Nothing is stretched: when the sizes differ, the
  // smaller width and height are transferred from the top-left corners.
  // Source pixels outside the source canvas are not transferred (the
  // destination keeps them). The source may be this canvas.
  void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);
  // What Draw of the picture's mask with SRCAND and then of the picture with
  // SRCPAINT at (x, y) leave, in one pass over the pixels that change, with
  // the picture's pixels ANDed with imageAnd first (a tint; all ones for
  // none). Only the top-left width x height of the picture are drawn.
  // Ignores and keeps CopyMode; records the rectangle around what it wrote.
  void DrawMasked(std::int32_t x, std::int32_t y, const TMaskedImage& picture, TPixel imageAnd = 0xFFFFFFFFu,
                  std::int32_t width = INT32_MAX, std::int32_t height = INT32_MAX);
  // Fills with Brush.Color whatever the CopyMode.
  void FillRect(const TRect& rect);

  // Pixels[x, y]. Reading outside gives clBlack; writing outside does nothing.
  TColor Pixel(std::int32_t x, std::int32_t y) const;
  void SetPixel(std::int32_t x, std::int32_t y, TColor color);

  std::int32_t Width() const { return surface_.Width; }
  std::int32_t Height() const { return surface_.Height; }
  const platform::PixelBuffer& Surface() const { return surface_; }

  // Points the canvas at other pixels (a resized bitmap, a new frame buffer).
  void Attach(const platform::PixelBuffer& surface) { surface_ = surface; }
  // Draws on the pixels of owner (a window's canvas) from now on: before an
  // operation writes, owner takes its pixels again (and waits, if it must,
  // until the system is done with them), and this canvas follows. Null ends
  // it; the canvas keeps the pixels it last had.
  void Follow(TCanvas* owner);
  const TCanvas* Followed() const { return follows_; }

  // The damage record: while it is on, every operation adds the rectangle of
  // pixels it wrote (its destination after clipping), so that an owner can
  // restore or show only what changed. A masked transfer (SRCAND, SRCPAINT)
  // adds only the rectangle around the pixels it changed, or nothing when it
  // changed none. Turning it off drops the record.
  void SetDamageTracking(bool on);
  bool DamageTracking() const { return tracking_; }
  // What was written since the last call, in the order it was written; the
  // record starts empty again.
  std::vector<TRect> TakeDamage();
  // The same into a vector of the caller's, whose buffer the record takes in
  // turn: once both have grown, neither allocates.
  void TakeDamage(std::vector<TRect>& into);

 protected:
  // Runs before every drawing operation writes; a window's canvas makes sure
  // here that the system is done with its pixels.
  virtual void Writing() {}
  // Runs after every drawing operation; a window's canvas shows its frame here.
  virtual void Changed() {}

 private:
  void Damaged(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height);
  void BeforeWrite();

  platform::PixelBuffer surface_;
  TCanvas* follows_ = nullptr;
  bool tracking_ = false;
  std::vector<TRect> damage_;
};

// A device-independent 32-bit bitmap. New and grown areas are black.
class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(std::int32_t width, std::int32_t height);
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  std::int32_t Width() const { return canvas_.Width(); }
  std::int32_t Height() const { return canvas_.Height(); }
  // Draws straight into the pixels of a window's canvas, of the window's
  // size, instead of pixels of its own, which it drops: what is drawn here
  // is then shown without a copy. Changing the size afterwards gives it
  // pixels of its own again, with what the shared ones held.
  void ShareWith(TCanvas& window);
  bool Shared() const { return canvas_.Followed() != nullptr; }
  // Changing the size keeps the pixels of the part that both sizes share.
  // A negative size counts as 0.
  void SetWidth(std::int32_t width) { SetSize(width, height_); }
  void SetHeight(std::int32_t height) { SetSize(width_, height); }
  void SetSize(std::int32_t width, std::int32_t height);

  TCanvas& Canvas() { return canvas_; }
  const TCanvas& Canvas() const { return canvas_; }
  platform::PixelBuffer Pixels() { return canvas_.Surface(); }

  // Reads a BMP file (uncompressed 8-bit with a palette, or 24/32-bit),
  // bottom-up or top-down. Throws EInvalidGraphic for anything else, and for
  // a header or size that does not fit the bytes; the bitmap is then
  // unchanged.
  void LoadFromBmp(const std::vector<std::uint8_t>& bytes);

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  TPixels pixels_;
  TCanvas canvas_;
};

// dest becomes source enlarged factor times (factor at least 1): every pixel
// a factor x factor block of its colour, nothing blended, so pixel art keeps
// its hard edges.
void EnlargeBitmap(const TBitmap& source, std::int32_t factor, TBitmap& dest);

}  // namespace rupomo
