// The renderer's files: PNG pictures of every colour type in, PNG frames and
// the animated GIF out, and outputs that appear whole or not at all.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "GifAnimation.h"
#include "OutputFiles.h"
#include "PngFiles.h"
#include "TempDir.h"
#include "TestPictures.h"

namespace rupomo::render {
namespace {

using rupomo::testing::ReadBytes;
using rupomo::testing::TempDir;
using rupomo::testing::WriteBytes;
using testing::DecodedGif;
using testing::RawPng;
using testing::ReadGif;
using testing::WriteRawPng;
using testing::WriteRgbPng;

// Lists only the names directly inside the folder, not those in subfolders. The set makes
// comparisons independent of the order in which the directory is read.
std::set<std::string> Entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A picture with many colours and some structure.
Image Pattern(std::int32_t width, std::int32_t height, std::uint32_t seed) {
  Image image(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // A simple generator whose unsigned arithmetic wraps by definition, so the same seed gives
      // the same picture in each run.
      seed = seed * 1664525u + 1013904223u;
      // The first channel climbs from 0 at the left edge to 255 at the right, the second does so
      // from top to bottom. The divisor is kept at 1 or more so that a picture one pixel wide or
      // high does not divide by zero. The third channel takes the generator's top byte with its
      // low four bits cleared, so it has 16 levels and reaches at most 0xF0.
      image.At(x, y) = Rgb(static_cast<std::uint32_t>(x * 255 / std::max(1, width - 1)),
                           static_cast<std::uint32_t>(y * 255 / std::max(1, height - 1)), (seed >> 24) & 0xF0u);
    }
  }
  return image;
}

// Each case is written as raw PNG rows, read back through ReadPng and compared pixel by pixel as
// 0xRRGGBB. A fully transparent pixel must come out black whatever colour is stored under it.
TEST(PngFilesTest, EveryColourTypeReadsAsRgbWithTransparencyOverBlack) {
  struct Case {
    const char* name;
    RawPng png;
    // The expected pixels run row by row from the top left, also for the interlaced picture.
    std::vector<std::uint32_t> expected;
  };
  // PNG packs small samples from the high bits down. The 1-bit row 0x60 is 0110 in its first four
  // bits: black, white, white, black. The 2-bit row 00 01 10 01 picks palette entries 0, 1, 2 and
  // 1. A 16-bit sample such as 0x1234 ends up as 0x12.
  const std::vector<Case> cases = {
      {"gray 1-bit", {4, 1, PNG_COLOR_TYPE_GRAY, 1, false, {{0x60}}, {}, {}}, {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000}},
      {"gray 8-bit", {3, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{0x00, 0x7F, 0xFF}}, {}, {}},
       {0x000000, 0x7F7F7F, 0xFFFFFF}},
      // 16-bit values without gamma information are sRGB like 8-bit ones.
      {"gray 16-bit", {2, 1, PNG_COLOR_TYPE_GRAY, 16, false, {{0x80, 0x80, 0x12, 0x34}}, {}, {}},
       {0x808080, 0x121212}},
      {"gray and alpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{0x80, 0xFF, 0x80, 0x00}}, {}, {}},
       {0x808080, 0x000000}},
      {"palette 2-bit", {4, 1, PNG_COLOR_TYPE_PALETTE, 2, false, {{0b00011001}}, {0x123456, 0xABCDEF, 0x00FF00}, {}},
       {0x123456, 0xABCDEF, 0x00FF00, 0xABCDEF}},
      {"palette with transparency",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {{0, 1}}, {0x123456, 0xABCDEF}, {0xFF, 0x00}},
       {0x123456, 0x000000}},
      {"rgb 8-bit", {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {{1, 2, 3, 250, 251, 252}}, {}, {}}, {0x010203, 0xFAFBFC}},
      {"rgb 16-bit", {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}}, {}, {}},
       {0x113355}},
      {"rgba", {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {{9, 8, 7, 255, 9, 8, 7, 0}}, {}, {}},
       {0x090807, 0x000000}},
      {"interlaced", {2, 2, PNG_COLOR_TYPE_RGB, 8, true, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, {}, {}},
       {0x010203, 0x040506, 0x070809, 0x0A0B0C}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.File("picture.png");
    WriteRawPng(path, c.png);
    const Image image = ReadPng(path);
    EXPECT_EQ(image.Width, c.png.Width) << c.name;
    EXPECT_EQ(image.Height, c.png.Height) << c.name;
    EXPECT_EQ(image.Pixels, c.expected) << c.name;
  }
}

// The files fail at different stages: opening, the signature, the data after the signature, and
// the size limit.
TEST(PngFilesTest, UnreadablePicturesSayWhy) {
  TempDir dir;
  WriteBytes(dir.File("text.png"), "just some text, long enough to fill a signature");
  WriteBytes(dir.File("empty.png"), "");
  WriteRgbPng(dir.File("whole.png"), Pattern(40, 30, 1));
  // Sixty bytes keep the 8-byte signature and the 25-byte header chunk but break off in what
  // follows. The file is thus recognised as a PNG and has to fail later, while it is being read.
  WriteBytes(dir.File("cut.png"), ReadBytes(dir.File("whole.png")).substr(0, 60));
  // At one bit per pixel, 20000 pixels need 2500 bytes a row. The row is complete, so the width is
  // the only reason to refuse the picture.
  WriteRawPng(dir.File("wide.png"), {20000, 1, PNG_COLOR_TYPE_GRAY, 1, false, {std::vector<std::uint8_t>(2500)}, {}, {}});

  struct Case {
    std::string file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing.png", "cannot open: No such file or directory"},
      {"text.png", "not a PNG file"},
      {"empty.png", "not a PNG file"},
      {"cut.png", "bad PNG file: "},
      {"wide.png", "20000x1 picture: width and height must be 1 to 16384"},
  };
  for (const Case& c : cases) {
    try {
      ReadPng(dir.File(c.file));
      ADD_FAILURE() << c.file << " was read";
    } catch (const FileError& error) {
      // Only the start of the message is compared, because the text after "bad PNG file: " depends
      // on what went wrong in the data.
      EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message) << c.file;
    }
  }
}

// PNG is lossless, so the pixels must match exactly, not just closely.
TEST(PngFilesTest, WrittenFramesReadBackUnchanged) {
  TempDir dir;
  const Image image = Pattern(37, 23, 5);
  std::FILE* file = std::fopen(dir.File("frame.png").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  WritePng(file, image);
  // WritePng leaves the stream open. Closing it here flushes the last buffered bytes before the
  // file is read back.
  std::fclose(file);
  const Image back = ReadPng(dir.File("frame.png"));
  EXPECT_EQ(back.Width, 37);
  EXPECT_EQ(back.Height, 23);
  EXPECT_EQ(back.Pixels, image.Pixels);
}

TEST(GifPaletteTest, KeepsSpriteColoursAndFewPictureColoursExactly) {
  // 150 picture colours and 60 sprite colours, all apart at five bits per
  // channel, fit the 255 entries: none may be shifted.
  Image picture(150, 2);
  std::vector<std::uint32_t> sprites;
  for (std::uint32_t i = 0; i < 150; ++i) {
    // The three terms count through 6 x 5 x 5 = 150 different colours. For i = 149 they give 43,
    // 37 and 39. Steps of 8 change the upper five bits of a channel, while the offsets 3, 5 and 7
    // sit in the lower three, so a palette that rounded colours to five bits would fail the exact
    // comparison.
    const std::uint32_t colour = Rgb(8 * (i % 6) + 3, 8 * ((i / 6) % 5) + 5, 8 * (i / 30) + 7);
    // Both rows get the same colour, so the picture holds these 150 colours and no others.
    picture.At(static_cast<std::int32_t>(i), 0) = colour;
    picture.At(static_cast<std::int32_t>(i), 1) = colour;
  }
  // The first channel runs from 255 down to 196 here and stays at 43 or below in the picture, so
  // no sprite colour coincides with a picture colour.
  for (std::uint32_t i = 0; i < 60; ++i) sprites.push_back(Rgb(255 - i, 0x20 + 2 * i, 0x90));
  sprites.push_back(sprites.front());  // repeats count once
  const std::vector<std::uint32_t> palette = BuildPalette(picture, sprites);
  // A GIF colour table holds at most 256 entries, and one of them is kept for transparency.
  EXPECT_LE(palette.size(), 255u);
  const std::set<std::uint32_t> entries(palette.begin(), palette.end());
  for (std::uint32_t colour : sprites) EXPECT_EQ(entries.count(colour), 1u) << std::hex << colour;
  for (std::uint32_t colour : picture.Pixels) EXPECT_EQ(entries.count(colour), 1u) << std::hex << colour;
}

// Far more sprite colours than entries must neither overflow the palette nor shrink it: the size
// has to land between 201 and 255.
TEST(GifPaletteTest, ManySpriteColoursStillLeaveRoomForThePicture) {
  std::vector<std::uint32_t> sprites;
  for (std::uint32_t i = 0; i < 4000; ++i) sprites.push_back(Rgb(i * 7, i * 13, i * 29));
  const Image picture = Pattern(64, 64, 3);
  const std::vector<std::uint32_t> palette = BuildPalette(picture, sprites);
  EXPECT_LE(palette.size(), 255u);
  EXPECT_GT(palette.size(), 200u);
}

// Every pixel a viewer shows is a colour of the palette nearest to the
// pixel given.
void ExpectNearest(const Image& shown, const Image& given, const std::vector<std::uint32_t>& palette,
                   const std::string& what) {
  // This leaves only the helper, not the calling test, and it keeps the loop below from indexing
  // past the end of the shown picture.
  ASSERT_EQ(shown.Pixels.size(), given.Pixels.size());
  int wrong = 0;
  for (std::size_t i = 0; i < given.Pixels.size(); ++i) {
    std::uint32_t best = ColourDistance(given.Pixels[i], palette[0]);
    // The scan stops before the transparent entry, since that index shows no colour of its own and
    // must not count as a match.
    for (std::size_t k = 1; k < static_cast<std::size_t>(kTransparentIndex); ++k) {
      best = std::min(best, ColourDistance(given.Pixels[i], palette[k]));
    }
    // Distances are compared instead of colours, because two entries can be equally near and
    // either one is right. Each wrong pixel is counted, but only the first three are reported, so
    // a broken frame does not flood the log.
    if (ColourDistance(given.Pixels[i], shown.Pixels[i]) != best && ++wrong <= 3) {
      ADD_FAILURE() << what << ": pixel " << i << " shows " << std::hex << shown.Pixels[i] << " for "
                    << given.Pixels[i];
    }
  }
}

TEST(GifAnimationTest, StoresOnlyWhatChangedAndShowsEveryFrame) {
  TempDir dir;
  const Image first = Pattern(60, 40, 9);
  Image moved = first;
  for (std::int32_t y = 12; y < 20; ++y) {
    // Pattern's third channel stays at or below 0xF0, so this colour differs from each pixel it
    // replaces. The changed area is therefore exactly the full block, columns 30 to 40 and rows 12
    // to 19.
    for (std::int32_t x = 30; x < 41; ++x) moved.At(x, y) = 0xFF00FF;
  }
  const std::vector<Image> frames = {first, first, moved};

  std::FILE* file = std::fopen(dir.File("run.gif").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  {
    // The colour is handed over at the start although it first appears in the third frame. The
    // inner scope ends the animation's life before the stream it writes to is closed.
    GifAnimation gif(file, 60, 40, {0xFF00FF}, 3);
    for (const Image& frame : frames) gif.AddFrame(frame);
    gif.Finish();
  }
  std::fclose(file);

  const DecodedGif decoded = ReadGif(dir.File("run.gif"));
  ASSERT_EQ(decoded.Frames.size(), 3u);
  EXPECT_EQ(decoded.Width, 60);
  EXPECT_EQ(decoded.Height, 40);
  EXPECT_TRUE(decoded.LoopsForever);
  EXPECT_EQ(decoded.Palette.size(), 256u);
  for (const auto& frame : decoded.Frames) EXPECT_EQ(frame.Delay, 3);
  // The first frame whole; the still one a single transparent pixel; then
  // exactly the block that changed.
  EXPECT_EQ(decoded.Frames[0].Width * decoded.Frames[0].Height, 60 * 40);
  // An unchanged frame still has to take up its time in the animation, so it is stored as the
  // smallest possible picture and not dropped.
  EXPECT_EQ(decoded.Frames[1].Width * decoded.Frames[1].Height, 1);
  EXPECT_EQ(decoded.Frames[1].Transparent, kTransparentIndex);
  EXPECT_EQ((std::vector<int>{decoded.Frames[2].Left, decoded.Frames[2].Top, decoded.Frames[2].Width,
                              decoded.Frames[2].Height}),
            (std::vector<int>{30, 12, 11, 8}));
  // Shown is what a viewer has on screen after each frame, so this also checks that partial frames
  // are laid over the earlier ones correctly.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ExpectNearest(decoded.Frames[i].Shown, frames[i], decoded.Palette, "frame " + std::to_string(i));
  }
  EXPECT_EQ(decoded.Frames[2].Shown.At(35, 15), 0xFF00FFu);  // a sprite colour is kept exactly
}

// The first block destroys the outputs without a commit, the second commits them. Together they
// show that files appear under their final names, and a new folder stays, only after CommitAll.
TEST(StagedOutputsTest, NothingStaysBehindUnlessCommitted) {
  TempDir dir;
  WriteBytes(dir.File("old.txt"), "kept");
  {
    StagedOutputs outputs;
    std::fputs("half", outputs.Add(dir.File("trace.txt")).Stream());
    // The folder has to be prepared before a file inside it is added, because Add refuses a place
    // whose folder is missing.
    outputs.PrepareFolder(dir.File("frames"));
    std::fputs("x", outputs.Add(dir.File("frames/frame-000001.png")).Stream());
    outputs.PrepareFolder(dir.Path().string());  // exists already: kept
    // While the output is still being written, its final name must not be visible yet.
    EXPECT_EQ(Entries(dir.Path()).count("trace.txt"), 0u);
  }
  // The folder made for the frames is gone along with the unfinished files, while the folder that
  // existed before and its old file remain.
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"old.txt"}));

  {
    StagedOutputs outputs;
    std::fputs("whole", outputs.Add(dir.File("trace.txt")).Stream());
    outputs.PrepareFolder(dir.File("frames"));
    std::fputs("x", outputs.Add(dir.File("frames/frame-000001.png")).Stream());
    // A commit may replace an existing file; the old content gives way to the new.
    std::fputs("new", outputs.Add(dir.File("old.txt")).Stream());
    outputs.CommitAll();
  }
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"frames", "old.txt", "trace.txt"}));
  EXPECT_EQ(Entries(dir.Path() / "frames"), (std::set<std::string>{"frame-000001.png"}));
  // The test does not flush or close the stream itself, so the complete text here shows that the
  // commit has done so.
  EXPECT_EQ(ReadBytes(dir.File("trace.txt")), "whole");
  EXPECT_EQ(ReadBytes(dir.File("old.txt")), "new");
}

// The messages carry no path or option name. The command line adds those, as in "--png 'plain':
// not a folder".
TEST(StagedOutputsTest, PlacesThatCannotHoldAFileAreRefused) {
  TempDir dir;
  WriteBytes(dir.File("plain"), "");
  std::filesystem::create_directory(dir.File("folder"));
  struct Case {
    std::string what;
    std::function<void(StagedOutputs&)> action;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"file in a missing folder", [&](StagedOutputs& o) { o.Add(dir.File("missing/trace.txt")); },
       "cannot write: No such file or directory"},
      {"file over a folder", [&](StagedOutputs& o) { o.Add(dir.File("folder")); }, "is a folder"},
      {"folder over a file", [&](StagedOutputs& o) { o.PrepareFolder(dir.File("plain")); }, "not a folder"},
      {"folder in a missing folder", [&](StagedOutputs& o) { o.PrepareFolder(dir.File("missing/frames")); },
       "cannot make the folder: No such file or directory"},
  };
  for (const Case& c : cases) {
    // Each case starts with its own outputs, which are gone before the next one begins, so no
    // state passes from one refusal to another.
    StagedOutputs outputs;
    try {
      c.action(outputs);
      ADD_FAILURE() << c.what << " accepted";
    } catch (const FileError& error) {
      EXPECT_EQ(error.what(), c.message) << c.what;
    }
  }
  // Checked once after the whole loop: none of the refused attempts may leave a file or folder.
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"folder", "plain"}));
}

}  // namespace
}  // namespace rupomo::render
