// The frame tick: appearances, bounds, kind changes, emissions and the order
// of the generator calls, through the real saver on the headless platform.
#include <gtest/gtest.h>

#include <cstdint>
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

TEST_F(TickTest, EmissionsFollowTheKindAndTheGeneratorOrder) {
  // For each emitting kind: the state where the coin is 0, then the draws
  // that place the effect, in order.
  struct Case {
    std::int32_t kind;
    std::vector<std::int32_t> ranges;
  };
  const Case cases[] = {
      {1, {48, 5, 64, 3}}, {4, {16, 10, 10}}, {5, {32, 15, 15, 32}}, {7, {32, 7, 7, 48, 3}}, {8, {32, 20, 64}},
  };
  for (const Case& c : cases) {
    Start();
    saver->Generator = FindState(saver->Generator, [](TRandom& g) { return g.Random(2) == 0; });
    TRandom expected = saver->Generator;
    expected.Random(2);
    std::vector<std::int32_t> r;
    for (std::int32_t range : c.ranges) r.push_back(expected.Random(range));
    const PShotRec shot = AddCharacter(c.kind, 400, 300);
    const TMvRec& step = *saver->Chars->Mvs[static_cast<std::size_t>(c.kind)].Items(1);
    const std::int32_t X = 400 + step.DX;
    const std::int32_t Y = 300 + step.DY;
    Tick();
    ASSERT_EQ(saver->Effects->ShotCount(), 1) << c.kind;
    const TShotRec& fx = *saver->Effects->GetShot(1);
    struct Placed {
      std::int32_t anm, x, y, vx, vy;
    } want{};
    switch (c.kind) {
      case 1: want = {r[3] + 2, X + r[2] - 8, Y + r[0], 0, -r[1]}; break;
      case 4: want = {1, X + 16, Y + r[0] + 16, -r[1], -r[2]}; break;
      case 5: want = {4, X + r[3] + 8, Y + r[0], r[1] - 7, r[2] - 7}; break;
      case 7: want = {r[4] + 2, X + r[3] + 16, Y + r[0] + 8, r[1] - 3, r[2] - 3}; break;
      case 8: want = {2, X + r[2] - 8, Y + r[0], 0, -r[1]}; break;
    }
    EXPECT_EQ(fx.Anm, saver->Effects->Anms[static_cast<std::size_t>(want.anm)].Items(1)) << c.kind;
    EXPECT_EQ(fx.X, want.x) << c.kind;
    EXPECT_EQ(fx.Y, want.y) << c.kind;
    EXPECT_EQ(fx.FixVX, want.vx) << c.kind;
    EXPECT_EQ(fx.FixVY, want.vy) << c.kind;
    EXPECT_TRUE(fx.Fixed);
    EXPECT_EQ(shot->X, X);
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
  // A dash at the right edge: the draw 4 (kind 7) then coin 0.
  saver->Generator = FindState(saver->Generator, [](TRandom& g) { return g.Random(5) == 4 && g.Random(2) == 0; });
  const PShotRec shot = AddCharacter(4, 800 + 20, 300, 15);  // Move takes it to 836
  Tick();
  EXPECT_EQ(CountKind(7), 0);
  ASSERT_EQ(saver->Effects->ShotCount(), 1);
  // Thrown off by the new kind 7 (scripts 2 to 4), not the old kind 4 (script 1).
  const TShotRec& effect = *saver->Effects->GetShot(1);
  EXPECT_NE(effect.Anm, saver->Effects->Anms[1].Items(1));
  EXPECT_GE(effect.X, 836 + 16);
  (void)shot;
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
