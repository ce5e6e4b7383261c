/*
 * Covers the life of a shot in TShotList outside its movement: spawning with Add and AddFix,
 * resetting, switching scripts, and removal by Pack. It also pins down two rules of the list,
 * namely that entry 0 is a permanent dummy not counted by ShotCount, and that Busy is held during
 * guarded operations and is clear again afterwards. Tests usually fill frames first and scripts
 * second, then spawn, because a spawn looks up the frame of its starting node.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EngineFixture.h"
#include "units/ShotList.h"
#include "vcl/SysUtils.h"

namespace rupomo {
namespace {

using test::Engine;
using test::Solid;

class ShotListTest : public ::testing::Test, public Engine {
 protected:
  // Frames 1 to 3 of distinct sizes.
  void AddFrames() {
    for (std::int32_t i = 1; i <= 3; ++i) {
      TBitmap frame;
      // Sizes are 2x2, 4x3 and 6x4, none of them the 1x1 of entry 0. The corner pixel gets its own
      // colour so that the rest of the frame stays opaque.
      Solid(frame, 2 * i, i + 1, 0x0000FF);
      frame.Canvas().SetPixel(0, 0, 0xFF00FF);
      List.Bmps.Add(frame);
    }
  }
  // Animation script n and movement script n with `nodes` nodes each.
  void Scripts(std::int32_t n, std::int32_t nodes) {
    for (std::int32_t i = 1; i <= nodes; ++i) {
      // Nodes 1, 2 and 3 show frames 3, 1 and 2, so a node's number never equals its frame number
      // and mixing the two up is noticed.
      List.Anms[static_cast<std::size_t>(n)].Add(1 + (i + 1) % 3, 5);
      List.Mvs[static_cast<std::size_t>(n)].Add(i, -i, 5);
    }
  }
};

// Kind is left out because InitShot does not reset it. The velocity starts at (1, 1), not at zero,
// and the size is that of image entry 0.
void ExpectInitial(const TShotRec& shot, const TShotList& list) {
  EXPECT_EQ(shot.Mv, list.Mvs[0].Items(0));
  EXPECT_EQ(shot.Anm, list.Anms[0].Items(0));
  EXPECT_EQ(shot.MvCount, 0);
  EXPECT_EQ(shot.AnmCount, 0);
  EXPECT_EQ(shot.Width, 1);
  EXPECT_EQ(shot.Height, 1);
  EXPECT_EQ(shot.Fixed, 0);
  EXPECT_EQ(shot.FixVX, 0);
  EXPECT_EQ(shot.FixVY, 0);
  EXPECT_EQ(shot.Alive, 1);
  EXPECT_EQ(shot.X, 0);
  EXPECT_EQ(shot.Y, 0);
  EXPECT_EQ(shot.VX, 1);
  EXPECT_EQ(shot.VY, 1);
  EXPECT_EQ(shot.Age, 0);
  EXPECT_EQ(shot.Mode, 0);
  EXPECT_TRUE(shot.Target.expired());
  EXPECT_EQ(shot.Color, 0u);
  for (std::int32_t word : shot.Reserved) EXPECT_EQ(word, 0);
}

TEST_F(ShotListTest, NewListHoldsOnlyTheDummyAndNoPassTouchesIt) {
  AddFrames();
  Scripts(0, 3);  // even with script 0 filled, the dummy stays put
  EXPECT_EQ(List.ShotCount(), 0);
  EXPECT_EQ(List.Busy, 0);
  EXPECT_EQ(List.Work.Width(), 300);
  EXPECT_EQ(List.Work.Height(), 300);
  const PShotRec dummy = List.GetShot(0);
  ExpectInitial(*dummy, List);
  EXPECT_THROW(List.GetShot(1), EListError);
  EXPECT_THROW(List.GetShot(-1), EListError);

  // Cleared before the three passes and restored below, because ExpectInitial requires Alive to be
  // 1. An Age still at 0 then shows that Move skipped the dummy.
  dummy->Alive = 0;  // not even Pack removes a dead dummy
  const std::vector<TColor> before = test::Pixels(Back);
  List.Move();
  List.Draw(0, 0);
  List.Pack();
  EXPECT_EQ(List.GetShot(0), dummy);
  dummy->Alive = 1;
  ExpectInitial(*dummy, List);
  EXPECT_EQ(test::Pixels(Back), before);
}

TEST_F(ShotListTest, InitShotResetsEverythingButKind) {
  AddFrames();
  Scripts(4, 2);
  // Spawning this way gives many fields values other than the initial ones, and the lines below
  // dirty more, so the reset has something to undo.
  const PShotRec shot = List.AddFix(4, 9, 9, 3, 3);
  shot->Kind = 42;
  shot->Color = 0x123456;
  shot->Reserved[2] = 7;
  shot->Mode = 2;
  // Any live record will do as target; the reset must drop the reference.
  shot->SetTarget(List.GetShot(0));
  List.InitShot(*shot);
  ExpectInitial(*shot, List);
  EXPECT_EQ(shot->Kind, 42);
}

struct StartCase {
  std::int32_t Nodes;    // in animation and movement script 5
  bool OnScript;         // Add starts the shot on node 1 of script 5
};

class AddStartNode : public ShotListTest, public ::testing::WithParamInterface<StartCase> {};

// A script counts as playable from two nodes on. Below that the shot gets the sentinels of script
// 0, while its velocity and mode still come from the movement script that was asked for.
TEST_P(AddStartNode, NeedsTwoNodesElseStaysOnScriptZero) {
  AddFrames();
  Scripts(5, GetParam().Nodes);
  List.Mvs[5].VX = 4;
  List.Mvs[5].VY = -2;
  List.Mvs[5].Mode = 3;
  const PShotRec shot = List.Add(5, 5, -30, 100);
  EXPECT_EQ(List.ShotCount(), 1);
  EXPECT_EQ(List.GetShot(List.ShotCount()), shot);
  if (GetParam().OnScript) {
    EXPECT_EQ(shot->Anm, List.Anms[5].Items(1));
    EXPECT_EQ(shot->Mv, List.Mvs[5].Items(1));
    const PBmpRec frame = List.Bmps.Items(shot->Anm->Frame);
    EXPECT_EQ(shot->Width, frame->Width);
    EXPECT_EQ(shot->Height, frame->Height);
    // Guards the two comparisons above: a width of 1 would mean that the size was never taken from
    // the script's frame.
    EXPECT_NE(shot->Width, 1);
  } else {
    EXPECT_EQ(shot->Anm, List.Anms[0].Items(0));
    EXPECT_EQ(shot->Mv, List.Mvs[0].Items(0));
    EXPECT_EQ(shot->Width, 1);
    EXPECT_EQ(shot->Height, 1);
  }
  EXPECT_EQ(shot->AnmCount, 0);
  EXPECT_EQ(shot->MvCount, 0);
  EXPECT_EQ(shot->X, -30);
  EXPECT_EQ(shot->Y, 100);
  // Velocity and mode come from the script asked for in every case.
  EXPECT_EQ(shot->VX, 4);
  EXPECT_EQ(shot->VY, -2);
  EXPECT_EQ(shot->Mode, 3);
  EXPECT_EQ(shot->Fixed, 0);
  EXPECT_EQ(shot->FixVX, 0);
  EXPECT_EQ(shot->FixVY, 0);
  EXPECT_EQ(shot->Alive, 1);
  EXPECT_EQ(List.Busy, 0);
}

INSTANTIATE_TEST_SUITE_P(Engine, AddStartNode,
                         ::testing::Values(StartCase{0, false}, StartCase{1, false}, StartCase{2, true},
                                           StartCase{3, true}));

TEST_F(ShotListTest, AddFixFliesAtItsVelocityOnMovementScriptZero) {
  AddFrames();
  Scripts(2, 2);
  List.Mvs[2].Mode = 1;  // a movement script's mode is not taken by AddFix
  const PShotRec shot = List.AddFix(2, 100, 50, 0, -3);
  EXPECT_EQ(List.GetShot(1), shot);
  EXPECT_EQ(shot->X, 100);
  EXPECT_EQ(shot->Y, 50);
  // InitShot leaves VX at 1, so a 0 here proves that AddFix stores zero velocities too.
  EXPECT_EQ(shot->VX, 0);
  EXPECT_EQ(shot->FixVX, 0);
  EXPECT_EQ(shot->VY, -3);
  EXPECT_EQ(shot->FixVY, -3);
  EXPECT_EQ(shot->Fixed, 1);
  EXPECT_EQ(shot->Mv, List.Mvs[0].Items(0));
  EXPECT_EQ(shot->Mode, 0);
  EXPECT_EQ(shot->Anm, List.Anms[2].Items(1));
  EXPECT_EQ(shot->Width, List.Bmps.Items(shot->Anm->Frame)->Width);

  const PShotRec single = List.AddFix(7, 0, 0, 1, 1);  // script 7 is empty
  EXPECT_EQ(single->Anm, List.Anms[0].Items(0));
}

TEST_F(ShotListTest, FailedSpawnLeavesListAndBusyClear) {
  AddFrames();
  List.Anms[6].Add(9, 5);  // frame 9 is not in the image list
  // The second node matters: with only one the shot would stay on script 0, frame 9 would not be
  // looked up and no error would be raised.
  List.Anms[6].Add(9, 5);
  const PShotRec first = List.Add(0, 0, 1, 1);
  EXPECT_THROW(List.Add(6, 0, 0, 0), EListError);
  EXPECT_THROW(List.AddFix(6, 0, 0, 1, 1), EListError);
  // Script numbers run from 0 to 255, so 256 and the negative ones below are refused for either
  // kind of script.
  EXPECT_THROW(List.Add(256, 0, 0, 0), EListError);
  EXPECT_THROW(List.Add(0, -1, 0, 0), EListError);
  EXPECT_THROW(List.AddFix(-5, 0, 0, 0, 0), EListError);
  // The failed calls must not leave a half-built shot behind, and a Busy still set would make the
  // next guarded operation end the program.
  EXPECT_EQ(List.ShotCount(), 1);
  EXPECT_EQ(List.GetShot(1), first);
  EXPECT_EQ(List.Busy, 0);
}

// Unlike Add, which falls back to script 0, these two put a shot on the sentinel of the chosen
// script when it has fewer than two nodes.
TEST_F(ShotListTest, SetAnmAndSetMvPickNodeOneOrTheScriptsOwnSentinel) {
  AddFrames();
  for (std::int32_t nodes : {0, 1, 2}) {
    Scripts(10 + nodes, nodes);
  }
  const PShotRec shot = List.AddFix(0, 0, 0, 5, 5);
  for (std::int32_t nodes : {0, 1, 2}) {
    const std::int32_t n = 10 + nodes;
    // Starts from nonzero counters so that the reset to 0 can be seen.
    shot->AnmCount = 7;
    shot->MvCount = 7;
    List.SetAnm(shot, n);
    List.SetMv(shot, n);
    const std::int32_t start = nodes >= 2 ? 1 : 0;
    EXPECT_EQ(shot->Anm, List.Anms[static_cast<std::size_t>(n)].Items(start)) << nodes << " nodes";
    EXPECT_EQ(shot->Mv, List.Mvs[static_cast<std::size_t>(n)].Items(start)) << nodes << " nodes";
    EXPECT_EQ(shot->AnmCount, 0);
    EXPECT_EQ(shot->MvCount, 0);
  }
  // Nothing else changes, the velocity and the size included.
  EXPECT_EQ(shot->VX, 5);
  EXPECT_EQ(shot->VY, 5);
  EXPECT_EQ(shot->Fixed, 1);
  EXPECT_EQ(shot->Width, 1);
  EXPECT_THROW(List.SetAnm(shot, 256), EListError);
  EXPECT_THROW(List.SetMv(shot, -1), EListError);
}

TEST_F(ShotListTest, SetAnmOnOneNodeShowsFrameZeroFor99TicksThenTheNode) {
  AddFrames();
  List.Anms[1].Add(3, 4);
  const PShotRec one = List.Add(0, 0, 0, 0);
  const PShotRec none = List.Add(0, 0, 0, 0);
  List.SetAnm(one, 1);
  List.SetAnm(none, 2);
  // After 98 ticks the sentinel, which lasts 99, is still current. Tick 99 follows its Next to
  // node 1, whose frame 3 is 6 wide. The sentinel of an empty script links to itself, so that shot
  // comes back to it each time and does not die.
  for (int tick = 1; tick <= 98; ++tick) List.Move();
  EXPECT_EQ(one->Anm->Frame, 0);
  List.Move();
  EXPECT_EQ(one->Anm, List.Anms[1].Items(1));
  EXPECT_EQ(one->Width, List.Bmps.Items(3)->Width);
  EXPECT_EQ(none->Anm, List.Anms[2].Items(0));  // an empty script loops on its sentinel
  for (int tick = 1; tick <= 300; ++tick) List.Move();
  EXPECT_EQ(none->Anm, List.Anms[2].Items(0));
  EXPECT_EQ(none->Alive, 1);
}

TEST_F(ShotListTest, SetMvKeepsVelocityUntilTheNextMove) {
  List.Mvs[3].Add(2, 7, 10);
  List.Mvs[3].Add(2, 7, 10);
  const PShotRec shot = List.Add(0, 0, 0, 0);
  shot->VX = 5;
  shot->VY = 5;
  // SetMv changes only the node and its counter. The new step (2, 7) reaches VX and VY when Move
  // next reads the node.
  List.SetMv(shot, 3);
  EXPECT_EQ(shot->VX, 5);
  EXPECT_EQ(shot->VY, 5);
  List.Move();
  EXPECT_EQ(shot->VX, 2);
  EXPECT_EQ(shot->VY, 7);
}

struct PackCase {
  std::vector<bool> Alive;
  std::vector<int> Kept;  // the Kind, i.e. spawn number, of the survivors
};

class PackTest : public ShotListTest, public ::testing::WithParamInterface<PackCase> {};

TEST_P(PackTest, RemovesDeadShotsKeepingTheOrder) {
  const PShotRec dummy = List.GetShot(0);
  for (std::size_t i = 0; i < GetParam().Alive.size(); ++i) {
    const PShotRec shot = List.Add(0, 0, 0, 0);
    // Survivors are identified by Kind rather than by pointer, since Pack releases the records it
    // removes.
    shot->Kind = static_cast<std::int32_t>(i + 1);
    shot->Alive = GetParam().Alive[i] ? 1 : 0;
  }
  List.Pack();
  ASSERT_EQ(List.ShotCount(), static_cast<std::int32_t>(GetParam().Kept.size()));
  for (std::size_t i = 0; i < GetParam().Kept.size(); ++i) {
    EXPECT_EQ(List.GetShot(static_cast<std::int32_t>(i + 1))->Kind, GetParam().Kept[i]);
  }
  EXPECT_EQ(List.GetShot(0), dummy);
  EXPECT_EQ(List.Busy, 0);
}

// In the first case shots 2 and 4 are dead, so 1, 3 and 5 close up to indexes 1, 2 and 3. The
// others cover none left, none spawned, dead ones at both ends and nothing to remove.
INSTANTIATE_TEST_SUITE_P(
    Engine, PackTest,
    ::testing::Values(PackCase{{true, false, true, false, true}, {1, 3, 5}},
                      PackCase{{false, false, false}, {}}, PackCase{{}, {}},
                      PackCase{{false, true, true, false}, {2, 3}}, PackCase{{true, true}, {1, 2}}));

// --- Busy --------------------------------------------------------------------

struct GuardedCase {
  const char* Name;
  // A plain function pointer is enough because the lambdas below capture nothing; the list comes
  // in as an argument.
  void (*Run)(TShotList& list);
};

class BusyCheck : public ShotListTest, public ::testing::WithParamInterface<GuardedCase> {};

// On the one thread nothing can clear Busy while an operation would wait for
// it: a guarded operation called inside another ends the program at once
// instead of hanging.
TEST_P(BusyCheck, AGuardedOperationInsideAnotherEndsTheProgram) {
  // Setting the flag by hand stands for an outer operation still in progress. The death test runs
  // the call in a child process and matches the message against its error output.
  List.Busy = 1;
  EXPECT_DEATH(GetParam().Run(List), "a guarded operation was called inside another one");
}

TEST_P(BusyCheck, TakesTheFlagAndClearsItAgain) {
  AddFrames();
  Scripts(1, 2);
  // Gives Pack and Move a real shot to work on. This Add is guarded as well, so it must clear Busy
  // or the call below would end the program.
  List.Add(1, 1, 0, 0);
  GetParam().Run(List);
  EXPECT_EQ(List.Busy, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, BusyCheck,
    ::testing::Values(GuardedCase{"Add", [](TShotList& l) { l.Add(0, 0, 0, 0); }},
                      GuardedCase{"AddFix", [](TShotList& l) { l.AddFix(0, 0, 0, 1, 1); }},
                      GuardedCase{"Pack", [](TShotList& l) { l.Pack(); }},
                      GuardedCase{"Move", [](TShotList& l) { l.Move(); }}),
    [](const ::testing::TestParamInfo<GuardedCase>& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace rupomo
