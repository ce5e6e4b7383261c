// The real saver form on the headless platform, with sheets whose frames are
// each filled with a colour of their own, so a test can tell them apart.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "HeadlessPlatform.h"
#include "core/Random.h"
#include "units/RupomoSaverF.h"
#include "vcl/Forms.h"

namespace rupomo::testing {

// The fill colour of character frame i (1..27) and effect frame i (1..9) in
// the test sheets; the key pixels keep the key colour.
std::uint32_t CharFrameColor(std::int32_t index);
std::uint32_t EffectFrameColor(std::int32_t index);
std::vector<std::uint8_t> TestCharacterSheet();
std::vector<std::uint8_t> TestEffectSheet();

// The number of generator calls that lead from one seed to another.
int CallsBetween(std::uint32_t from, std::uint32_t to);

// The first state, from start on, whose next calls satisfy wanted (it gets a
// copy to draw from).
TRandom FindState(TRandom start, const std::function<bool(TRandom&)>& wanted);

class SaverFixture : public ::testing::Test {
 public:
  // Builds the saver on a desktop of that size and origin, with settings 30
  // and 30.
  void Start(std::int32_t width = 1024, std::int32_t height = 768, std::int32_t left = 0, std::int32_t top = 0);
  void Tick() { platform->AdvanceTime(static_cast<std::uint64_t>(saver->Interval)); }
  platform::headless::HeadlessWindow& Window() { return *platform->OwnWindows().front(); }
  // A character of a kind at a place, as the tick would hold it.
  PShotRec AddCharacter(std::int32_t kind, std::int32_t x, std::int32_t y, std::int32_t age = 0);
  std::int32_t CountKind(std::int32_t kind) const;

  // The display's scale for the next Start.
  std::int32_t displayScale = 1;
  platform::headless::HeadlessSystem system;
  std::unique_ptr<platform::headless::HeadlessPlatform> platform;
  std::unique_ptr<TApplication> app;
  TRupomoSaver* saver = nullptr;
};

}  // namespace rupomo::testing
