// The per-tick passes must not allocate: counts every operator new of this
// test program while a pass runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "EngineFixture.h"
#include "units/ShotList.h"

namespace {
int allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace rupomo {
namespace {

// As the saver runs them: a sprite that draws (its key colour, the top-left
// pixel's, only in that corner) and damage tracking on, the damage taken
// after each tick. The list of damage keeps its room from tick to tick.
TEST(Allocation, MoveAndDrawAllocateNothing) {
  test::Engine engine;
  TShotList& list = engine.List;
  TCanvas& back = engine.Back.Canvas();
  back.SetDamageTracking(true);
  TBitmap frame;
  test::Solid(frame, 8, 8, 0x0000FF);
  frame.Canvas().SetPixel(0, 0, 0x000000);
  list.Bmps.Add(frame);
  list.Anms[1].Add(1, 1);
  list.Anms[1].Add(1, 2);
  list.Mvs[1].Add(1, 1, 1);
  list.Mvs[1].Add(-1, 0, 3);
  const PShotRec target = list.Add(1, 1, 20, 20);
  for (std::int32_t mode : {0, 1, 2, 3, -1}) {
    const PShotRec shot = list.Add(1, 1, 0, 0);
    shot->Mode = mode;
    shot->SetTarget(target);
    list.AddFix(1, 5, 5, 1, 0)->Color = 0x00FFFF;
  }
  auto tick = [&] {
    list.Move();
    list.Draw(0, 0);
  };
  tick();  // the first tick sizes the damage list
  back.TakeDamage();
  int counted = 0;
  for (int n = 0; n < 10; ++n) {
    allocations = 0;
    tick();
    counted += allocations;
    EXPECT_FALSE(back.TakeDamage().empty()) << "tick " << n << " drew nothing";
  }
  EXPECT_EQ(counted, 0);
  EXPECT_NE(back.Pixel(target->X + 4, target->Y + 4), test::Engine::kBackground) << "the sprite drew nothing";
}

}  // namespace
}  // namespace rupomo
