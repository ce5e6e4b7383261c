// The frame tick: appearances, bounds, kind changes, emissions and the order
// of the generator calls, through the real saver on the headless platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SaverFixture.h"

namespace rupomo::testing {
namespace {

using TickTest = SaverFixture;

TEST_F(TickTest, TheFirstTickSpawnsACharacterAtTheLeftEdge) {
  struct Case {
    std::int32_t height;
    std::int32_t y;
  };
  for (const Case& c : {Case{768, -5}, Case{1080, 5}}) {
    Start(1024, c.height);
    Tick();
    ASSERT_EQ(saver->Chars->ShotCount(), 1) << c.height;
    const PShotRec shot = saver->Chars->GetShot(1);
    EXPECT_EQ(shot->X, -30);
    EXPECT_EQ(shot->Y, c.y) << c.height;
    EXPECT_EQ(shot->Kind, 3);
    EXPECT_EQ(shot->Anm, saver->Chars->Anms[3].Items(1));
    EXPECT_EQ(shot->Mv, saver->Chars->Mvs[3].Items(1));
    EXPECT_EQ(CallsBetween(0, saver->Generator.Seed()), 2);
  }
}

TEST_F(TickTest, ATickWithoutCharactersCallsTheGeneratorOnceOrTwiceWhenItSpawns) {
  Start();
  saver->Generator.Random(2);  // past the first value, which always spawns
  int spawns = 0;
  for (int tick = 0; tick < 200; ++tick) {
    ASSERT_EQ(saver->Chars->ShotCount(), 0);
    const std::uint32_t before = saver->Generator.Seed();
    Tick();
    const bool spawned = saver->Chars->ShotCount() == 1;
    EXPECT_EQ(CallsBetween(before, saver->Generator.Seed()), spawned ? 2 : 1) << tick;
    if (spawned) {
      ++spawns;
      saver->Chars->GetShot(1)->Alive = 0;
      saver->Chars->Pack();
    }
  }
  EXPECT_GT(spawns, 0);
  EXPECT_LT(spawns, 200);
}

TEST_F(TickTest, CharactersMoreThan30PixelsBeyondAnEdgeAreRemoved) {
  const std::int32_t w = 800;
  const std::int32_t h = 600;
  struct Case {
    std::int32_t x, y;
    bool stays;
  };
  const Case cases[] = {
      {-30, 100, true}, {-31, 100, false}, {w + 30, 100, true}, {w + 31, 100, false},
      {100, -30, true}, {100, -31, false}, {100, h + 30, true}, {100, h + 31, false},
  };
  for (const Case& c : cases) {
    Start(w, h);
    saver->Generator.Random(2);
    AddCharacter(2, c.x, c.y);  // standing: the tick does not move it
    Tick();
    EXPECT_EQ(CountKind(2), c.stays ? 1 : 0) << c.x << "," << c.y;
  }
}

// A character whose threshold is passed this tick, and the kind it draws.
struct KindChangeCase {
  std::int32_t from;
  std::int32_t age;  // its threshold: Move makes it threshold + 1
  std::int32_t choices;
  std::int32_t first;
  std::int32_t to;
  std::int32_t drop;
};

TEST_F(TickTest, KindChangesAndTheDropToStanding) {
  const KindChangeCase cases[] = {
      {1, 19, 2, 1, 2, 16}, {8, 7, 2, 8, 2, 16},  // taken as 9, which is standing
      {1, 19, 2, 1, 1, 0},  {8, 7, 2, 8, 8, 0},  {2, 5, 2, 2, 2, 0}, {3, 10, 3, 2, 2, 0},
      {5, 18, 4, 1, 2, 0},  {6, 24, 2, 2, 2, 0}, {7, 7, 2, 7, 8, 0}, {4, 15, 5, 3, 7, 0},
  };
  for (const KindChangeCase& c : cases) {
    Start();
    const std::int32_t draw = (c.to == 2 && c.from == 8 ? 9 : c.to) - c.first;
    saver->Generator = FindState(saver->Generator, [&](TRandom& g) { return g.Random(c.choices) == draw; });
    const PShotRec shot = AddCharacter(c.from, 200, 300, c.age);
    const std::int32_t dy = saver->Chars->Mvs[static_cast<std::size_t>(c.from)].Items(1)->DY;
    Tick();
    EXPECT_EQ(shot->Kind, c.to) << c.from << "->" << c.to;
    EXPECT_EQ(shot->Age, 0);
    EXPECT_EQ(shot->Anm, saver->Chars->Anms[static_cast<std::size_t>(c.to)].Items(1));
    EXPECT_EQ(shot->Mv, saver->Chars->Mvs[static_cast<std::size_t>(c.to)].Items(1));
    EXPECT_EQ(shot->Y, 300 + dy + c.drop) << c.from << "->" << c.to;
  }
}

TEST_F(TickTest, AKindIsKeptUntilItsThresholdIsPassed) {
  Start();
  const PShotRec shot = AddCharacter(1, 200, 300, 18);
  Tick();  // Age 19: not yet past 19
  EXPECT_EQ(shot->Kind, 1);
  EXPECT_EQ(shot->Age, 19);
}

// Where an effect lands, as literal values.
struct Placement {
  std::int32_t script, x, y, vx, vy;
};

void ExpectEffect(const TShotList& effects, const Placement& want) {
  ASSERT_EQ(effects.ShotCount(), 1);
  const TShotRec& fx = *effects.GetShot(1);
  EXPECT_EQ(fx.Anm, effects.Anms[static_cast<std::size_t>(want.script)].Items(1));
  EXPECT_EQ(fx.X, want.x);
  EXPECT_EQ(fx.Y, want.y);
  EXPECT_EQ(fx.FixVX, want.vx);
  EXPECT_EQ(fx.FixVY, want.vy);
  EXPECT_TRUE(fx.Fixed);
}

TEST_F(TickTest, EmissionsFollowTheKindAndTheGeneratorOrder) {
  // From the generator's first state (seed 0) the coin is 0 and the draws
  // that follow are, by range: 48:1 5:4 64:12 3:0 | 16:0 10:8 10:2 |
  // 32:1 15:12 15:3 32:8 | 32:1 7:6 7:1 48:13 3:2 | 32:1 20:17 64:12.
  // The character stands at (400, 300) before its first step.
  struct Case {
    std::int32_t kind;
    Placement effect;
  };
  const Case cases[] = {
      {1, {2, 404, 301, 0, -4}},  {4, {1, 432, 316, -8, -2}}, {5, {4, 426, 301, 5, -4}},
      {7, {4, 433, 309, 3, -2}}, {8, {2, 404, 301, 0, -17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    Start();
    ASSERT_EQ(saver->Generator.Seed(), 0u);
    AddCharacter(c.kind, 400, 300);
    Tick();
    ExpectEffect(*saver->Effects, c.effect);
  }
}

TEST_F(TickTest, KindsThatDoNotEmitStillTakeTheirCoin) {
  for (std::int32_t kind : {2, 3, 6}) {
    Start();
    saver->Generator.Random(2);
    AddCharacter(kind, 400, 300);
    const std::uint32_t before = saver->Generator.Seed();
    Tick();
    EXPECT_EQ(saver->Effects->ShotCount(), 0) << kind;
    const int spawnCalls = saver->Chars->ShotCount() == 2 ? 2 : 1;
    EXPECT_EQ(CallsBetween(before, saver->Generator.Seed()), 1 + spawnCalls) << kind;
  }
}

TEST_F(TickTest, ACharacterLeavingStillChangesKindAndEmitsInItsLastTick) {
  Start(800, 600);
  // After two calls (seed 0x08088406) the draws are 5:4 (kind 7), the coin
  // 2:0, then 32:8 7:4 7:2 48:7 3:1 for the effect.
  saver->Generator.Random(2);
  saver->Generator.Random(2);
  ASSERT_EQ(saver->Generator.Seed(), 0x08088406u);
  AddCharacter(4, 800 + 20, 300, 15);  // the dash takes it to 836, past the edge
  Tick();
  EXPECT_EQ(CountKind(4), 0);
  EXPECT_EQ(CountKind(7), 0);
  // Thrown off by the new kind 7 from (836, 300); kind 4 would throw script 1
  // from x + 16 and take 3 draws instead of 5.
  ExpectEffect(*saver->Effects, {3, 859, 316, 1, -1});
  EXPECT_EQ(CallsBetween(0x08088406u, saver->Generator.Seed()), 1 + 1 + 5 + 1);
}

TEST_F(TickTest, EffectsAreSeenFor3Or6Ticks) {
  // An effect made by a tick is drawn in that tick; one added before a tick
  // is moved first, so it is seen one tick less.
  struct Case {
    std::int32_t script;
    std::vector<std::int32_t> frames;
  };
  const Case cases[] = {{1, {3, 3, 6}}, {2, {1, 1, 2, 2, 3, 3}}, {3, {4, 4, 5, 5, 6, 6}}, {4, {7, 7, 8, 8, 9, 9}}};
  for (const Case& c : cases) {
    Start();
    saver->Generator.Random(2);
    saver->Effects->AddFix(c.script, 100, 100, 0, 0);
    std::vector<std::int32_t> seen{saver->Effects->GetShot(1)->Anm->Frame};
    for (int tick = 0; tick < 10 && saver->Effects->ShotCount() > 0; ++tick) {
      Tick();
      if (saver->Effects->ShotCount() > 0) seen.push_back(saver->Effects->GetShot(1)->Anm->Frame);
    }
    EXPECT_EQ(seen, c.frames) << c.script;
  }
}

TEST_F(TickTest, TheWindowShowsTheBackBufferWithSpritesOverTheSnapshot) {
  Start(320, 240);
  saver->Show();
  platform->ProcessMessages();
  saver->Generator.Random(2);
  AddCharacter(2, 100, 100);  // frame 10: 64 x 48
  Tick();
  const auto& screen = Window().Screen;
  auto at = [&](std::int32_t x, std::int32_t y) { return screen[static_cast<std::size_t>(y * 320 + x)]; };
  EXPECT_EQ(at(100 + 32, 100 + 24), CharFrameColor(10));
  EXPECT_EQ(at(100, 100), platform->Desktop[100 * 320 + 100]);  // the key pixel lets the desktop through
  EXPECT_EQ(at(10, 230), platform->Desktop[230 * 320 + 10]);
}

TEST_F(TickTest, TwoSaversSideBySideDoNotShareState) {
  Start();
  TRupomoSaver& first = *saver;
  Tick();
  Tick();
  auto firstPlatform = std::move(platform);
  auto firstApp = std::move(app);
  Start();
  EXPECT_EQ(saver->Generator.Seed(), 0u);
  Tick();
  EXPECT_EQ(saver->Chars->ShotCount(), 1);
  EXPECT_NE(first.Generator.Seed(), saver->Generator.Seed());
}

TEST_F(TickTest, SameDesktopSameRun) {
  auto trace = [this] {
    Start(640, 480);
    std::vector<std::int32_t> values;
    for (int tick = 0; tick < 300; ++tick) {
      Tick();
      for (std::int32_t i = 1; i <= saver->Chars->ShotCount(); ++i) {
        const PShotRec s = saver->Chars->GetShot(i);
        values.insert(values.end(), {s->X, s->Y, s->Kind, s->Age});
      }
    }
    return values;
  };
  const auto first = trace();
  EXPECT_EQ(first, trace());
  EXPECT_GT(first.size(), 100u);
}

}  // namespace
}  // namespace rupomo::testing
