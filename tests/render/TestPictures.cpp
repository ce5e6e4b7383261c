/*
 * Writes PNG files through libpng, decodes GIF files through giflib, and runs the render tool as a
 * child process. An RGB image is first turned into raw rows and then takes the same path as
 * hand-made rows. A GIF becomes a series of full pictures, each frame drawn over the ones before
 * it. The tool's two streams go to files, which are read back once the child has ended.
 */
#include "TestPictures.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>

extern char** environ;

namespace rupomo::render::testing {

// The caller supplies Height rows, each long enough for Width pixels at the given depth and colour
// type, because libpng reads through bare pointers. Ten 1-bit grey pixels, for example, need 2
// bytes.
void WriteRawPng(const std::string& path, const RawPng& raw) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // A failed ASSERT leaves only this function, so the calling test goes on with the failure
  // recorded.
  ASSERT_NE(file, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(raw.Width), static_cast<png_uint_32>(raw.Height), raw.BitDepth,
               raw.ColorType, raw.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (std::uint32_t c : raw.Palette) {
    palette.push_back({static_cast<png_byte>(RedOf(c)), static_cast<png_byte>(GreenOf(c)),
                       static_cast<png_byte>(BlueOf(c))});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  // Alpha entry i belongs to palette entry i; palette entries past the end of a shorter list are
  // opaque.
  if (!raw.PaletteAlpha.empty()) {
    png_set_tRNS(png, info, raw.PaletteAlpha.data(), static_cast<int>(raw.PaletteAlpha.size()), nullptr);
  }
  std::vector<png_bytep> rows;
  for (const auto& row : raw.Rows) rows.push_back(const_cast<png_bytep>(row.data()));
  // libpng keeps this pointer and does not copy the array, so `rows` and `raw` must live until the
  // picture is written.
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void WriteRgbPng(const std::string& path, const Image& image) {
  RawPng raw;
  raw.Width = image.Width;
  raw.Height = image.Height;
  raw.ColorType = PNG_COLOR_TYPE_RGB;
  for (std::int32_t y = 0; y < image.Height; ++y) {
    std::vector<std::uint8_t> row;
    for (std::int32_t x = 0; x < image.Width; ++x) {
      const std::uint32_t p = image.At(x, y);
      row.insert(row.end(), {static_cast<std::uint8_t>(RedOf(p)), static_cast<std::uint8_t>(GreenOf(p)),
                             static_cast<std::uint8_t>(BlueOf(p))});
    }
    raw.Rows.push_back(row);
  }
  WriteRawPng(path, raw);
}

// On failure the result is empty, with no frames, and the test is marked as failed but not
// stopped.
DecodedGif ReadGif(const std::string& path) {
  DecodedGif decoded;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) {
    ADD_FAILURE() << path << ": " << GifErrorString(error);
    return decoded;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << path << ": " << GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return decoded;
  }
  decoded.Width = gif->SWidth;
  decoded.Height = gif->SHeight;
  if (gif->SColorMap) {
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      decoded.Palette.push_back(Rgb(c.Red, c.Green, c.Blue));
    }
  }
  // giflib keeps an extension with the image that follows it.
  auto findLoop = [&decoded](int count, const ExtensionBlock* blocks) {
    // The loop count sits in the block after the application name, so the last block is never
    // tested as a name. Data bytes 1, 0, 0 mean a count of 0, which is forever; 1, 5, 0 would
    // leave LoopsForever false.
    for (int i = 0; i + 1 < count; ++i) {
      if (blocks[i].Function == APPLICATION_EXT_FUNC_CODE && blocks[i].ByteCount == 11 &&
          std::string(reinterpret_cast<const char*>(blocks[i].Bytes), 11) == "NETSCAPE2.0") {
        const ExtensionBlock& data = blocks[i + 1];
        decoded.LoopsForever = data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0;
      }
    }
  };
  findLoop(gif->ExtensionBlockCount, gif->ExtensionBlocks);
  if (gif->ImageCount > 0) findLoop(gif->SavedImages[0].ExtensionBlockCount, gif->SavedImages[0].ExtensionBlocks);
  Image screen(decoded.Width, decoded.Height);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control{};
    // Index 0 is a real colour, so a zeroed field would make it transparent.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &control);
    const GifImageDesc& desc = image.ImageDesc;
    for (int y = 0; y < desc.Height; ++y) {
      for (int x = 0; x < desc.Width; ++x) {
        const int index = image.RasterBits[y * desc.Width + x];
        // Skipping the pixel leaves what earlier frames drew there.
        if (index == control.TransparentColor) continue;
        screen.At(desc.Left + x, desc.Top + y) = decoded.Palette.at(static_cast<std::size_t>(index));
      }
    }
    decoded.Frames.push_back({desc.Left, desc.Top, desc.Width, desc.Height, control.DelayTime,
                              control.TransparentColor, screen});
  }
  DGifCloseFile(gif, &error);
  return decoded;
}

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& args, const std::string& captureFolder) {
  const std::string outPath = captureFolder + "/stdout";
  const std::string errPath = captureFolder + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {RENDER_TOOL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which must not grow from here on.
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ToolRun run;
  pid_t child = 0;
  if (posix_spawn(&child, RENDER_TOOL, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives 128 plus its number, so signal 11 gives 139. If the spawn
    // fails, Status stays -1.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.Out = ReadAll(outPath);
  run.Err = ReadAll(errPath);
  return run;
}

}  // namespace rupomo::render::testing
