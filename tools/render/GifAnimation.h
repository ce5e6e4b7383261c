// An animated GIF written frame by frame through giflib.
//
// One global palette serves the whole animation: the first frame quantized
// by median cut, plus the colours of the sprite sheets, so that everything
// that later moves over the desktop finds its own colours. Frames are
// mapped to it by nearest colour. Every frame after the first is stored as
// the rectangle that changed, with the pixels that kept their colour made
// transparent, so that a still desktop costs next to nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "Image.h"

struct GifFileType;

namespace rupomo::render {

// The palette's entry for "unchanged"; real colours use the entries below.
constexpr int kTransparentIndex = 255;
constexpr int kMaxSpriteColours = 96;

// Squared distance weighted 2:4:3 for red, green and blue, which follows
// the eye better than plain RGB distance.
std::uint32_t ColourDistance(std::uint32_t a, std::uint32_t b);

// Up to 255 colours: the sprite colours exactly when there are at most
// kMaxSpriteColours of them (otherwise quantized down to that many), the
// rest of the room for the picture, quantized by median cut and then set to
// the mean of the pixels each entry stands for.
std::vector<std::uint32_t> BuildPalette(const Image& picture, const std::vector<std::uint32_t>& spriteColours);

// Nearest palette entry for a colour, remembered in a small direct-mapped
// cache: a frame has few colours, and most of them were in the last one.
class PaletteMapper {
 public:
  explicit PaletteMapper(std::vector<std::uint32_t> palette);
  std::uint8_t Map(std::uint32_t colour);
  const std::vector<std::uint32_t>& Palette() const { return palette_; }

 private:
  struct CacheEntry {
    std::uint32_t Key = 0;  // colour with bit 31 set once filled
    std::uint8_t Index = 0;
  };
  std::vector<std::uint32_t> palette_;
  std::vector<CacheEntry> cache_;
};

class GifAnimation {
 public:
  // Writes to an open file that the caller closes afterwards. Throws
  // FileError.
  GifAnimation(std::FILE* file, std::int32_t width, std::int32_t height, std::vector<std::uint32_t> spriteColours,
               int delayCentiseconds);
  ~GifAnimation();
  GifAnimation(const GifAnimation&) = delete;
  GifAnimation& operator=(const GifAnimation&) = delete;

  // Frames must have the animation's size. When `changed` is given, the
  // frame differs from the last one only inside those areas, and only they
  // are compared; the file is the same either way. Throws FileError.
  void AddFrame(const Image& frame, const std::vector<ImageArea>* changed = nullptr);
  // Writes the trailer. Throws FileError.
  void Finish();

  std::size_t FrameCount() const { return frames_; }

 private:
  void Start(const Image& first);
  void PutFrame(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                const std::vector<std::uint8_t>& indices, bool transparent);
  void Check(int result);

  GifFileType* gif_ = nullptr;
  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::uint32_t> spriteColours_;
  int delay_;
  std::optional<PaletteMapper> mapper_;  // from the first frame on
  Image previous_;                     // the last frame as given
  std::vector<std::uint8_t> shown_;    // palette indices on screen after the last frame
  std::size_t frames_ = 0;
};

}  // namespace rupomo::render
