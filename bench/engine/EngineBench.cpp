// Costs of one saver frame's drawing: the masked sprite pass, and a full
// back-buffer copy measured next to a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "units/ShotList.h"
#include "vcl/Graphics.h"

namespace rupomo {
namespace {

// Times drawing and moving 100 shots, and copying a full frame in three ways. Each benchmark
// builds its bitmaps before its loop, so the set-up is not timed. The two shot benchmarks share
// Scene, which scatters one figure over a noise background, while the copies go from a noise
// bitmap to a second one. ClobberMemory in each loop makes the compiler treat the written memory
// as read.
constexpr std::int32_t kScreenWidth = 1920;
constexpr std::int32_t kScreenHeight = 1080;

// A generator that wraps at 32 bits, so equal seeds give equal pictures. The shift leaves 24-bit
// pixels: seed 1 steps to 1015568748 and stores 3967065.
void FillNoise(TBitmap& bmp, std::uint32_t seed) {
  const platform::PixelBuffer pixels = bmp.Pixels();
  for (std::int32_t y = 0; y < pixels.Height; ++y) {
    for (std::int32_t x = 0; x < pixels.Width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      pixels.Bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.Stride) + static_cast<std::size_t>(x)] =
          seed >> 8;
    }
  }
}

// A 64 x 64 figure on a key-coloured ground: a filled circle.
void FillFigure(TBitmap& bmp) {
  bmp.SetSize(64, 64);
  bmp.Canvas().Brush.Color = 0xFF00FF;
  bmp.Canvas().FillRect(Rect(0, 0, 64, 64));
  for (std::int32_t y = 0; y < 64; ++y) {
    for (std::int32_t x = 0; x < 64; ++x) {
      // Only distances below 30 from the centre are painted, so x runs from 3 to 61 and the low
      // byte from 0xC3 to 0xFD, without a carry into the next one.
      if ((x - 32) * (x - 32) + (y - 32) * (y - 32) < 30 * 30) bmp.Canvas().SetPixel(x, y, 0x2050C0 + static_cast<TColor>(x));
    }
  }
}

struct Scene {
  explicit Scene(TColor tint) : Back(kScreenWidth, kScreenHeight), List(Back.Canvas()) {
    FillNoise(Back, 1);
    TBitmap figure;
    FillFigure(figure);
    List.Bmps.Add(figure);
    List.Anms[1].Add(1, 1000);
    List.Anms[1].Add(1, 1000);
    std::uint32_t seed = 7;
    for (int i = 0; i < 100; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Gives -32 to 1951, so some shots lie partly or wholly past the edges. The fixed seed
      // repeats the same places in each run.
      const auto x = static_cast<std::int32_t>(seed % (kScreenWidth + 64)) - 32;
      seed = seed * 1664525u + 1013904223u;
      const auto y = static_cast<std::int32_t>(seed % (kScreenHeight + 64)) - 32;
      List.AddFix(1, x, y, 3, 0)->Color = tint;
    }
  }
  // Has to stay declared before List, whose initialiser uses its canvas.
  TBitmap Back;
  TShotList List;
};

void BM_Draw100Shots(benchmark::State& state) {
  Scene scene(static_cast<TColor>(state.range(0)));
  for (auto _ : state) {
    scene.List.Draw(0, 0);
    benchmark::ClobberMemory();
  }
  // Counts shots, not frames, so the reported rate is per shot.
  state.SetItemsProcessed(state.iterations() * 100);
}
// Runs once with tint 0 and once with 0x0000FF.
BENCHMARK(BM_Draw100Shots)->Arg(0)->Arg(0x0000FF)->ArgName("tint");

void BM_Move100Shots(benchmark::State& state) {
  Scene scene(0);
  for (auto _ : state) {
    scene.List.Move();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Move100Shots);

void BM_FullCanvasSrcCopy(benchmark::State& state) {
  TBitmap desktop(kScreenWidth, kScreenHeight), back(kScreenWidth, kScreenHeight);
  FillNoise(desktop, 3);
  for (auto _ : state) {
    back.Canvas().Draw(0, 0, desktop);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kScreenWidth * kScreenHeight * 4);
}
BENCHMARK(BM_FullCanvasSrcCopy);

void BM_FullCanvasMemcpy(benchmark::State& state) {
  TBitmap desktop(kScreenWidth, kScreenHeight), back(kScreenWidth, kScreenHeight);
  FillNoise(desktop, 3);
  // Equals the 8294400 bytes that the canvas copies report per iteration, which keeps the rates
  // comparable.
  const std::size_t bytes = std::size_t{kScreenWidth} * kScreenHeight * 4;
  for (auto _ : state) {
    std::memcpy(back.Pixels().Bits, desktop.Pixels().Bits, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FullCanvasMemcpy);

// The same copy when the rows cannot be merged into one block (the source
// is one pixel wider), so it runs one memmove per row.
void BM_FullCanvasSrcCopyRowByRow(benchmark::State& state) {
  TBitmap desktop(kScreenWidth + 1, kScreenHeight), back(kScreenWidth, kScreenHeight);
  FillNoise(desktop, 3);
  for (auto _ : state) {
    back.Canvas().Draw(0, 0, desktop);
    benchmark::ClobberMemory();
  }
  // Counts the target's width; the source's extra column is left out.
  state.SetBytesProcessed(state.iterations() * kScreenWidth * kScreenHeight * 4);
}
BENCHMARK(BM_FullCanvasSrcCopyRowByRow);

}  // namespace
}  // namespace rupomo

BENCHMARK_MAIN();
