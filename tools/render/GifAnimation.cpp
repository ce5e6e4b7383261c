/*
 * Turns a sequence of equally sized pictures into a GIF stream. The first AddFrame builds the
 * palette, writes the header and stores a full picture; later calls compare with the previous
 * frame and store just the rectangle that differs. Two records carry over between frames: the true
 * colours as given, used to find changes, and the palette indices on screen, used to decide which
 * pixels must be written. Finish ends the stream and has to come after the last frame.
 */
#include "GifAnimation.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "OutputFiles.h"

namespace rupomo::render {
namespace {

// Median cut over a list of pixels into at most `size` colours, each set to
// the mean of the pixels it stands for (giflib's own entries keep only five
// bits per channel).
std::vector<std::uint32_t> Quantize(const std::vector<std::uint32_t>& pixels, int size) {
  if (pixels.empty() || size <= 0) return {};
  std::vector<GifByteType> red(pixels.size()), green(pixels.size()), blue(pixels.size()), indices(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    red[i] = static_cast<GifByteType>(RedOf(pixels[i]));
    green[i] = static_cast<GifByteType>(GreenOf(pixels[i]));
    blue[i] = static_cast<GifByteType>(BlueOf(pixels[i]));
  }
  std::array<GifColorType, 256> map{};
  // In and out: giflib reads the wanted number of colours and stores the number it made.
  int count = size;
  if (GifQuantizeBuffer(static_cast<unsigned>(pixels.size()), 1, &count, red.data(), green.data(), blue.data(),
                        indices.data(), map.data()) != GIF_OK) {
    return {};
  }
  // Per entry: the red, green and blue totals, then the number of pixels.
  std::vector<std::array<std::uint64_t, 4>> sums(static_cast<std::size_t>(std::max(count, 0)));
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (indices[i] >= sums.size()) continue;
    auto& sum = sums[indices[i]];
    sum[0] += red[i];
    sum[1] += green[i];
    sum[2] += blue[i];
    sum[3] += 1;
  }
  std::vector<std::uint32_t> colours;
  for (const auto& sum : sums) {
    // An entry without pixels has no mean; leaving it out also avoids a division by zero.
    if (sum[3] == 0) continue;
    // Adding half the count rounds to nearest: values 10 and 11 give (21 + 1) / 2 = 11, where
    // plain division would give 10.
    auto mean = [&](int channel) { return static_cast<std::uint32_t>((sum[channel] + sum[3] / 2) / sum[3]); };
    colours.push_back(Rgb(mean(0), mean(1), mean(2)));
  }
  return colours;
}

}  // namespace

std::uint32_t ColourDistance(std::uint32_t a, std::uint32_t b) {
  auto difference = [](std::uint32_t x, std::uint32_t y) {
    // Signed, because the channels are unsigned and the difference may be negative. The weighted
    // sum is at most 9 * 255 * 255 = 585225, far inside 32 bits.
    std::int32_t d = static_cast<std::int32_t>(x) - static_cast<std::int32_t>(y);
    return static_cast<std::uint32_t>(d * d);
  };
  return 2 * difference(RedOf(a), RedOf(b)) + 4 * difference(GreenOf(a), GreenOf(b)) +
         3 * difference(BlueOf(a), BlueOf(b));
}

std::vector<std::uint32_t> BuildPalette(const Image& picture, const std::vector<std::uint32_t>& spriteColours) {
  // The set drops duplicates, and the mask keeps pixels that differ only in the top byte from
  // counting as two colours.
  std::set<std::uint32_t> distinct;
  for (std::uint32_t colour : spriteColours) distinct.insert(colour & 0xFFFFFFu);
  std::vector<std::uint32_t> palette(distinct.begin(), distinct.end());
  if (palette.size() > static_cast<std::size_t>(kMaxSpriteColours)) {
    // Works on the full list, not the distinct one, so a colour that occurs often weighs more in
    // the cut and in the means.
    palette = Quantize(spriteColours, kMaxSpriteColours);
  }
  // 40 sprite colours leave 255 - 40 = 215 for the picture; the full 96 leave 159. The total thus
  // stays at 255 or below and index 255 stays free for transparency.
  int room = kTransparentIndex - static_cast<int>(palette.size());
  std::vector<std::uint32_t> pictureColours = Quantize(picture.Pixels, room);
  for (std::uint32_t colour : pictureColours) {
    if (std::find(palette.begin(), palette.end(), colour) == palette.end()) palette.push_back(colour);
  }
  // Start reads palette[0], so the palette must never be empty.
  if (palette.empty()) palette.push_back(0);
  return palette;
}

// The 65536 cache slots match the 16-bit slot number computed in Map; change both together.
PaletteMapper::PaletteMapper(std::vector<std::uint32_t> palette) : palette_(std::move(palette)), cache_(1u << 16) {}

std::uint8_t PaletteMapper::Map(std::uint32_t colour) {
  colour &= 0xFFFFFFu;
  // Bit 31 tells a filled slot from an empty one: black gets the key 0x80000000, which cannot
  // match the initial 0.
  const std::uint32_t key = colour | 0x80000000u;
  // The product wraps at 32 bits and its top 16 bits choose the slot. Colours that share a slot
  // replace each other, which costs a new search but gives no wrong index, because the key holds
  // the whole colour.
  CacheEntry& entry = cache_[(colour * 2654435761u) >> 16];
  if (entry.Key == key) return entry.Index;
  std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
  std::size_t bestIndex = 0;
  for (std::size_t i = 0; i < palette_.size(); ++i) {
    std::uint32_t distance = ColourDistance(colour, palette_[i]);
    // Strictly less, so the lowest index wins a tie.
    if (distance < best) {
      best = distance;
      bestIndex = i;
      if (distance == 0) break;
    }
  }
  entry.Key = key;
  entry.Index = static_cast<std::uint8_t>(bestIndex);
  return entry.Index;
}

namespace {

// Output callback for giflib. It returns the number of bytes written, so that giflib sees a short
// write as an error.
int WriteToFile(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* file = static_cast<std::FILE*>(gif->UserData);
  return static_cast<int>(std::fwrite(bytes, 1, static_cast<std::size_t>(length), file));
}

}  // namespace

GifAnimation::GifAnimation(std::FILE* file, std::int32_t width, std::int32_t height,
                           std::vector<std::uint32_t> spriteColours, int delayCentiseconds)
    : width_(width), height_(height), spriteColours_(std::move(spriteColours)), delay_(delayCentiseconds) {
  int error = 0;
  gif_ = EGifOpen(file, WriteToFile, &error);
  if (!gif_) throw FileError(std::string("cannot write GIF: ") + GifErrorString(error));
}

// Closes a stream that Finish did not, for instance after an exception; the error is dropped
// because a destructor must not throw.
GifAnimation::~GifAnimation() {
  if (gif_) {
    int ignored = 0;
    EGifCloseFile(gif_, &ignored);
  }
}

void GifAnimation::Check(int result) {
  if (result == GIF_OK) return;
  const char* reason = GifErrorString(gif_->Error);
  throw FileError(std::string("cannot write GIF: ") + (reason ? reason : "unknown error"));
}

// Runs once, on the first frame. Filling mapper_ is also what tells AddFrame that the header has
// been dealt with.
void GifAnimation::Start(const Image& first) {
  mapper_.emplace(BuildPalette(first, spriteColours_));
  // Unused entries repeat the first colour, so that no reader can take a
  // stray black for a colour of the picture.
  std::array<GifColorType, 256> colours{};
  const auto& palette = mapper_->Palette();
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::uint32_t colour = i < palette.size() ? palette[i] : palette[0];
    colours[i] = {static_cast<GifByteType>(RedOf(colour)), static_cast<GifByteType>(GreenOf(colour)),
                  static_cast<GifByteType>(BlueOf(colour))};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  if (!map) throw FileError("cannot write GIF: out of memory");
  // Must precede the screen descriptor, which writes the version into the file header.
  EGifSetGifVersion(gif_, true);
  // The result is kept and checked after the map is freed, since Check may throw and would leak
  // it.
  int result = EGifPutScreenDesc(gif_, width_, height_, 8, 0, map);
  GifFreeMapObject(map);
  Check(result);

  // Loop for ever.
  static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoopForever[] = {1, 0, 0};
  Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
  Check(EGifPutExtensionBlock(gif_, sizeof kNetscape, kNetscape));
  Check(EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever));
  Check(EGifPutExtensionTrailer(gif_));
}

// Writes one picture with its delay; indices holds width * height entries, row by row. The control
// extension has to come right before the image it applies to.
void GifAnimation::PutFrame(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                            const std::vector<std::uint8_t>& indices, bool transparent) {
  GraphicsControlBlock control{};
  // Leaves the picture on screen, which is what lets transparent pixels in the next frame show the
  // old content.
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = delay_;
  control.TransparentColor = transparent ? kTransparentIndex : NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension));
  // No local colour map, so the indices refer to the global one written by Start.
  Check(EGifPutImageDesc(gif_, left, top, width, height, false, nullptr));
  // giflib takes rows as non-const but does not change them.
  std::vector<GifPixelType> row(static_cast<std::size_t>(width));
  for (std::int32_t y = 0; y < height; ++y) {
    std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(y) * width, width, row.begin());
    Check(EGifPutLine(gif_, row.data(), width));
  }
}

void GifAnimation::AddFrame(const Image& frame, const std::vector<ImageArea>* changed) {
  if (frame.Width != width_ || frame.Height != height_) throw FileError("cannot write GIF: frame size changed");
  if (!mapper_) {
    Start(frame);
    shown_.resize(frame.Pixels.size());
    for (std::size_t i = 0; i < frame.Pixels.size(); ++i) shown_[i] = mapper_->Map(frame.Pixels[i]);
    PutFrame(0, 0, width_, height_, shown_, false);
    previous_ = frame;
    ++frames_;
    return;
  }

  // Where differences can be: everywhere, or around the changed areas.
  ImageArea search{0, 0, width_, height_};
  if (changed) {
    // Starts inside out, so the first area sets all four sides. With an empty list, Right - Left
    // stays negative, searchWidth becomes 0 and no row is compared.
    search = ImageArea{width_, height_, 0, 0};
    for (const ImageArea& area : *changed) {
      // Areas may reach past the picture; clamping keeps the row pointers below in range.
      search.Left = std::min(search.Left, std::max(area.Left, 0));
      search.Top = std::min(search.Top, std::max(area.Top, 0));
      search.Right = std::max(search.Right, std::min(area.Right, width_));
      search.Bottom = std::max(search.Bottom, std::min(area.Bottom, height_));
    }
  }
  // The rectangle around every pixel that differs from the last frame.
  std::int32_t left = width_, right = -1, top = height_, bottom = -1;
  const auto searchWidth = static_cast<std::size_t>(std::max(search.Right - search.Left, 0));
  for (std::int32_t y = search.Top; y < search.Bottom && searchWidth > 0; ++y) {
    const std::uint32_t* now = &frame.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_)];
    const std::uint32_t* before = &previous_.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_)];
    // Equal rows are skipped here, so the two scans below are sure to meet a differing pixel and
    // need no bounds test.
    if (std::memcmp(now + search.Left, before + search.Left, searchWidth * sizeof *now) == 0) continue;
    std::int32_t first = search.Left;
    while (now[first] == before[first]) ++first;
    std::int32_t last = search.Right - 1;
    while (now[last] == before[last]) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    // Rows are visited downwards, so the latest differing row is the lowest.
    bottom = y;
  }
  if (right < 0) {
    // Nothing moved: one transparent pixel carries the frame's delay.
    PutFrame(0, 0, 1, 1, {static_cast<std::uint8_t>(kTransparentIndex)}, true);
    ++frames_;
    return;
  }

  // All four sides are inclusive here, unlike ImageArea: left 10 and right 12 make a width of 3.
  const std::int32_t width = right - left + 1;
  const std::int32_t height = bottom - top + 1;
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      std::size_t at = static_cast<std::size_t>(top + y) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(left + x);
      std::uint8_t& out = indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x)];
      out = static_cast<std::uint8_t>(kTransparentIndex);
      // An unchanged colour has its entry on screen already.
      if (frame.Pixels[at] == previous_.Pixels[at]) continue;
      const std::uint8_t index = mapper_->Map(frame.Pixels[at]);
      // A changed colour may still map to the entry already on screen; it then stays transparent.
      // Otherwise shown_ is updated together with the output, so that it keeps matching what a
      // viewer displays.
      if (index != shown_[at]) out = shown_[at] = index;
    }
  }
  PutFrame(left, top, width, height, indices, true);
  // Copying the rectangle is enough, as everything outside it was found equal or is promised equal
  // by the caller's areas.
  for (std::int32_t y = top; y <= bottom; ++y) {
    const auto row = static_cast<std::ptrdiff_t>(y) * width_;
    std::copy(frame.Pixels.begin() + row + left, frame.Pixels.begin() + row + right + 1,
              previous_.Pixels.begin() + row + left);
  }
  ++frames_;
}

// Clears gif_ before reporting a failure, so the destructor cannot close the handle again; a
// second call does nothing. The error comes from the local variable because the handle is gone by
// then.
void GifAnimation::Finish() {
  if (!gif_) return;
  int error = 0;
  int result = EGifCloseFile(gif_, &error);
  gif_ = nullptr;
  if (result != GIF_OK) throw FileError(std::string("cannot write GIF: ") + GifErrorString(error));
}

}  // namespace rupomo::render
