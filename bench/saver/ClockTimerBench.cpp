// The cost of one frame tick at full-HD and 4K with a busy screen (about 20
// characters and 40 effects), next to its floor: the two full-frame copies
// every tick makes (snapshot to back buffer, back buffer to window).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "HeadlessPlatform.h"
#include "HeadlessSettings.h"
#include "core/Random.h"
#include "units/SettingsFile.h"
#include "units/RupomoSaverF.h"
#include "vcl/Forms.h"

namespace rupomo {
namespace {

using platform::headless::HeadlessPlatform;
using platform::headless::HeadlessSystem;

constexpr std::int32_t kCharacters = 20;
constexpr std::int32_t kEffects = 40;

struct Bench {
  Bench(std::int32_t width, std::int32_t height) {
    HeadlessPlatform::Options options;
    options.DesktopWidth = width;
    options.DesktopHeight = height;
    options.InMemoryProfile = true;
    platform = std::make_unique<HeadlessPlatform>(system, options);
    rupomo::testing::SetSettings(*platform, 30, 30);
    for (std::size_t i = 0; i < platform->Desktop.size(); ++i) {
      platform->Desktop[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFFu;
    }
    app = std::make_unique<TApplication>(*platform);
    saver = &app->CreateForm<TRupomoSaver>();
    saver->Show();
    platform->ProcessMessages();
  }

  // Keeps the screen as busy as the benchmark says: characters of the
  // emitting kinds anywhere on it, effects of every script.
  void TopUp() {
    static constexpr std::int32_t kKinds[] = {1, 4, 5, 7, 8, 3};
    const std::int32_t w = saver->Back->Width();
    const std::int32_t h = saver->Back->Height();
    while (saver->Chars->ShotCount() < kCharacters) {
      const PShotRec shot = saver->Chars->Add(3, 3, place.Random(w - 64), place.Random(h - 64));
      SetKind(*saver->Chars, shot, kKinds[place.Random(6)]);
    }
    while (saver->Effects->ShotCount() < kEffects) {
      saver->Effects->AddFix(place.Random(4) + 1, place.Random(w - 16), place.Random(h - 16), 1, -1);
    }
  }

  HeadlessSystem system;
  std::unique_ptr<HeadlessPlatform> platform;
  std::unique_ptr<TApplication> app;
  TRupomoSaver* saver = nullptr;
  TRandom place;
};

void BM_ClockTimer(benchmark::State& state) {
  Bench bench(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)));
  if (!bench.platform->MessageBoxes.empty()) {
    state.SkipWithError(bench.platform->MessageBoxes.front().Text.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    bench.TopUp();
    state.ResumeTiming();
    bench.saver->ClockTimer();
  }
  state.counters["characters"] = kCharacters;
  state.counters["effects"] = kEffects;
}

void BM_TwoFullFrameCopies(benchmark::State& state) {
  Bench bench(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)));
  for (auto _ : state) {
    bench.saver->Back->Canvas().Draw(0, 0, *bench.saver->Desktop);
    bench.saver->Canvas().Draw(0, 0, *bench.saver->Back);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_ClockTimer)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoFullFrameCopies)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rupomo

BENCHMARK_MAIN();
