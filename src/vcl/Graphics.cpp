// Raster transfers, fills and BMP reading for TCanvas and TBitmap.
//
// Every transfer is clipped once, in 64-bit arithmetic, and then runs whole
// rows: memcpy for copies (memmove within one surface), plain AND/OR loops
// the compiler vectorises.
#include "vcl/Graphics.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>

#include "vcl/SysUtils.h"

namespace rupomo {
namespace {

using platform::PixelBuffer;

// A transfer after clipping: every pixel it names lies inside both surfaces.
struct Span {
  std::int64_t DestX, DestY, SourceX, SourceY, Width, Height;
};

// Cuts the transfer of a Width x Height block from (sx, sy) of source to
// (dx, dy) of dest down to the part that lies inside both. Returns false
// when nothing is left.
bool ClipSpan(Span& s, const PixelBuffer& dest, const PixelBuffer& source) {
  if (s.Width <= 0 || s.Height <= 0 || dest.Bits == nullptr || source.Bits == nullptr) {
    return false;
  }
  auto clipLow = [](std::int64_t& first, std::int64_t& other, std::int64_t& extent) {
    if (first < 0) {
      other -= first;
      extent += first;
      first = 0;
    }
  };
  clipLow(s.SourceX, s.DestX, s.Width);
  clipLow(s.SourceY, s.DestY, s.Height);
  clipLow(s.DestX, s.SourceX, s.Width);
  clipLow(s.DestY, s.SourceY, s.Height);
  s.Width = std::min({s.Width, std::int64_t{source.Width} - s.SourceX, std::int64_t{dest.Width} - s.DestX});
  s.Height =
      std::min({s.Height, std::int64_t{source.Height} - s.SourceY, std::int64_t{dest.Height} - s.DestY});
  return s.Width > 0 && s.Height > 0;
}

void AndRow(std::uint32_t* dest, const std::uint32_t* source, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) dest[i] &= source[i];
}
void OrRow(std::uint32_t* dest, const std::uint32_t* source, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) dest[i] |= source[i];
}
// Same-row overlap with the destination right of the source: walk backwards
// so that every source pixel is read before it is overwritten.
void AndRowBackward(std::uint32_t* dest, const std::uint32_t* source, std::size_t count) {
  for (std::size_t i = count; i-- > 0;) dest[i] &= source[i];
}
void OrRowBackward(std::uint32_t* dest, const std::uint32_t* source, std::size_t count) {
  for (std::size_t i = count; i-- > 0;) dest[i] |= source[i];
}

bool SharesMemory(const PixelBuffer& a, const PixelBuffer& b) {
  auto end = [](const PixelBuffer& p) {
    return p.Bits + static_cast<std::ptrdiff_t>(p.Stride) * static_cast<std::ptrdiff_t>(p.Height);
  };
  const auto less = std::less<const std::uint32_t*>();
  return less(a.Bits, end(b)) && less(b.Bits, end(a));
}

// The part of a span whose pixels a transfer changed; empty when it changed
// none.
struct Extent {
  std::int64_t Left, Top, Right, Bottom;
};

// A masked transfer (SRCAND, SRCPAINT) between surfaces that share no memory.
// Returns the extent of the pixels it changed. A mask is mostly white and an
// image mostly black around the figure, so the extent is the figure's, not
// the cell's: whoever restores or shows the damage handles only that. One
// pass per row (it vectorizes): which columns changed is gathered per column
// and which rows changed per row; a few columns at a time, so the record of
// the columns stays on the stack.
template <class Op>
Extent MaskedTransfer(std::uint32_t* dest, std::ptrdiff_t destStride, const std::uint32_t* source,
                      std::ptrdiff_t sourceStride, std::size_t width, std::int64_t height, Op op) {
  Extent changed{static_cast<std::int64_t>(width), height, 0, 0};
  constexpr std::size_t kColumns = 256;
  std::uint32_t columns[kColumns];
  for (std::size_t left = 0; left < width; left += kColumns) {
    const std::size_t count = std::min(kColumns, width - left);
    std::fill_n(columns, count, 0u);
    std::uint32_t* destRow = dest + left;
    const std::uint32_t* sourceRow = source + left;
    for (std::int64_t y = 0; y < height; ++y, destRow += destStride, sourceRow += sourceStride) {
      std::uint32_t any = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t before = destRow[i];
        const std::uint32_t after = op(before, sourceRow[i]);
        destRow[i] = after;
        columns[i] |= after ^ before;
        any |= after ^ before;
      }
      if (any != 0) {
        changed.Top = std::min(changed.Top, y);
        changed.Bottom = std::max(changed.Bottom, y + 1);
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (columns[i] == 0) continue;
      changed.Left = std::min(changed.Left, static_cast<std::int64_t>(left + i));
      changed.Right = static_cast<std::int64_t>(left + i) + 1;
    }
  }
  return changed;
}

// Returns the part of the span it changed, in the span's own coordinates:
// all of it for a copy.
Extent TransferSpan(const PixelBuffer& dest, const PixelBuffer& source, const Span& s, std::uint32_t mode) {
  const auto width = static_cast<std::size_t>(s.Width);
  const auto destStride = static_cast<std::ptrdiff_t>(dest.Stride);
  const auto sourceStride = static_cast<std::ptrdiff_t>(source.Stride);
  std::uint32_t* destRow = dest.Bits + s.DestY * destStride + s.DestX;
  const std::uint32_t* sourceRow = source.Bits + s.SourceY * sourceStride + s.SourceX;
  const Extent whole{0, 0, s.Width, s.Height};

  // Copies between surfaces that share no memory need not guard against
  // overlap.
  const bool shared = SharesMemory(dest, source);
  if (!shared && mode == SRCAND) {
    return MaskedTransfer(destRow, destStride, sourceRow, sourceStride, width, s.Height,
                          [](std::uint32_t d, std::uint32_t m) { return d & m; });
  }
  if (!shared && mode == SRCPAINT) {
    return MaskedTransfer(destRow, destStride, sourceRow, sourceStride, width, s.Height,
                          [](std::uint32_t d, std::uint32_t m) { return d | m; });
  }
  void* (*copy)(void*, const void*, std::size_t) = shared ? std::memmove : std::memcpy;
  if (mode != SRCAND && mode != SRCPAINT && destStride == sourceStride &&
      std::int64_t{destStride} == s.Width) {
    // Whole rows of equal stride: one block.
    copy(destRow, sourceRow, width * static_cast<std::size_t>(s.Height) * sizeof(std::uint32_t));
    return whole;
  }

  const bool sameSurface = dest.Bits == source.Bits;
  // A block moved down within one surface is walked bottom-up, so that no
  // source row is overwritten before it is read.
  std::ptrdiff_t rowStep = 1;
  if (sameSurface && s.DestY > s.SourceY) {
    destRow += (s.Height - 1) * destStride;
    sourceRow += (s.Height - 1) * sourceStride;
    rowStep = -1;
  }
  const bool backward = sameSurface && s.DestY == s.SourceY && s.DestX > s.SourceX;
  void (*rowOp)(std::uint32_t*, const std::uint32_t*, std::size_t) = nullptr;
  if (mode == SRCAND) rowOp = backward ? AndRowBackward : AndRow;
  if (mode == SRCPAINT) rowOp = backward ? OrRowBackward : OrRow;

  for (std::int64_t y = 0; y < s.Height; ++y) {
    if (rowOp != nullptr) {
      rowOp(destRow, sourceRow, width);
    } else {
      copy(destRow, sourceRow, width * sizeof(std::uint32_t));
    }
    destRow += rowStep * destStride;
    sourceRow += rowStep * sourceStride;
  }
  return whole;
}

// Returns the rectangle of the destination it changed.
Extent Transfer(const PixelBuffer& dest, const PixelBuffer& source, const Span& s, std::uint32_t mode) {
  const Extent changed = TransferSpan(dest, source, s, mode);
  return {s.DestX + changed.Left, s.DestY + changed.Top, s.DestX + changed.Right, s.DestY + changed.Bottom};
}

}  // namespace

void TCanvas::Draw(std::int32_t x, std::int32_t y, const TBitmap& graphic) {
  BeforeWrite();
  const PixelBuffer& source = graphic.Canvas().Surface();
  Span span{x, y, 0, 0, source.Width, source.Height};
  if (ClipSpan(span, surface_, source)) {
    const Extent changed = Transfer(surface_, source, span, CopyMode);
    Damaged(changed.Left, changed.Top, changed.Right - changed.Left, changed.Bottom - changed.Top);
  }
  Changed();
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
  BeforeWrite();
  const std::int64_t width = std::min(std::int64_t{dest.Right} - dest.Left,
                                      std::int64_t{sourceRect.Right} - sourceRect.Left);
  const std::int64_t height = std::min(std::int64_t{dest.Bottom} - dest.Top,
                                       std::int64_t{sourceRect.Bottom} - sourceRect.Top);
  Span span{dest.Left, dest.Top, sourceRect.Left, sourceRect.Top, width, height};
  if (ClipSpan(span, surface_, source.surface_)) {
    const Extent changed = Transfer(surface_, source.surface_, span, CopyMode);
    Damaged(changed.Left, changed.Top, changed.Right - changed.Left, changed.Bottom - changed.Top);
  }
  Changed();
}

void TCanvas::DrawMasked(std::int32_t x, std::int32_t y, const TMaskedImage& picture, TPixel imageAnd,
                         std::int32_t width, std::int32_t height) {
  BeforeWrite();
  // The part of the picture that lands on the surface, in the picture's
  // coordinates; 64 bits, so no position overflows.
  const std::int64_t left = std::max<std::int64_t>(0, -std::int64_t{x});
  const std::int64_t top = std::max<std::int64_t>(0, -std::int64_t{y});
  const std::int64_t right = std::min<std::int64_t>(
      {std::int64_t{picture.width_}, std::max(width, 0), std::int64_t{surface_.Width} - x});
  const std::int64_t bottom = std::min<std::int64_t>(
      {std::int64_t{picture.height_}, std::max(height, 0), std::int64_t{surface_.Height} - y});
  if (surface_.Bits == nullptr || left >= right || top >= bottom) {
    Changed();
    return;
  }
  const auto stride = static_cast<std::ptrdiff_t>(surface_.Stride);
  std::int64_t drawnLeft = right, drawnTop = bottom, drawnRight = left, drawnBottom = top;
  for (std::int64_t row = top; row < bottom; ++row) {
    const auto first = picture.rowStart_[static_cast<std::size_t>(row)];
    const auto last = picture.rowStart_[static_cast<std::size_t>(row) + 1];
    TPixel* destRow = surface_.Bits + (y + row) * stride + x;
    bool any = false;
    for (auto r = first; r < last; ++r) {
      const TMaskedImage::Run& run = picture.runs_[r];
      const std::int64_t from = std::max<std::int64_t>(run.Left, left);
      const std::int64_t to = std::min<std::int64_t>(run.Right, right);
      if (from >= to) continue;
      any = true;
      drawnLeft = std::min(drawnLeft, from);
      drawnRight = std::max(drawnRight, to);
      TPixel* dest = destRow + from;
      const TPixel* image = picture.pixels_.data() + run.Pixels + (from - run.Left);
      const auto count = static_cast<std::size_t>(to - from);
      if (run.Mask == TMaskedImage::kNoMask) {
        for (std::size_t i = 0; i < count; ++i) dest[i] = image[i] & imageAnd;
      } else {
        const TPixel* mask = picture.masks_.data() + run.Mask + (from - run.Left);
        for (std::size_t i = 0; i < count; ++i) dest[i] = (dest[i] & mask[i]) | (image[i] & imageAnd);
      }
    }
    if (any) {
      drawnTop = std::min(drawnTop, row);
      drawnBottom = row + 1;
    }
  }
  Damaged(x + drawnLeft, y + drawnTop, drawnRight - drawnLeft, drawnBottom - drawnTop);
  Changed();
}

void TCanvas::FillRect(const TRect& rect) {
  BeforeWrite();
  const std::int64_t left = std::max<std::int64_t>(rect.Left, 0);
  const std::int64_t top = std::max<std::int64_t>(rect.Top, 0);
  const std::int64_t right = std::min<std::int64_t>(rect.Right, surface_.Width);
  const std::int64_t bottom = std::min<std::int64_t>(rect.Bottom, surface_.Height);
  if (surface_.Bits != nullptr && left < right && top < bottom) {
    const TPixel pixel = ColorToPixel(Brush.Color);
    const auto width = static_cast<std::size_t>(right - left);
    for (std::int64_t y = top; y < bottom; ++y) {
      std::fill_n(surface_.Bits + y * surface_.Stride + left, width, pixel);
    }
    Damaged(left, top, right - left, bottom - top);
  }
  Changed();
}

TColor TCanvas::Pixel(std::int32_t x, std::int32_t y) const {
  if (surface_.Bits == nullptr || x < 0 || y < 0 || x >= surface_.Width || y >= surface_.Height) {
    return clBlack;
  }
  const auto index = static_cast<std::size_t>(y) * static_cast<std::size_t>(surface_.Stride) +
                     static_cast<std::size_t>(x);
  return PixelToColor(surface_.Bits[index]);
}

void TCanvas::SetPixel(std::int32_t x, std::int32_t y, TColor color) {
  BeforeWrite();
  if (surface_.Bits != nullptr && x >= 0 && y >= 0 && x < surface_.Width && y < surface_.Height) {
    const auto index = static_cast<std::size_t>(y) * static_cast<std::size_t>(surface_.Stride) +
                       static_cast<std::size_t>(x);
    surface_.Bits[index] = ColorToPixel(color);
    Damaged(x, y, 1, 1);
  }
  Changed();
}

void TCanvas::Follow(TCanvas* owner) {
  follows_ = owner;
  if (owner != nullptr) surface_ = owner->surface_;
}

void TCanvas::BeforeWrite() {
  if (follows_ != nullptr) {
    follows_->Writing();
    surface_ = follows_->surface_;
  }
  Writing();
}

void TCanvas::SetDamageTracking(bool on) {
  tracking_ = on;
  if (!on) damage_.clear();
}

std::vector<TRect> TCanvas::TakeDamage() {
  // A copy, so that the record keeps its capacity for the next tick.
  std::vector<TRect> taken(damage_.begin(), damage_.end());
  damage_.clear();
  return taken;
}

void TCanvas::TakeDamage(std::vector<TRect>& into) {
  into.clear();
  into.swap(damage_);
}

// Only called for pixels inside the surface, so every value fits 32 bits.
void TCanvas::Damaged(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) {
  if (!tracking_ || width <= 0 || height <= 0) return;  // a masked draw may change nothing
  damage_.push_back(Rect(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                         static_cast<std::int32_t>(left + width), static_cast<std::int32_t>(top + height)));
}

TRect UnionRect(const TRect& a, const TRect& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return Rect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
              std::max(a.Bottom, b.Bottom));
}

TRect IntersectRect(const TRect& a, const TRect& b) {
  const TRect r = Rect(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                       std::min(a.Bottom, b.Bottom));
  return IsEmpty(r) ? TRect{} : r;
}

TMaskedImage::TMaskedImage(const TBitmap& mask, const TBitmap& image)
    : width_(std::min(mask.Width(), image.Width())), height_(std::min(mask.Height(), image.Height())) {
  const PixelBuffer maskPixels = mask.Canvas().Surface();
  const PixelBuffer imagePixels = image.Canvas().Surface();
  constexpr TPixel kColourBits = 0x00FFFFFFu;
  // What the two passes do to a pixel: nothing (white mask, black picture),
  // copy the picture (black mask), or combine all three.
  enum class Kind { Keep, Copy, Combine };
  auto kindAt = [](TPixel m, TPixel i) {
    if ((m & kColourBits) == kColourBits && i == 0) return Kind::Keep;
    return m == 0 ? Kind::Copy : Kind::Combine;
  };
  rowStart_.reserve(static_cast<std::size_t>(height_) + 1);
  for (std::int32_t y = 0; y < height_; ++y) {
    rowStart_.push_back(static_cast<std::uint32_t>(runs_.size()));
    const TPixel* m = maskPixels.Bits + static_cast<std::ptrdiff_t>(y) * maskPixels.Stride;
    const TPixel* i = imagePixels.Bits + static_cast<std::ptrdiff_t>(y) * imagePixels.Stride;
    for (std::int32_t x = 0; x < width_;) {
      const Kind kind = kindAt(m[x], i[x]);
      if (kind == Kind::Keep) {
        ++x;
        continue;
      }
      Run run{x, x, static_cast<std::uint32_t>(pixels_.size()),
              kind == Kind::Copy ? kNoMask : static_cast<std::uint32_t>(masks_.size())};
      for (; x < width_ && kindAt(m[x], i[x]) == kind; ++x) {
        pixels_.push_back(i[x]);
        if (kind == Kind::Combine) masks_.push_back(m[x]);
      }
      run.Right = x;
      bounds_ = UnionRect(bounds_, Rect(run.Left, y, run.Right, y + 1));
      runs_.push_back(run);
    }
  }
  rowStart_.push_back(static_cast<std::uint32_t>(runs_.size()));
}

TBitmap::TBitmap(std::int32_t width, std::int32_t height) { SetSize(width, height); }

void TBitmap::ShareWith(TCanvas& window) {
  canvas_.Follow(&window);
  width_ = canvas_.Width();
  height_ = canvas_.Height();
  TPixels().swap(pixels_);
}

void TBitmap::SetSize(std::int32_t width, std::int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const platform::PixelBuffer old = canvas_.Surface();
  if (width == old.Width && height == old.Height) return;
  TPixels pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  const auto keptWidth = static_cast<std::size_t>(std::min(width, old.Width));
  const std::int32_t keptHeight = keptWidth == 0 || old.Bits == nullptr ? 0 : std::min(height, old.Height);
  for (std::int32_t y = 0; y < keptHeight; ++y) {
    std::memcpy(pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                old.Bits + static_cast<std::ptrdiff_t>(y) * old.Stride, keptWidth * sizeof(TPixel));
  }
  canvas_.Follow(nullptr);
  pixels_.swap(pixels);
  width_ = width;
  height_ = height;
  canvas_.Attach(platform::PixelBuffer{pixels_.empty() ? nullptr : pixels_.data(), width_, height_, width_});
}

void EnlargeBitmap(const TBitmap& source, std::int32_t factor, TBitmap& dest) {
  factor = std::max(factor, 1);
  const PixelBuffer from = source.Canvas().Surface();
  dest.SetSize(static_cast<std::int32_t>(std::int64_t{from.Width} * factor),
               static_cast<std::int32_t>(std::int64_t{from.Height} * factor));
  const PixelBuffer to = dest.Pixels();
  if (from.Bits == nullptr || to.Bits == nullptr) return;
  for (std::int32_t y = 0; y < from.Height; ++y) {
    const TPixel* sourceRow = from.Bits + static_cast<std::ptrdiff_t>(y) * from.Stride;
    TPixel* first = to.Bits + static_cast<std::ptrdiff_t>(y) * factor * to.Stride;
    for (std::int32_t x = 0; x < from.Width; ++x) std::fill_n(first + static_cast<std::ptrdiff_t>(x) * factor, factor, sourceRow[x]);
    for (std::int32_t repeat = 1; repeat < factor; ++repeat) {
      std::memcpy(first + static_cast<std::ptrdiff_t>(repeat) * to.Stride, first, static_cast<std::size_t>(to.Width) * sizeof(TPixel));
    }
  }
}

// --- BMP reading ---------------------------------------------------------

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

// Little-endian reads that refuse to leave the buffer.
class ByteReader {
 public:
  explicit ByteReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  void Need(std::uint64_t offset, std::uint64_t count, const char* what) const {
    if (offset > bytes_.size() || count > bytes_.size() - offset) {
      throw EInvalidGraphic(std::string("Bitmap image is not valid: ") + what + " is truncated");
    }
  }
  std::uint16_t U16(std::size_t offset) const {
    Need(offset, 2, "header");
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
  }
  std::uint32_t U32(std::size_t offset) const {
    Need(offset, 4, "header");
    return static_cast<std::uint32_t>(bytes_[offset]) | (static_cast<std::uint32_t>(bytes_[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes_[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes_[offset + 3]) << 24);
  }
  std::int32_t I32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
  const std::uint8_t* At(std::size_t offset) const { return bytes_.data() + offset; }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

[[noreturn]] void Invalid(const std::string& why) {
  throw EInvalidGraphic("Bitmap image is not valid: " + why);
}

// What the two headers say about the pixels.
struct BmpHeader {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  bool TopDown = false;
  std::uint16_t BitCount = 0;
  std::uint32_t ColorsUsed = 0;
  std::uint32_t PixelOffset = 0;
  std::uint64_t End = 0;  // the first byte after the headers and colour masks
};

BmpHeader ReadBmpHeader(const ByteReader& in, const std::vector<std::uint8_t>& bytes) {
  BmpHeader header;
  in.Need(0, kFileHeaderSize, "file header");
  if (bytes[0] != 'B' || bytes[1] != 'M') Invalid("no BM signature");
  header.PixelOffset = in.U32(10);

  const std::uint32_t infoSize = in.U32(kFileHeaderSize);
  // BITMAPINFOHEADER and its later extensions (V2, V3, V4, V5).
  if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124) {
    Invalid("unsupported info header size " + std::to_string(infoSize));
  }
  in.Need(kFileHeaderSize, infoSize, "info header");
  header.Width = in.I32(18);
  const std::int32_t rawHeight = in.I32(22);
  const std::uint16_t planes = in.U16(26);
  header.BitCount = in.U16(28);
  const std::uint32_t compression = in.U32(30);
  header.ColorsUsed = in.U32(46);

  if (planes != 1) Invalid("plane count is not 1");
  if (header.Width <= 0) Invalid("width is not positive");
  if (rawHeight == 0 || rawHeight == std::numeric_limits<std::int32_t>::min()) Invalid("bad height");
  header.TopDown = rawHeight < 0;
  header.Height = header.TopDown ? -rawHeight : rawHeight;
  if (header.BitCount != 8 && header.BitCount != 24 && header.BitCount != 32) {
    Invalid("unsupported depth of " + std::to_string(header.BitCount) + " bits");
  }

  header.End = kFileHeaderSize + std::uint64_t{infoSize};
  if (compression == kBiBitfields) {
    if (header.BitCount != 32) Invalid("bit fields outside 32 bits per pixel");
    // The masks follow a 40-byte header and are part of the larger ones.
    const std::size_t masksAt = kFileHeaderSize + 40;
    if (infoSize == 40) {
      in.Need(masksAt, 12, "colour masks");
      header.End += 12;
    }
    if (in.U32(masksAt) != 0x00FF0000u || in.U32(masksAt + 4) != 0x0000FF00u ||
        in.U32(masksAt + 8) != 0x000000FFu) {
      Invalid("colour masks other than 8-8-8");
    }
  } else if (compression != kBiRgb) {
    Invalid("compressed image");
  }
  return header;
}

// The palette of an 8-bit image: RGBQUAD entries after the headers. Moves
// header.End past it.
std::vector<TPixel> ReadPalette(const ByteReader& in, BmpHeader& header) {
  std::vector<TPixel> palette;
  if (header.BitCount != 8) return palette;
  const std::uint32_t entries = header.ColorsUsed == 0 ? 256 : header.ColorsUsed;
  if (entries > 256) Invalid("palette larger than 256 entries");
  in.Need(header.End, std::uint64_t{entries} * 4, "palette");
  palette.resize(entries);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint8_t* quad = in.At(static_cast<std::size_t>(header.End) + i * 4);
    palette[i] = (TPixel{quad[2]} << 16) | (TPixel{quad[1]} << 8) | quad[0];
  }
  header.End += std::uint64_t{entries} * 4;
  return palette;
}

// Decodes every row into a top-down buffer of Width x Height pixels.
TPixels DecodeRows(const ByteReader& in, std::size_t byteCount, const BmpHeader& header,
                   const std::vector<TPixel>& palette) {
  const std::int32_t height = header.Height;
  if (header.PixelOffset < header.End) Invalid("pixel data overlaps the headers");
  const std::uint64_t rowBytes =
      (std::uint64_t{static_cast<std::uint32_t>(header.Width)} * header.BitCount + 31) / 32 * 4;
  // Checked as a quotient first: the product of two header fields may not fit.
  if (static_cast<std::uint64_t>(height) > byteCount / rowBytes) Invalid("pixel data is truncated");
  in.Need(header.PixelOffset, rowBytes * static_cast<std::uint64_t>(height), "pixel data");

  const auto rowWidth = static_cast<std::size_t>(header.Width);
  TPixels pixels(rowWidth * static_cast<std::size_t>(height));
  for (std::int32_t fileRow = 0; fileRow < height; ++fileRow) {
    const std::uint8_t* source = in.At(header.PixelOffset + static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(fileRow));
    const std::int32_t y = header.TopDown ? fileRow : height - 1 - fileRow;
    TPixel* dest = pixels.data() + static_cast<std::size_t>(y) * rowWidth;
    switch (header.BitCount) {
      case 8:
        for (std::size_t x = 0; x < rowWidth; ++x) {
          if (source[x] >= palette.size()) Invalid("pixel index outside the palette");
          dest[x] = palette[source[x]];
        }
        break;
      case 24:
        for (std::size_t x = 0; x < rowWidth; ++x, source += 3) {
          dest[x] = (TPixel{source[2]} << 16) | (TPixel{source[1]} << 8) | source[0];
        }
        break;
      default:  // 32: blue, green, red, unused
        for (std::size_t x = 0; x < rowWidth; ++x, source += 4) {
          dest[x] = (TPixel{source[2]} << 16) | (TPixel{source[1]} << 8) | source[0];
        }
        break;
    }
  }
  return pixels;
}

}  // namespace

void TBitmap::LoadFromBmp(const std::vector<std::uint8_t>& bytes) {
  const ByteReader in(bytes);
  BmpHeader header = ReadBmpHeader(in, bytes);
  const std::vector<TPixel> palette = ReadPalette(in, header);
  // Decoded into a fresh buffer so that a failure leaves this bitmap as it was.
  TPixels pixels = DecodeRows(in, bytes.size(), header, palette);

  canvas_.Follow(nullptr);
  pixels_.swap(pixels);
  width_ = header.Width;
  height_ = header.Height;
  canvas_.Attach(platform::PixelBuffer{pixels_.data(), width_, height_, width_});
}

}  // namespace rupomo
