/*
 * Draws two bitmap sheets in memory and starts the real saver form on a headless platform that
 * serves them as its resources. Each frame gets a colour worked out from its index, so a test can
 * tell from one pixel which frame it sees. Start must run before the helpers that use saver, and
 * can run again for a fresh start. Two further helpers step the random generator.
 */
#include "SaverFixture.h"

#include <utility>

#include "BmpFiles.h"
#include "HeadlessSettings.h"

namespace rupomo::testing {
namespace {

constexpr std::uint32_t kCharKey = 0x006040;  // RGB (0, 96, 64) as 0x00RRGGBB

struct FrameBox {
  std::int32_t x, y, w, h;
};

// The order of the boxes fixes the frame numbers: 1 to 4 are 48x48, 5 to 15 are 64x48, 16 to 27
// are 64x64. They reach 6 * 64 = 384 across and 208 + 64 = 272 down, the sheet's exact size.
std::vector<FrameBox> CharacterFrames() {
  std::vector<FrameBox> boxes;
  for (int n = 0; n < 4; ++n) boxes.push_back({48 * n, 0, 48, 48});
  for (int n = 0; n < 5; ++n) boxes.push_back({64 * n, 48, 64, 48});
  for (int n = 0; n < 6; ++n) boxes.push_back({64 * n, 96, 64, 48});
  for (int n = 0; n < 6; ++n) boxes.push_back({64 * n, 144, 64, 64});
  for (int n = 0; n < 6; ++n) boxes.push_back({64 * n, 208, 64, 64});
  return boxes;
}

std::vector<std::uint8_t> SheetOf(std::int32_t width, std::int32_t height, std::uint32_t key,
                                  const std::vector<FrameBox>& boxes, std::uint32_t (*color)(std::int32_t)) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height), key);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const FrameBox& b = boxes[i];
    // A one-pixel key border, so every frame has its key at the top-left.
    for (std::int32_t y = b.y + 1; y < b.y + b.h - 1; ++y) {
      for (std::int32_t x = b.x + 1; x < b.x + b.w - 1; ++x) {
        pixels[static_cast<std::size_t>(y * width + x)] = color(static_cast<std::int32_t>(i + 1));
      }
    }
  }
  BmpLayout layout;
  layout.Width = width;
  layout.Height = height;
  layout.Pixels = std::move(pixels);
  return MakeBmp(layout);
}

}  // namespace

std::uint32_t CharFrameColor(std::int32_t index) {
  // Frame 27 gives 27 * 8 = 216 in the green byte, so 0x80D811; from index 32 on it would spill
  // into red.
  return 0x800000u | (static_cast<std::uint32_t>(index * 8) << 8) | 0x11u;
}

std::uint32_t EffectFrameColor(std::int32_t index) {
  // Frame 9 gives 9 * 20 = 180 in the red byte, so 0xB4C022.
  return 0x00C000u | (static_cast<std::uint32_t>(index * 20) << 16) | 0x22u;
}

std::vector<std::uint8_t> TestCharacterSheet() { return SheetOf(384, 272, kCharKey, CharacterFrames(), CharFrameColor); }

std::vector<std::uint8_t> TestEffectSheet() {
  std::vector<FrameBox> boxes;
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) boxes.push_back({16 * k, 16 * r, 16, 16});
  }
  return SheetOf(48, 48, 0, boxes, EffectFrameColor);
}

// Gives 0 for equal seeds and -1 when 1000 calls do not reach the target.
int CallsBetween(std::uint32_t from, std::uint32_t to) {
  for (int calls = 0; calls <= 1000; ++calls) {
    if (from == to) return calls;
    from = TRandom::Next(from);
  }
  return -1;
}

TRandom FindState(TRandom start, const std::function<bool(TRandom&)>& wanted) {
  for (int i = 0; i < 100000; ++i) {
    // Only the copy is drawn from, so the state returned is the one before the wanted draws.
    TRandom probe = start;
    if (wanted(probe)) return start;
    start.Random(2);
  }
  ADD_FAILURE() << "no generator state found";
  return start;
}

void SaverFixture::Start(std::int32_t width, std::int32_t height, std::int32_t left, std::int32_t top) {
  // A restart ends the previous run first: its forms hold the old platform.
  saver = nullptr;
  app.reset();
  platform::headless::HeadlessPlatform::Options options;
  options.DesktopWidth = width;
  options.DesktopHeight = height;
  options.DesktopLeft = left;
  options.DesktopTop = top;
  options.InMemoryProfile = true;
  options.DisplayScale = displayScale;
  platform = std::make_unique<platform::headless::HeadlessPlatform>(system, options);
  // Settings and sheets must be in place before CreateForm, which already reads them.
  SetSettings(*platform, 30, 30);
  platform->ResourceOverrides["RUPOMOSAVER"] = TestCharacterSheet();
  platform->ResourceOverrides["EFFECT"] = TestEffectSheet();
  for (std::size_t i = 0; i < platform->Desktop.size(); ++i) {
    // The mask keeps each channel at 63 or less, so no noise pixel can equal a frame colour, whose
    // red is 0x80 or green 0xC0.
    platform->Desktop[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0x3F3F3Fu;  // dark noise
  }
  app = std::make_unique<TApplication>(*platform);
  saver = &app->CreateForm<TRupomoSaver>();
  ASSERT_TRUE(platform->MessageBoxes.empty()) << platform->MessageBoxes.front().Text;
}

PShotRec SaverFixture::AddCharacter(std::int32_t kind, std::int32_t x, std::int32_t y, std::int32_t age) {
  PShotRec shot = saver->Chars->Add(3, 3, x, y);
  SetKind(*saver->Chars, shot, kind);
  shot->Age = age;
  return shot;
}

std::int32_t SaverFixture::CountKind(std::int32_t kind) const {
  std::int32_t count = 0;
  for (std::int32_t i = 1; i <= saver->Chars->ShotCount(); ++i) count += saver->Chars->GetShot(i)->Kind == kind;
  return count;
}

}  // namespace rupomo::testing
