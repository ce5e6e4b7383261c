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

TEST(Allocation, MoveAndDrawAllocateNothing) {
  test::Engine engine;
  TShotList& list = engine.List;
  TBitmap frame;
  test::Solid(frame, 8, 8, 0x0000FF);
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
  allocations = 0;
  for (int tick = 0; tick < 10; ++tick) {
    list.Move();
    list.Draw(0, 0);
  }
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace rupomo
