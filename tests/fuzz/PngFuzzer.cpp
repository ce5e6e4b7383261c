// The renderer's PNG desktop loader. Input: the file's bytes. The loader
// either throws FileError or gives a picture within the desktop limits, the
// same one libpng reads from memory, which writes and reads back unchanged.
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Options.h"
#include "OutputFiles.h"
#include "PngFiles.h"

namespace {

using rupomo::render::FileError;
using rupomo::render::Image;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// The loader reads a path: the input goes into a file in memory, reached
// through /proc, so that no disk is touched per run.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)) {
    if (fd_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
  }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  void Fill(const std::uint8_t* data, std::size_t size) {
    Require(ftruncate(fd_, 0) == 0, "the memory file empties");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t wrote = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      Require(wrote > 0, "the memory file takes the input");
      done += static_cast<std::size_t>(wrote);
    }
  }

 private:
  int fd_;
};

// What libpng itself reads from the same bytes in memory.
bool ReadFromMemory(const std::uint8_t* data, std::size_t size, std::vector<png_byte>& rgb) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) return false;
  png.format = PNG_FORMAT_RGB;
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  rgb.assign(PNG_IMAGE_SIZE(png), 0);
  const png_color black = {0, 0, 0};
  const bool read = png_image_finish_read(&png, &black, rgb.data(), 0, nullptr) != 0;
  png_image_free(&png);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile input("fuzz-png-input");
  input.Fill(data, size);
  Image image;
  try {
    image = rupomo::render::ReadPng(input.Path());
  } catch (const FileError&) {
    return 0;
  }

  Require(image.Width >= 1 && image.Height >= 1 && image.Width <= rupomo::render::kMaxSide &&
              image.Height <= rupomo::render::kMaxSide &&
              std::int64_t{image.Width} * image.Height <= rupomo::render::kMaxPixels,
          "the picture is within the desktop limits");
  Require(image.Pixels.size() == static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height),
          "one pixel per place");
  for (std::uint32_t pixel : image.Pixels) Require((pixel & 0xFF000000u) == 0, "pixels are 0x00RRGGBB");

  // Large pictures are only checked for the above: the rest costs a second
  // decode and an encode per run.
  if (image.Pixels.size() > (1u << 16)) return 0;
  std::vector<png_byte> rgb;
  Require(ReadFromMemory(data, size, rgb), "libpng reads from memory what the loader read");
  for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
    Require(image.Pixels[i] == rupomo::render::Rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]),
            "the loader gives the pixels libpng gives");
  }

  static MemoryFile output("fuzz-png-output");
  output.Fill(nullptr, 0);
  std::FILE* file = std::fopen(output.Path().c_str(), "wb");
  Require(file != nullptr, "the output opens");
  rupomo::render::WritePng(file, image);
  Require(std::fclose(file) == 0, "the output closes");
  const Image again = rupomo::render::ReadPng(output.Path());
  Require(again.Width == image.Width && again.Height == image.Height && again.Pixels == image.Pixels,
          "a written picture reads back the same");
  return 0;
}
