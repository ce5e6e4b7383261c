// Helpers of the renderer's tests: PNG files of any colour type written with
// libpng itself, PNG and GIF files read back, and the tool run as a program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"

namespace rupomo::render::testing {

// Raw PNG rows as libpng takes them, for one colour type and depth.
struct RawPng {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  int ColorType = 0;
  int BitDepth = 8;
  bool Interlaced = false;
  std::vector<std::vector<std::uint8_t>> Rows;
  std::vector<std::uint32_t> Palette;      // 0x00RRGGBB, for palette images
  std::vector<std::uint8_t> PaletteAlpha;  // tRNS of a palette image
};
void WriteRawPng(const std::string& path, const RawPng& png);
void WriteRgbPng(const std::string& path, const Image& image);

// An animated GIF decoded with giflib: every frame composed onto the last,
// as a viewer shows it.
struct DecodedGif {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint32_t> Palette;
  bool LoopsForever = false;
  struct Frame {
    std::int32_t Left, Top, Width, Height;
    int Delay;  // centiseconds
    int Transparent;
    Image Shown;
  };
  std::vector<Frame> Frames;
};
DecodedGif ReadGif(const std::string& path);

struct ToolRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};
// Runs rupomosaver-render with `args`; its output streams are kept in
// `captureFolder`.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& captureFolder);

}  // namespace rupomo::render::testing
