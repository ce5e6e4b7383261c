/*
 * Steps shots through TShotList::Move and checks velocity, position, counters and script nodes
 * tick by tick. The cases cover scripted, fixed, coasting, accelerating and homing shots, then
 * lost targets, end nodes and 32-bit wrapping. A tick settles the velocity first and adds it to
 * the position, and it advances the animation and movement scripts as well. Tests spawn shots into
 * the List of the shared Engine fixture and often overwrite fields afterwards, since spawning sets
 * velocity and mode itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "EngineFixture.h"
#include "units/ShotList.h"

namespace rupomo {
namespace {

using test::Engine;
using test::Solid;

using test::kMax;
using test::kMin;

class MoveTest : public ::testing::Test, public Engine {
 protected:
  // Frame i is 10 * i wide and i high, so a shot's Width tells which frame it took: 10, 20 or 30.
  MoveTest() {
    for (std::int32_t i = 1; i <= 3; ++i) {
      TBitmap frame;
      Solid(frame, 10 * i, i, 0x0000FF);
      List.Bmps.Add(frame);
    }
  }
  // A shot on movement script 1 standing on a node with step (dx, dy), held
  // long enough not to step during a test.
  PShotRec ShotOnStep(std::int32_t dx, std::int32_t dy) {
    // Two nodes are needed because Add leaves a shot on script 0 when the script has fewer. The
    // nodes are added only once, so a second call in the same test reuses the first step and
    // ignores its own dx and dy.
    TMvList& script = List.Mvs[1];
    if (script.Count() == 0) {
      script.Add(dx, dy, 1000);
      script.Add(dx, dy, 1000);
    }
    return List.Add(0, 1, 0, 0);
  }
};

// Entry 0 is the dummy that a list is created with. Move passes over it, so even its Age stays 0.
TEST_F(MoveTest, DummyOnlyListStaysAsItIs) {
  const TShotRec before = *List.GetShot(0);
  List.Move();
  const TShotRec& after = *List.GetShot(0);
  EXPECT_EQ(after.X, before.X);
  EXPECT_EQ(after.VX, before.VX);
  EXPECT_EQ(after.Age, 0);
  EXPECT_EQ(after.AnmCount, 0);
  EXPECT_EQ(after.MvCount, 0);
  EXPECT_EQ(List.Busy, 0);
}

struct Tick {
  std::int32_t VX, VY, X, Y, MvCount;
  std::int32_t Node;  // index of the current movement node after the tick
};

// Scripted mode takes each tick's velocity from the node current at the
// start of that tick, also on the tick the script moves on.
TEST_F(MoveTest, ScriptedVelocityComesFromTheNodeCurrentAtTheStartOfTheTick) {
  List.Mvs[2].Add(1, 0, 2);
  List.Mvs[2].Add(5, -1, 1);
  List.Mvs[2].Add(0, 3, -4);  // below 1: holds for one tick
  const PShotRec shot = List.Add(0, 2, 10, 10);
  // On tick 2 the shot still moves by (1, 0) to X = 12, although MvCount reaches the duration 2,
  // resets to 0 and the script goes on to node 2. The step (5, -1) first shows on tick 3, giving X
  // = 17 and Y = 9. Tick 4 wraps from node 3 back to node 1.
  const std::vector<Tick> ticks = {
      {1, 0, 11, 10, 1, 1}, {1, 0, 12, 10, 0, 2}, {5, -1, 17, 9, 0, 3},
      {0, 3, 17, 12, 0, 1}, {1, 0, 18, 12, 1, 1}, {1, 0, 19, 12, 0, 2},
  };
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    List.Move();
    const Tick& t = ticks[i];
    EXPECT_EQ(shot->VX, t.VX) << "tick " << i + 1;
    EXPECT_EQ(shot->VY, t.VY) << "tick " << i + 1;
    EXPECT_EQ(shot->X, t.X) << "tick " << i + 1;
    EXPECT_EQ(shot->Y, t.Y) << "tick " << i + 1;
    EXPECT_EQ(shot->MvCount, t.MvCount) << "tick " << i + 1;
    EXPECT_EQ(shot->Mv, List.Mvs[2].Items(t.Node)) << "tick " << i + 1;
    EXPECT_EQ(shot->Age, static_cast<std::int32_t>(i + 1));
  }
}

TEST_F(MoveTest, FixedShotKeepsVelocityAndMovementNodeWhileCounting) {
  const PShotRec shot = List.AddFix(0, 0, 0, 2, -3);
  const PMvRec node = shot->Mv;
  // 150 ticks exceed the 99 that the sentinel of script 0 lasts, so a script that did step would
  // have reset MvCount by now. The position is 150 * 2 = 300 and 150 * -3 = -450.
  for (int tick = 1; tick <= 150; ++tick) List.Move();
  EXPECT_EQ(shot->VX, 2);
  EXPECT_EQ(shot->VY, -3);
  EXPECT_EQ(shot->X, 300);
  EXPECT_EQ(shot->Y, -450);
  EXPECT_EQ(shot->Mv, node);
  EXPECT_EQ(shot->MvCount, 150);  // never reset: the script does not step
}

class CoastingModes : public MoveTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(CoastingModes, KeepVelocityButStillMoveAndStepScripts) {
  List.Anms[1].Add(1, 1);
  List.Anms[1].Add(2, 1);
  // The step (9, 9) differs from the velocity set below, so taking velocity from the node would
  // show up in VX and VY.
  const PShotRec shot = ShotOnStep(9, 9);
  List.SetAnm(shot, 1);
  shot->Mode = GetParam();
  shot->VX = -2;
  shot->VY = 3;
  List.Move();
  List.Move();
  EXPECT_EQ(shot->Mode, GetParam());
  EXPECT_EQ(shot->VX, -2);
  EXPECT_EQ(shot->VY, 3);
  EXPECT_EQ(shot->X, -4);
  EXPECT_EQ(shot->Y, 6);
  EXPECT_EQ(shot->Anm, List.Anms[1].Items(1));  // node 1 -> 2 -> 1
  EXPECT_EQ(shot->Width, 10);
}

// These mode values, the integer extremes included, must leave the velocity alone and must survive
// Move unchanged.
INSTANTIATE_TEST_SUITE_P(Engine, CoastingModes, ::testing::Values(-1, 4, -7, kMin, kMax));

// The source is FixVX/FixVY for a fixed shot and the current node's step for a scripted one. The
// fixed shot starts at VY = 1, so its velocities are 2, 3 and 4, and Y sums them after the
// increase. The scripted shot starts at rest and runs through VX = 2, 4 and 6.
TEST_F(MoveTest, AcceleratingAddsTheVelocitySourceEveryTick) {
  const PShotRec fixed = List.AddFix(0, 0, 0, 0, 1);
  fixed->Mode = mmAccelerating;
  const PShotRec scripted = ShotOnStep(2, -1);
  scripted->Mode = mmAccelerating;
  scripted->VX = 0;
  scripted->VY = 0;
  for (int tick = 1; tick <= 3; ++tick) List.Move();
  EXPECT_EQ(fixed->VX, 0);
  EXPECT_EQ(fixed->VY, 4);
  EXPECT_EQ(fixed->Y, 2 + 3 + 4);
  EXPECT_EQ(scripted->VX, 6);
  EXPECT_EQ(scripted->VY, -3);
  EXPECT_EQ(scripted->X, 2 + 4 + 6);
}

struct HomingCase {
  const char* Name;
  bool Fixed;
  // P is the speed along the line to the target and Q the speed across it.
  std::int32_t P, Q;    // FixVX/FixVY, or the movement node's DX/DY
  std::int32_t VX, VY;  // velocity before the tick
  std::int32_t Mode;
  std::int32_t TargetX, TargetY;
  // After one tick:
  std::int32_t NewVX, NewVY, NewMode;
};

class Homing : public MoveTest, public ::testing::WithParamInterface<HomingCase> {};

// With (dx, dy) leading to the target and d the rounded distance, the turned step is ((P * dx - Q
// * dy) / d, (P * dy + Q * dx) / d). Homing replaces the velocity with it, steering adds it. For P
// = 5, Q = 0 and target (30, 40), d is 50 and the step is (3, 4); steering from (5, 0) therefore
// gives (8, 4).
TEST_P(Homing, TurnsTheVelocitySourceTowardTheTarget) {
  const HomingCase& c = GetParam();
  const PShotRec target = List.Add(0, 0, c.TargetX, c.TargetY);
  // The target comes earlier in the same list, so it is stepped before the shot. Coasting at zero
  // velocity keeps it at the coordinates the case gives.
  target->Mode = mmCoasting;
  target->VX = 0;
  target->VY = 0;
  const PShotRec shot = c.Fixed ? List.AddFix(0, 0, 0, c.P, c.Q) : ShotOnStep(c.P, c.Q);
  shot->VX = c.VX;
  shot->VY = c.VY;
  shot->Mode = c.Mode;
  shot->SetTarget(target);
  List.Move();
  EXPECT_EQ(shot->VX, c.NewVX);
  EXPECT_EQ(shot->VY, c.NewVY);
  EXPECT_EQ(shot->X, c.NewVX);
  EXPECT_EQ(shot->Y, c.NewVY);
  EXPECT_EQ(shot->Mode, c.NewMode);
  EXPECT_EQ(shot->Target.lock().get(), target);  // reaching it does not forget it
}

// In the arrival cases the old velocity is kept, the turned step is not applied and the mode
// becomes coasting. Speed counts as |VX| + |VY|: for (3, -2) that is 5, equal to the distance 5,
// although the straight-line speed is only about 3.6. On the target itself 0 meets 0, which ends
// homing before the division by distance.
INSTANTIATE_TEST_SUITE_P(
    Engine, Homing,
    ::testing::Values(
        HomingCase{"FixedShotTurnsToward345", true, 5, 0, 5, 0, mmHoming, 30, 40, 3, 4, mmHoming},
        HomingCase{"SteeringAddsTheTurnedStep", true, 5, 0, 5, 0, mmSteering, 30, 40, 8, 4, mmSteering},
        // sqrt(5) rounds to 2; 0.5 rounds to 0 and 1.5 to 2.
        HomingCase{"RoundedDistanceAndHalvesToEven", false, 1, 1, 0, 0, mmHoming, 2, 1, 0, 2, mmHoming},
        HomingCase{"ArrivesWhenSpeedReachesDistance", false, 1, 1, 3, 4, mmHoming, 4, 3, 3, 4, mmCoasting},
        HomingCase{"EqualSpeedAndDistanceEndsHoming", true, 9, 9, 3, -2, mmSteering, 5, 0, 3, -2, mmCoasting},
        HomingCase{"StandingOnTheTargetEndsWithoutDividing", true, 9, 9, 0, 0, mmHoming, 0, 0, 0, 0, mmCoasting},
        // Q runs a quarter turn clockwise from the line to the target.
        HomingCase{"AcrossTheLineIsClockwise", true, 0, 4, 0, 0, mmHoming, 10, 0, 0, 4, mmHoming},
        // u = -5 over a distance of 2: -2.5 goes to -2, not away from zero.
        HomingCase{"NegativeHalvesRoundToEven", true, -2, 1, 0, 0, mmHoming, 2, 1, -2, 0, mmHoming}),
    [](const ::testing::TestParamInfo<HomingCase>& param) { return std::string(param.param.Name); });

// --- Targets that are gone ---------------------------------------------------

// An empty reference, not merely an expired one.
bool IsNone(const std::weak_ptr<TShotRec>& target) {
  // An expired weak_ptr still refers to its old control block and so orders differently from an
  // empty one. Being equivalent both ways proves that the reference was reset, which expired()
  // alone could not show.
  const std::weak_ptr<TShotRec> none;
  return !target.owner_before(none) && !none.owner_before(target);
}

enum class Gone { None, Dead, PackedInOtherList, OtherListDestroyed };

class LostTarget : public MoveTest, public ::testing::WithParamInterface<Gone> {};

TEST_P(LostTarget, EndsHomingAndTheShotCoastsOnThatTick) {
  auto other = std::make_unique<TShotList>(Back.Canvas());
  const PShotRec target = other->Add(0, 0, 50, 0);
  const PShotRec shot = List.AddFix(0, 0, 0, 5, 0);
  shot->VX = 2;
  shot->VY = 1;
  shot->Mode = mmSteering;
  // Spawned after the homing shot so that it is stepped later in the same pass, which shows that
  // losing a target does not cut the pass short.
  const PShotRec after = List.AddFix(0, 0, 0, 7, 0);
  if (GetParam() != Gone::None) shot->SetTarget(target);
  switch (GetParam()) {
    case Gone::None:
      break;
    case Gone::Dead:
      // The other list still owns the record here, so the reference can be locked and only Alive
      // tells that the target is gone.
      target->Alive = 0;
      break;
    case Gone::PackedInOtherList:
      target->Alive = 0;
      other->Pack();  // releases the record the shot named
      break;
    case Gone::OtherListDestroyed:
      other.reset();
      break;
  }
  List.Move();
  EXPECT_EQ(shot->Mode, mmCoasting);
  EXPECT_TRUE(IsNone(shot->Target));
  // The velocity (2, 1) set above carries the shot on; the fixed step (5, 0) is not added on the
  // tick that finds the target missing.
  EXPECT_EQ(shot->X, 2);
  EXPECT_EQ(shot->Y, 1);
  EXPECT_EQ(after->X, 7);  // the shots after it are stepped as usual
  List.Move();
  EXPECT_EQ(shot->X, 4);
}

INSTANTIATE_TEST_SUITE_P(Engine, LostTarget,
                         ::testing::Values(Gone::None, Gone::Dead, Gone::PackedInOtherList,
                                           Gone::OtherListDestroyed));

TEST_F(MoveTest, TargetInAnotherListIsFollowedWhileItLives) {
  TShotList other(Back.Canvas());
  const PShotRec target = other.AddFix(0, 0, 100, 0, 0);
  const PShotRec shot = List.AddFix(0, 0, 0, 10, 0);
  shot->Mode = mmHoming;
  shot->VX = 0;
  shot->VY = 0;
  shot->SetTarget(target);
  List.Move();
  EXPECT_EQ(shot->VY, 10);  // straight down toward (0, 100)
  // Only List is moved, so the target stays where the test puts it. The shot is at (0, 10) now,
  // which makes the offset (300, 1) and the distance 300; the Y part, 10 * 1 / 300, rounds to 0.
  target->X = 300;
  target->Y = 11;  // it moves: now straight right of the shot
  List.Move();
  EXPECT_EQ(shot->VX, 10);
  EXPECT_EQ(shot->VY, 0);
  target->Alive = 0;
  other.Pack();
  List.Move();
  EXPECT_EQ(shot->Mode, mmCoasting);
  EXPECT_EQ(shot->X, 20);
}

// --- Scripts reaching their end ----------------------------------------------

TEST_F(MoveTest, EndNodesInBothScriptsOnOneTick) {
  List.Anms[1].Add(1, 1);
  // A node with duration 0 is an end node: reaching it sets Alive to 0. Both scripts hold their
  // first node for one tick and so reach their ends together.
  List.Anms[1].Add(3, 0);
  List.Mvs[1].Add(4, 0, 1);
  List.Mvs[1].Add(0, 0, 0);
  const PShotRec shot = List.Add(1, 1, 0, 0);
  EXPECT_EQ(shot->Width, 10);
  List.Move();
  EXPECT_EQ(shot->Alive, 0);
  EXPECT_EQ(shot->Anm, List.Anms[1].Items(2));
  EXPECT_EQ(shot->Width, 30);  // the end node's frame
  EXPECT_EQ(shot->Height, 3);
  EXPECT_EQ(shot->Mv, List.Mvs[1].Items(2));  // stepped although already dead
  EXPECT_EQ(shot->X, 4);
}

TEST_F(MoveTest, MovementEndNodeAloneKills) {
  List.Mvs[1].Add(1, 0, 2);
  List.Mvs[1].Add(1, 0, 0);
  const PShotRec shot = List.Add(0, 1, 0, 0);
  List.Move();
  EXPECT_EQ(shot->Alive, 1);
  // The first node lasts two ticks, so the shot dies on the tick that enters the end node, not one
  // tick later.
  List.Move();
  EXPECT_EQ(shot->Alive, 0);
}

TEST_F(MoveTest, DeadShotIsStillSteppedUntilPacked) {
  List.Anms[1].Add(1, 1);
  List.Anms[1].Add(2, 1);
  const PShotRec shot = ShotOnStep(3, 0);
  List.SetAnm(shot, 1);
  // Alive is cleared by hand; Move neither skips the shot nor revives it, and only Pack takes it
  // out of the list.
  shot->Alive = 0;
  List.Move();
  EXPECT_EQ(shot->X, 3);
  EXPECT_EQ(shot->Age, 1);
  EXPECT_EQ(shot->Anm, List.Anms[1].Items(2));
  EXPECT_EQ(shot->Width, 20);
  EXPECT_EQ(shot->Alive, 0);
}

TEST_F(MoveTest, FrameOutsideTheImageListKeepsTheLastSize) {
  List.Anms[1].Add(1, 1);
  // A missing frame raises an error when a shot is spawned on it, but a script that reaches one
  // during Move just leaves Width and Height as they were.
  List.Anms[1].Add(77, 1);
  const PShotRec shot = List.Add(1, 0, 0, 0);
  List.Move();
  EXPECT_EQ(shot->Anm->Frame, 77);
  EXPECT_EQ(shot->Width, 10);
}

TEST_F(MoveTest, PositionsVelocitiesAndCountersWrapAt32Bits) {
  const PShotRec shot = List.AddFix(0, kMax, kMin, 1, -1);
  shot->Age = kMax;
  List.Move();
  EXPECT_EQ(shot->X, kMin);
  EXPECT_EQ(shot->Y, kMax);
  EXPECT_EQ(shot->Age, kMin);

  const PShotRec fast = List.AddFix(0, 0, 0, kMax, 0);
  fast->Mode = mmAccelerating;
  List.Move();
  // Adding kMax to itself gives 2^32 - 2 in unsigned arithmetic, which reads as -2 when signed.
  EXPECT_EQ(fast->VX, static_cast<std::int32_t>(static_cast<std::uint32_t>(kMax) * 2u));
}

TEST_F(MoveTest, HomingFarAcrossTheRangeStaysDefined) {
  // The distance exceeds the int32 range and the products wrap.
  const PShotRec target = List.AddFix(0, kMax, -kMax, 0, 0);
  const PShotRec shot = List.AddFix(0, 0, 0, kMax, kMax);
  shot->Mode = mmSteering;
  shot->VX = 0;
  shot->VY = 0;
  shot->SetTarget(target);
  List.Move();
  EXPECT_EQ(shot->Mode, mmSteering);
  // A wrapped 32-bit value is at most 2^31 in size, while the distance is about 3.04e9. The
  // quotient is thus at most about 0.71 either way and rounds to -1, 0 or 1.
  EXPECT_LE(std::abs(shot->VX), 1);
  EXPECT_LE(std::abs(shot->VY), 1);
}

}  // namespace
}  // namespace rupomo
