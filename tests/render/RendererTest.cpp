// The renderer as a program: the trace it writes, the pictures it writes,
// and how it refuses bad options without leaving anything behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GifAnimation.h"
#include "Options.h"
#include "PngFiles.h"
#include "Render.h"
#include "TempDir.h"
#include "TestPictures.h"
#include "platform/headless/HeadlessPlatform.h"

namespace rupomo::render {
namespace {

using rupomo::testing::ReadBytes;
using rupomo::testing::TempDir;
using rupomo::testing::WriteBytes;
using testing::ReadGif;
using testing::RunTool;
using testing::ToolRun;
using testing::WriteRgbPng;

// A folder for the outputs and one for the tool's own streams, so that the
// first holds nothing but what the tool wrote.
class RendererTest : public ::testing::Test {
 protected:
  // dir_ is built before this body runs, so both folders are made inside an existing temporary
  // directory.
  RendererTest() {
    std::filesystem::create_directory(Out());
    std::filesystem::create_directory(Capture());
  }
  std::string Out() const { return dir_.File("out"); }
  std::string Out(const std::string& name) const { return dir_.File("out/" + name); }
  std::string Capture() const { return dir_.File("capture"); }
  // The tool's standard output and error are collected in the capture folder, which keeps them out
  // of what OutEntries lists.
  ToolRun Run(const std::vector<std::string>& args) { return RunTool(args, Capture()); }
  // For runs that must succeed: status 0 and nothing on standard error. The checks do not stop the
  // test, since a function that returns a value cannot use the ASSERT macros.
  ToolRun RunOk(const std::vector<std::string>& args) {
    ToolRun run = Run(args);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    return run;
  }
  // Lists the output folder with all its subfolders. Folders count as entries too, so a run with
  // frames gives "frames" as well as "frames/frame-000005.png".
  std::set<std::string> OutEntries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Out())) {
      names.insert(std::filesystem::relative(entry.path(), Out()).string());
    }
    return names;
  }

 private:
  TempDir dir_;
};

// A final newline does not produce an extra empty line, and a missing one goes unnoticed. Tests
// that care about the ending look at the raw text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A picture with many colours and no two neighbours alike.
Image Pattern(std::int32_t width, std::int32_t height) {
  Image image(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // For sides of up to 256 pixels the first two channels hold the column and row themselves,
      // so each pixel has a colour of its own and a shifted picture cannot pass for the right one.
      image.At(x, y) = Rgb(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), (x * 7 + y * 13) & 0xFF);
    }
  }
  return image;
}

TEST_F(RendererTest, TheFirstCharacterRunsInFromTheLeftEdge) {
  // The first spawn takes the generator's first two values: 0, then 25 of
  // Random(828) on a 768-high desktop, so Y = -5. Running (kind 3) moves it
  // 2 pixels a tick through frames 1 to 4, two ticks each, until its kind
  // changes after 11 ticks.
  RunOk({"--size", "1024x768", "--ticks", "11", "--trace", Out("trace.txt")});
  // The whole text is built and compared at once, so an extra character, a missing line or a wrong
  // line ending would show too.
  std::string expected;
  for (int tick = 1; tick <= 11; ++tick) {
    expected += "tick " + std::to_string(tick) + "\n";
    // The fields are X, Y, kind, a count of ticks since the last change of kind, and the frame. At
    // tick 1 the character has not moved yet. At tick 9 the line is "C -14 -5 3 8 1": eight steps
    // of 2 from -30, and 8 / 2 % 4 + 1 brings the four frames back to 1. Tick 11 gives X -10 and
    // frame 2.
    expected += "C " + std::to_string(-30 + 2 * (tick - 1)) + " -5 3 " + std::to_string(tick - 1) + " " +
                std::to_string((tick - 1) / 2 % 4 + 1) + "\n";
  }
  EXPECT_EQ(ReadBytes(Out("trace.txt")), expected);

  // Random(1140) gives 35 on a 1080-high desktop: Y = 5.
  const ToolRun tall = RunOk({"--size", "1920x1080", "--ticks", "1", "--trace", "-"});
  EXPECT_EQ(tall.Out, "tick 1\nC -30 5 3 0 1\n");
}

// With one new character a tick and none leaving within ten ticks, tick n must list n characters,
// the newest one last.
TEST_F(RendererTest, FrequencyOneBringsACharacterEveryTick) {
  const ToolRun run = RunOk({"--size", "640x480", "--frequency", "1", "--ticks", "10", "--trace", "-"});
  int tick = 0;
  int characters = 0;
  std::string last;
  // Checks the block of lines that has just ended. It runs when the next tick line appears, before
  // the counters are reset, and does nothing at the first tick line because no block precedes it.
  auto endTick = [&] {
    if (tick == 0) return;
    EXPECT_EQ(characters, tick);
    EXPECT_EQ(last.substr(0, 6), "C -30 ") << "tick " << tick;
    // The newest character has not moved or aged yet: kind 3, count 0, frame 1.
    EXPECT_EQ(last.substr(last.size() - 6), " 3 0 1") << "tick " << tick;
  };
  for (const std::string& line : Lines(run.Out)) {
    if (line.rfind("tick ", 0) == 0) {
      endTick();
      ++tick;
      characters = 0;
    } else if (line[0] == 'C') {
      ++characters;
      last = line;
    }
  }
  // No tick line follows the last block, so it needs its own call.
  endTick();
  EXPECT_EQ(tick, 10);
}

// Reads 400 ticks with a strict pattern for each kind of line, so a change in the format fails
// here even when the values are right.
TEST_F(RendererTest, ALongTraceKeepsItsFormatAndTheSaversBounds) {
  const std::int32_t width = 320, height = 200;
  RunOk({"--size", "320x200", "--frequency", "2", "--ticks", "400", "--trace", Out("trace.txt")});
  const std::string text = ReadBytes(Out("trace.txt"));
  // Must stop the test when the trace is empty, since back() needs at least one character.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);

  // The first digit may not be 0, so tick numbers are written without leading zeros.
  const std::regex tickLine("tick ([1-9][0-9]*)");
  const std::regex charLine("C (-?[0-9]+) (-?[0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)");
  const std::regex effectLine("E (-?[0-9]+) (-?[0-9]+) ([0-9]+)");
  int tick = 0;
  std::set<int> kinds;
  int effects = 0;
  for (const std::string& line : Lines(text)) {
    std::smatch m;
    if (std::regex_match(line, m, tickLine)) {
      // Counting up inside the comparison requires the numbers to run 1, 2, 3 and so on, without
      // gaps or repeats.
      EXPECT_EQ(std::stoi(m[1]), ++tick);
    } else if (std::regex_match(line, m, charLine)) {
      // A character line is valid only below a tick line, so none may come before the first.
      ASSERT_GT(tick, 0);
      const int x = std::stoi(m[1]), y = std::stoi(m[2]), kind = std::stoi(m[3]), frame = std::stoi(m[5]);
      // Survivors of the bounds test are at most 30 pixels outside; a change
      // to kind 2 may then lower one by 16.
      EXPECT_GE(x, -30) << line;
      EXPECT_LE(x, width + 30) << line;
      EXPECT_GE(y, -30) << line;
      // For this 200-pixel-high screen the lowest allowed Y is 200 + 30 + 16 = 246. The extra 16
      // applies downwards only; the other three sides keep 30.
      EXPECT_LE(y, height + 30 + 16) << line;
      EXPECT_GE(kind, 1) << line;
      EXPECT_LE(kind, 8) << line;
      EXPECT_GE(frame, 1) << line;
      EXPECT_LE(frame, 27) << line;
      kinds.insert(kind);
    } else if (std::regex_match(line, m, effectLine)) {
      ASSERT_GT(tick, 0);
      const int frame = std::stoi(m[3]);
      EXPECT_GE(frame, 1) << line;
      EXPECT_LE(frame, 9) << line;
      ++effects;
    } else {
      ADD_FAILURE() << "stray line: '" << line << "'";
    }
  }
  EXPECT_EQ(tick, 400);
  EXPECT_GT(effects, 0);
  EXPECT_GE(kinds.size(), 6u);  // the behaviour machine moves them through the kinds
}

// Runs with equal options must give identical bytes, whether the trace goes to a file or to
// standard output.
TEST_F(RendererTest, RunsRepeatExactly) {
  const std::vector<std::string> common = {"--size", "300x200", "--frequency", "3", "--ticks", "150"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = common;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  RunOk(with({"--trace", Out("first.txt")}));
  RunOk(with({"--trace", Out("second.txt")}));
  const ToolRun piped = RunOk(with({"--trace", "-"}));
  const std::string first = ReadBytes(Out("first.txt"));
  EXPECT_EQ(ReadBytes(Out("second.txt")), first);
  EXPECT_EQ(piped.Out, first);

  const ToolRun other = RunOk({"--size", "300x200", "--frequency", "4", "--ticks", "150", "--trace", "-"});
  // Guards the comparisons above against a trace that ignores its options: another frequency has
  // to change it.
  EXPECT_NE(other.Out, first);

  RunOk({"--ticks", "0", "--trace", Out("none.txt")});
  // With zero ticks the trace file is still created, just empty.
  EXPECT_TRUE(std::filesystem::exists(Out("none.txt")));
  EXPECT_EQ(ReadBytes(Out("none.txt")), "");
}

// Uses a given picture as the desktop, so that whatever the saver changes can be told apart from
// what it should leave alone.
TEST_F(RendererTest, AGivenDesktopIsWhatTheSaverShows) {
  const Image desktop = Pattern(200, 150);
  WriteRgbPng(Out("desktop.png"), desktop);
  RunOk({"--desktop", Out("desktop.png"), "--ticks", "2", "--png", Out("frames"), "--trace", Out("trace.txt")});

  // The first character appears after the first frame is drawn.
  EXPECT_EQ(ReadPng(Out("frames/frame-000001.png")).Pixels, desktop.Pixels);

  // In the second frame it covers part of its 48 x 48 box, and nothing else
  // has changed.
  const std::vector<std::string> lines = Lines(ReadBytes(Out("trace.txt")));
  // Two ticks with one character each make four lines. The count must hold before lines[3], the
  // character of tick 2, is used.
  ASSERT_EQ(lines.size(), 4u);
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(lines[3].c_str(), "C %d %d", &x, &y), 2) << lines[3];
  const Image second = ReadPng(Out("frames/frame-000002.png"));
  ASSERT_EQ(second.Width, 200);
  ASSERT_EQ(second.Height, 150);
  int covered = 0;
  for (std::int32_t py = 0; py < 150; ++py) {
    for (std::int32_t px = 0; px < 200; ++px) {
      // The box may lie partly off the screen. With X at -28, for instance, it spans columns -28
      // to 19, and the loops only visit columns 0 to 19 of it.
      const bool inBox = px >= x && px < x + 48 && py >= y && py < y + 48;
      if (!inBox) {
        ASSERT_EQ(second.At(px, py), desktop.At(px, py)) << px << "," << py;
      } else if (second.At(px, py) != desktop.At(px, py)) {
        ++covered;
      }
    }
  }
  // The sprite does not fill its box, so only a minimum of changed pixels is asked for. Without
  // it, a saver that drew nothing would pass.
  EXPECT_GT(covered, 20);
}

// Files are numbered by tick, not by picture: 12 ticks at every fifth give 5 and 10. The run's
// last tick gets no extra frame.
TEST_F(RendererTest, PngFramesEveryKTicks) {
  RunOk({"--size", "64x48", "--ticks", "12", "--every", "5", "--png", Out("frames")});
  EXPECT_EQ(OutEntries(), (std::set<std::string>{"frames", "frames/frame-000005.png", "frames/frame-000010.png"}));
  for (const char* name : {"frames/frame-000005.png", "frames/frame-000010.png"}) {
    const Image frame = ReadPng(Out(name));
    EXPECT_EQ(frame.Width, 64) << name;
    EXPECT_EQ(frame.Height, 48) << name;
  }
}

// The PNG frames hold the exact colours of each tick and serve as the reference for the GIF, whose
// colours are limited to its palette.
TEST_F(RendererTest, TheGifShowsEveryTickAtTheTimersPace) {
  const int ticks = 40;
  RunOk({"--size", "160x120", "--frequency", "2", "--ticks", std::to_string(ticks), "--png", Out("frames"), "--gif",
         Out("run.gif")});
  const auto gif = ReadGif(Out("run.gif"));
  ASSERT_EQ(gif.Frames.size(), static_cast<std::size_t>(ticks));
  EXPECT_EQ(gif.Width, 160);
  EXPECT_EQ(gif.Height, 120);
  EXPECT_TRUE(gif.LoopsForever);
  std::map<std::uint32_t, std::uint32_t> nearest;  // colour -> its distance to the nearest entry
  // Remembers the result for each colour. Searching the whole palette anew for each of the 160 x
  // 120 pixels in 40 frames would repeat the same work many times.
  auto bestDistance = [&](std::uint32_t colour) {
    auto found = nearest.find(colour);
    if (found != nearest.end()) return found->second;
    std::uint32_t best = ColourDistance(colour, gif.Palette[0]);
    for (int k = 1; k < kTransparentIndex; ++k) {
      best = std::min(best, ColourDistance(colour, gif.Palette[static_cast<std::size_t>(k)]));
    }
    return nearest[colour] = best;
  };
  int partial = 0;
  for (int tick = 1; tick <= ticks; ++tick) {
    const auto& frame = gif.Frames[static_cast<std::size_t>(tick - 1)];
    EXPECT_EQ(frame.Delay, 3) << tick;  // 30 ms
    if (frame.Width * frame.Height < 160 * 120) ++partial;
    const Image shown = ReadPng(Out("frames/" + FrameFileName(tick)));
    for (std::size_t i = 0; i < shown.Pixels.size(); ++i) {
      // Compares distances, as two palette entries may be equally near to a colour. It stops at
      // the first wrong pixel, which already names the tick and position.
      ASSERT_EQ(ColourDistance(shown.Pixels[i], frame.Shown.Pixels[i]), bestDistance(shown.Pixels[i]))
          << "tick " << tick << " pixel " << i << std::hex << ": " << shown.Pixels[i] << " shown as "
          << frame.Shown.Pixels[i];
    }
  }
  // More than 20 of the 40 frames must be smaller than the screen. Storing each frame whole would
  // show the right pictures and still fail here.
  EXPECT_GT(partial, ticks / 2);
}

// Twelve ticks at every fifth give two lines, for ticks 5 and 10. VmHWM and VmRSS are the names
// Linux uses for a process's peak and current resident memory.
TEST_F(RendererTest, MemoryLinesAfterEveryKTicks) {
  const ToolRun run = RunOk({"--size", "64x48", "--ticks", "12", "--memory-every", "5"});
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  const std::regex format("memory (\\d+) VmHWM (\\d+) VmRSS (\\d+)");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch match;
    // The whole line must match before its groups are used as numbers below.
    ASSERT_TRUE(std::regex_match(lines[i], match, format)) << lines[i];
    EXPECT_EQ(match[1], std::to_string(5 * (i + 1)));
    // The peak is never below the current figure, and a running process holds some memory.
    EXPECT_GE(std::stoll(match[2]), std::stoll(match[3])) << lines[i];
    EXPECT_GT(std::stoll(match[3]), 0) << lines[i];
  }
}

TEST_F(RendererTest, HelpPrintsTheUsage) {
  const ToolRun run = RunOk({"--help"});
  // rfind with start position 0 can only match at the very beginning, so this asks whether the
  // output starts with the usage line.
  EXPECT_EQ(run.Out.rfind("Usage: rupomosaver-render", 0), 0u) << run.Out;
  EXPECT_EQ(OutEntries(), std::set<std::string>{});
}

// Bad options and unusable files end alike: the usage exit status, one line on standard error,
// nothing on standard output and an unchanged output folder.
TEST_F(RendererTest, BadOptionsAndFilesStopTheRunAndLeaveNothing) {
  WriteBytes(Out("notes.txt"), "not a picture at all");
  WriteBytes(Out("plain"), "");
  // Taken after the two helper files are written, so that they count as present and only what a
  // run adds or removes shows up.
  const std::set<std::string> before = OutEntries();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Many cases name a usable output next to the mistake. With a valid trace and frames folder and
  // a GIF in a missing folder, the outputs already prepared have to be withdrawn again. In the
  // last case the GIF's path is the very folder that --png asks for, and that new folder must
  // vanish too.
  const std::vector<Case> cases = {
      {{"--bogus", "--trace", Out("t.txt")}, "unknown option '--bogus'"},
      {{"--trace", Out("t.txt"), "--ticks"}, "--ticks needs a value"},
      {{"--trace", Out("t.txt"), "--size", "0x720"}, "--size '0x720': width and height must be 1 to 16384"},
      {{"--trace", Out("t.txt"), "--size", "20000x10"}, "--size '20000x10': width and height must be 1 to 16384"},
      {{"--trace", Out("t.txt"), "--size", "640by480"}, "--size '640by480': expected WIDTHxHEIGHT, e.g. 1280x720"},
      {{"--png", Out("frames"), "--frequency", "0"},
       "--frequency '0': expected a whole number from 1 to 2147483647"},
      {{"--gif", Out("a.gif"), "--ticks", "-1"}, "--ticks '-1': expected a whole number from 0 to 2147483647"},
      {{"--gif", Out("a.gif"), "--ticks", "ten"}, "--ticks 'ten': expected a whole number from 0 to 2147483647"},
      {{"--trace", Out("t.txt"), "--desktop", Out("missing.png")},
       "--desktop '" + Out("missing.png") + "': cannot open: No such file or directory"},
      {{"--trace", Out("t.txt"), "--desktop", Out("notes.txt")}, "--desktop '" + Out("notes.txt") + "': not a PNG file"},
      {{"--trace", Out("t.txt"), "--png", Out("plain")}, "--png '" + Out("plain") + "': not a folder"},
      {{"--trace", Out("t.txt"), "--png", Out("frames"), "--gif", Out("no/a.gif")},
       "--gif '" + Out("no/a.gif") + "': cannot write: No such file or directory"},
      {{"--gif", Out("a.gif"), "--png", Out("no/frames")},
       "--png '" + Out("no/frames") + "': cannot make the folder: No such file or directory"},
      {{"--trace", Out("no/t.txt")}, "--trace '" + Out("no/t.txt") + "': cannot write: No such file or directory"},
      {{"--gif", Out("frames"), "--png", Out("frames")}, "--gif '" + Out("frames") + "': is a folder"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& arg : c.args) joined += arg + " ";
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.Status, kExitUsage) << joined;
    EXPECT_EQ(run.Err, "rupomosaver-render: " + c.message + "\n") << joined;
    EXPECT_EQ(run.Out, "") << joined;
    // Compared after each run, not once at the end, so a leftover is blamed on the case that made
    // it.
    EXPECT_EQ(OutEntries(), before) << joined;
  }
}

TEST(SaverSessionTest, AnErrorTheSaverShowsEndsTheRun) {
  const Image desktop(64, 48);
  try {
    // The function adjusts the platform before the saver starts. The constructor is all that this
    // block runs, so the error has to surface there and not at the first tick.
    SaverSession session(desktop, 30, [](platform::headless::HeadlessPlatform& platform) {
      platform.ResourceOverrides["EFFECT"] = {};
    });
    ADD_FAILURE() << "the saver started without its effects sheet";
  } catch (const RenderError& error) {
    EXPECT_EQ(error.Status, kExitSaverError);
    EXPECT_EQ(std::string(error.what()), "the saver reported an error: Resource EFFECT not found");
  }
}

// The scale makes the pictures larger and changes nothing else: over a plain
// desktop, the saver at scale 2 runs the same characters and effects, in the
// same places, as at scale 1 on a screen half as wide and high, and shows
// that screen's frame with every pixel doubled, tick for tick.
TEST(SaverSessionTest, ScaleTwoShowsTheHalfSizeScreensFramesWithEveryPixelDoubled) {
  // Both sides are even, so halving them for the small screen loses no pixels.
  constexpr std::int32_t kWidth = 360;
  constexpr std::int32_t kHeight = 240;
  constexpr std::int32_t kTicks = 500;
  const std::uint32_t plain = Rgb(40, 90, 160);
  // Same frequency for both sessions; only the scale and the desktop size differ. The empty
  // function leaves the platform as it is.
  SaverSession large(Image(kWidth, kHeight, plain), 3, {}, 2);
  SaverSession small(Image(kWidth / 2, kHeight / 2, plain), 3);
  int ticksWithSprites = 0;
  for (std::int32_t tick = 1; tick <= kTicks; ++tick) {
    large.Tick();
    small.Tick();
    std::string largeTrace;
    std::string smallTrace;
    large.AppendTrace(tick, largeTrace);
    small.AppendTrace(tick, smallTrace);
    // Positions in the trace do not grow with the scale, so the two texts must be equal, not
    // merely proportional. Stopping here makes a difference in movement show up before it appears
    // as thousands of differing pixels.
    ASSERT_EQ(largeTrace, smallTrace);
    const Image& doubled = large.Screen();
    const Image& original = small.Screen();
    ASSERT_EQ(doubled.Width, kWidth);
    int differing = 0;
    bool sprites = false;
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        // Dividing by 2 sends each block of 2 x 2 pixels to one pixel of the small screen: (6, 4),
        // (7, 4), (6, 5) and (7, 5) all compare with (3, 2). Differences are counted so that a bad
        // tick gives one failure with its total.
        differing += doubled.At(x, y) != original.At(x / 2, y / 2) ? 1 : 0;
        // The desktop has a single colour, so any other colour must come from a sprite.
        sprites = sprites || doubled.At(x, y) != plain;
      }
    }
    ASSERT_EQ(differing, 0) << "tick " << tick;
    ticksWithSprites += sprites ? 1 : 0;
  }
  // Over 450 of the 500 ticks must show a sprite; two empty screens would also match each other.
  EXPECT_GT(ticksWithSprites, kTicks * 9 / 10);
}

}  // namespace
}  // namespace rupomo::render
