// What the running saver shows, tick by tick, against the offline renderer's
// trace of the same run (same desktop size and settings, same random
// sequence): the whole screen is covered, every pixel away from the sprites
// is the desktop as it was, and every character the trace places on the
// screen is drawn there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ProgramFixture.h"

namespace rupomo::x11test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTicks = 12;
constexpr char kFrequency[] = "5";

struct Box {
  int Left, Top, Width, Height;
  bool Character;
  bool Contains(int x, int y) const { return x >= Left && x < Left + Width && y >= Top && y < Top + Height; }
};

// The frame sizes of the sheets: characters 48x48 (1-4), 64x48 (5-15) and
// 64x64 (16-27); effects 16x16.
Box CharacterBox(int x, int y, int frame) {
  if (frame <= 4) return {x, y, 48, 48, true};
  if (frame <= 15) return {x, y, 64, 48, true};
  return {x, y, 64, 64, true};
}

// Per tick, the sprites the window shows after it. A character added at the
// end of a tick (the last one, Age 0 at x = -30) is first drawn in the next.
std::vector<std::vector<Box>> ReadTrace(const std::string& path) {
  std::vector<std::vector<Box>> ticks;
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> lastCharacter;
  auto dropNewcomer = [&] {
    if (ticks.empty() || lastCharacter.empty()) return;
    if (std::stoi(lastCharacter[1]) == -30 && std::stoi(lastCharacter[4]) == 0) {
      auto& boxes = ticks.back();
      for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        if (it->Character) {
          boxes.erase(std::next(it).base());
          break;
        }
      }
    }
  };
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w[0] == "tick") {
      dropNewcomer();
      ticks.emplace_back();
      lastCharacter.clear();
    } else if (w[0] == "C" && w.size() == 6) {
      ticks.back().push_back(CharacterBox(std::stoi(w[1]), std::stoi(w[2]), std::stoi(w[5])));
      lastCharacter = w;
    } else if (w[0] == "E" && w.size() == 4) {
      ticks.back().push_back({std::stoi(w[1]), std::stoi(w[2]), 16, 16, false});
    }
  }
  dropNewcomer();
  return ticks;
}

class SaverPictureTest : public ProgramFixture {
 protected:
  SaverPictureTest() : ProgramFixture(kWidth, kHeight) {}
};

TEST_F(SaverPictureTest, ShowsTheSnapshotWithTheRenderersSpritesTickByTick) {
  client_->PaintDesktop();
  const Screenshot desktop = client_->Grab();
  // A slow timer, so that every frame can be caught between two ticks.
  WriteBytes(IniPath(), SettingsBytes("500", kFrequency));
  auto saver = Start({"/s"});
  ASSERT_NE(WaitForWindow("RupomoSaver"), 0u) << saver->Stderr();

  // Frames as they change: black until the first tick, then one per tick.
  std::vector<Screenshot> frames;
  Screenshot last = client_->Grab();
  bool coveredBlack = std::all_of(last.Pixels.begin(), last.Pixels.end(), [](std::uint32_t p) { return p == 0; });
  ASSERT_TRUE(WaitUntil(
      [&] {
        Screenshot now = client_->Grab();
        bool black = std::all_of(now.Pixels.begin(), now.Pixels.end(), [](std::uint32_t p) { return p == 0; });
        if (!black && (frames.empty() || now.Pixels != frames.back().Pixels)) frames.push_back(std::move(now));
        return frames.size() >= static_cast<std::size_t>(kTicks);
      },
      kTicks * 1000 + 10000));
  EXPECT_TRUE(coveredBlack) << "the window covers the screen in black before its first frame";
  ASSERT_EQ(client_->Xdotool({"key", "a"}), 0);
  EXPECT_EQ(saver->Wait(10000).value_or(-1000), 0);

  std::string trace = folder_ + "/trace.txt";
  ProcessOptions render;
  render.Args = {RUPOMOSAVER_RENDER_BINARY, "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                 "--frequency", kFrequency, "--ticks", std::to_string(kTicks), "--trace", trace};
  ASSERT_EQ(x11test::Run(render), 0);
  auto ticks = ReadTrace(trace);
  ASSERT_EQ(ticks.size(), static_cast<std::size_t>(kTicks));

  for (int tick = 0; tick < kTicks; ++tick) {
    const Screenshot& frame = frames[static_cast<std::size_t>(tick)];
    const auto& boxes = ticks[static_cast<std::size_t>(tick)];
    int changedOutside = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        bool inSprite = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.Contains(x, y); });
        if (!inSprite && frame.At(x, y) != desktop.At(x, y)) ++changedOutside;
      }
    EXPECT_EQ(changedOutside, 0) << "tick " << tick + 1 << ": pixels away from every sprite differ from the desktop";
    int drawn = 0;
    int onScreen = 0;
    for (const Box& b : boxes) {
      if (!b.Character || b.Left + b.Width <= 0 || b.Top + b.Height <= 0 || b.Left >= kWidth || b.Top >= kHeight)
        continue;
      ++onScreen;
      bool differs = false;
      for (int y = std::max(b.Top, 0); y < std::min(b.Top + b.Height, kHeight) && !differs; ++y)
        for (int x = std::max(b.Left, 0); x < std::min(b.Left + b.Width, kWidth) && !differs; ++x)
          differs = frame.At(x, y) != desktop.At(x, y);
      drawn += differs ? 1 : 0;
    }
    EXPECT_EQ(drawn, onScreen) << "tick " << tick + 1 << ": a character of the trace is missing";
    if (tick == 0) {
      EXPECT_EQ(onScreen, 0) << "the first tick shows the snapshot alone";
    }
    if (::testing::Test::HasFailure()) frame.WritePpm(folder_ + "/../rupomo-saver-tick" + std::to_string(tick + 1) + ".ppm");
  }
}

}  // namespace
}  // namespace rupomo::x11test
