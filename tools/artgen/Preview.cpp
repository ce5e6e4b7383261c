/*
 * Paints indexed pictures and small digits into an RGB image and writes results to disk, as a PNG
 * through libpng or a looping GIF through giflib. Drawing comes down to FillRect, which sets
 * single pixels. The PNG path flattens the RGB pixels, while the GIF path keeps palette indices
 * and stores the palette once for all frames. Failed writes surface as exceptions.
 */
#include "Preview.h"

#include <gif_lib.h>
#include <png.h>

#include <array>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace artgen {
namespace {

// 3 x 5 glyphs, one string of 15 cells per digit, rows top to bottom.
const std::array<const char*, 10> kDigits = {
    "###"
    "#.#"
    "#.#"
    "#.#"
    "###",
    ".#."
    "##."
    ".#."
    ".#."
    "###",
    "###"
    "..#"
    "###"
    "#.."
    "###",
    "###"
    "..#"
    ".##"
    "..#"
    "###",
    "#.#"
    "#.#"
    "###"
    "..#"
    "..#",
    "###"
    "#.."
    "###"
    "..#"
    "###",
    "###"
    "#.."
    "###"
    "#.#"
    "###",
    "###"
    "..#"
    ".#."
    ".#."
    ".#.",
    "###"
    "#.#"
    "###"
    "#.#"
    "###",
    "###"
    "#.#"
    "###"
    "..#"
    "###",
};

// Closes the file when an exception leaves WriteGif early. The close result is dropped here
// because a deleter has no way to report it.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};

struct MapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

void CheckGif(int result, const std::string& path) {
  if (result != GIF_OK) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// The key is compared as an int, so a value outside 0 to 255, such as -1, matches no pixel and
// draws the picture opaque.
void RgbImage::Draw(const IndexedImage& src, const Palette& palette, int x, int y, int scale, int transparent) {
  for (int sy = 0; sy < src.height; ++sy) {
    for (int sx = 0; sx < src.width; ++sx) {
      const std::uint8_t index = src.At(sx, sy);
      if (static_cast<int>(index) == transparent) continue;
      FillRect(x + sx * scale, y + sy * scale, scale, scale, palette[index]);
    }
  }
}

void RgbImage::FillRect(int x, int y, int w, int h, Rgb c) {
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) Set(xx, yy, c);
  }
}

void RgbImage::Text(const std::string& text, int x, int y, int scale, Rgb c) {
  for (const char ch : text) {
    if (ch >= '0' && ch <= '9') {
      const char* glyph = kDigits[static_cast<std::size_t>(ch - '0')];
      for (int gy = 0; gy < 5; ++gy) {
        for (int gx = 0; gx < 3; ++gx) {
          if (glyph[gy * 3 + gx] == '#') FillRect(x + gx * scale, y + gy * scale, scale, scale, c);
        }
      }
    }
    // Each character advances by three glyph columns and one gap, so at scale 2 the next digit
    // starts 8 pixels on. Characters that are not digits draw nothing but still take up this
    // space.
    x += 4 * scale;
  }
}

void WritePng(const std::string& path, const RgbImage& image) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(image.pixels.size() * 3);
  for (const Rgb& c : image.pixels) {
    bytes.push_back(c.r);
    bytes.push_back(c.g);
    bytes.push_back(c.b);
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  // The stride of 0 tells libpng that the rows are tightly packed, which is how the loop above
  // laid them out.
  if (png_image_write_to_file(&png, path.c_str(), 0, bytes.data(), 0, nullptr) == 0) {
    throw std::runtime_error("cannot write " + path + ": " + png.message);
  }
}

void WriteGif(const std::string& path, const Palette& palette, const std::vector<GifFrame>& frames) {
  if (frames.empty()) throw std::invalid_argument("an animation needs frames");
  std::array<GifColorType, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  const std::unique_ptr<ColorMapObject, MapFreer> map(GifMakeMapObject(256, colours.data()));
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(EGifOpenFileName(path.c_str(), false, &error));
  if (!gif || !map) throw std::runtime_error("cannot open " + path);
  // The first frame fixes the size for the whole animation. Later frames must be at least as
  // large, because the row loop reads w by h pixels from each.
  const int w = frames.front().image.width;
  const int h = frames.front().image.height;
  // The loop and delay blocks are GIF89a extensions, so the version is chosen before the screen
  // descriptor is written.
  EGifSetGifVersion(gif.get(), true);
  CheckGif(EGifPutScreenDesc(gif.get(), w, h, 8, 0, map.get()), path);

  // Loop for ever.
  static const char kLoopId[] = "NETSCAPE2.0";
  // Sub-block id 1, then a 16-bit repeat count with the low byte first; a count of 0 means
  // endless.
  std::array<GifByteType, 3> loop = {1, 0, 0};
  CheckGif(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE), path);
  CheckGif(EGifPutExtensionBlock(gif.get(), 11, kLoopId), path);
  CheckGif(EGifPutExtensionBlock(gif.get(), 3, loop.data()), path);
  CheckGif(EGifPutExtensionTrailer(gif.get()), path);

  for (const GifFrame& frame : frames) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = frame.centiseconds;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    std::array<GifByteType, 4> extension{};
    const std::size_t length = EGifGCBToExtension(&control, extension.data());
    // A graphics control block applies to the image that follows it, so it has to come before the
    // descriptor. A delay of 10 shows the frame for a tenth of a second.
    CheckGif(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension.data()), path);
    CheckGif(EGifPutImageDesc(gif.get(), 0, 0, w, h, false, nullptr), path);
    std::vector<GifPixelType> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
      // EGifPutLine takes a writable buffer, so each row is copied out of the const frame.
      for (int x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = frame.image.At(x, y);
      CheckGif(EGifPutLine(gif.get(), row.data(), w), path);
    }
  }
  // Ownership leaves the smart pointer so that the closing result can be checked and the deleter
  // does not close the file a second time.
  GifFileType* raw = gif.release();
  if (EGifCloseFile(raw, &error) != GIF_OK) throw std::runtime_error("cannot finish " + path);
  // giflib creates files readable by their owner only.
  namespace fs = std::filesystem;
  // Runs after the close and replaces the whole mode, giving 0644.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace artgen
