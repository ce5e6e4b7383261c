/*
 * Converts between PNG files and the renderer's Image by way of a buffer of three bytes per pixel.
 * ReadPng checks the signature, reads the header, has CheckDesktopSize judge the size and then
 * decodes. WritePng goes the other way, into a stream that the caller owns and must still flush or
 * close. A RenderError from the size check is turned into a FileError, so callers have one kind of
 * failure to handle.
 */
#include "PngFiles.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "Options.h"

namespace rupomo::render {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Frees libpng's reader state on every way out.
struct ImageReader {
  png_image Png{};
  // libpng refuses a png_image whose version is not set.
  ImageReader() { Png.version = PNG_IMAGE_VERSION; }
  ~ImageReader() { png_image_free(&Png); }
};

}  // namespace

Image ReadPng(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw FileError(std::string("cannot open: ") + std::strerror(errno));
  png_byte signature[8] = {};
  std::size_t got = std::fread(signature, 1, sizeof signature, file.get());
  if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    // A short count is either a read error or a file of fewer than eight bytes, and ferror tells
    // them apart.
    if (std::ferror(file.get())) throw FileError(std::string("cannot read: ") + std::strerror(errno));
    throw FileError("not a PNG file");
  }
  // libpng checks the signature itself, so it has to start from the first byte again.
  std::rewind(file.get());

  ImageReader reader;
  if (!png_image_begin_read_from_stdio(&reader.Png, file.get())) {
    throw FileError(std::string("bad PNG file: ") + reader.Png.message);
  }
  try {
    CheckDesktopSize(reader.Png.width, reader.Png.height,
                     std::to_string(reader.Png.width) + "x" + std::to_string(reader.Png.height) + " picture");
  } catch (const RenderError& error) {
    throw FileError(error.what());
  }
  reader.Png.format = PNG_FORMAT_RGB;
  // 16-bit pictures without gamma information are read as the same sRGB
  // values as 8-bit ones, not as linear light.
  reader.Png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  // The size depends on the format set above: PNG_FORMAT_RGB takes 3 bytes a pixel, so a 1280 x
  // 720 picture needs 2764800.
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(reader.Png));
  const png_color black = {0, 0, 0};
  if (!png_image_finish_read(&reader.Png, &black, rgb.data(), 0, nullptr)) {
    throw FileError(std::string("bad PNG file: ") + reader.Png.message);
  }

  Image image(static_cast<std::int32_t>(reader.Png.width), static_cast<std::int32_t>(reader.Png.height));
  for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
    image.Pixels[i] = Rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  }
  return image;
}

void WritePng(std::FILE* file, const Image& image) {
  std::vector<png_byte> rgb(image.Pixels.size() * 3);
  for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
    rgb[3 * i] = static_cast<png_byte>(RedOf(image.Pixels[i]));
    rgb[3 * i + 1] = static_cast<png_byte>(GreenOf(image.Pixels[i]));
    rgb[3 * i + 2] = static_cast<png_byte>(BlueOf(image.Pixels[i]));
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.Width);
  png.height = static_cast<png_uint_32>(image.Height);
  png.format = PNG_FORMAT_RGB;
  png.flags = PNG_IMAGE_FLAG_FAST;
  // The data is 8-bit already, hence no conversion; a row stride of 0 means rows packed without
  // gaps.
  bool written = png_image_write_to_stdio(&png, file, 0, rgb.data(), 0, nullptr) != 0;
  std::string message = png.message;
  png_image_free(&png);
  if (!written) throw FileError("cannot write PNG: " + message);
}

}  // namespace rupomo::render
