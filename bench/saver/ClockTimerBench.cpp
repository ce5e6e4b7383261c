// The cost of one frame tick at full-HD and 4K with a busy screen (about 20
// characters and 40 effects): the plain path, which lays the whole snapshot
// into the back buffer and shows the whole frame every tick, against the
// path that restores and shows only what changed. Next to them, the plain
// path's floor: its two full-frame copies (snapshot to back buffer, back
// buffer to window). And one figure's draw: the mask's AND pass and the
// image's OR pass against the one pass over the figure's runs.
// At 4K also with the characters at scale 2, as on a screen set to 200 %:
// the same number of characters, each four times the area.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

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
  Bench(std::int32_t width, std::int32_t height, std::int32_t scale = 1) {
    HeadlessPlatform::Options options;
    options.DisplayScale = scale;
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
    const std::int32_t w = saver->CastWidth();
    const std::int32_t h = saver->CastHeight();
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

// Arguments: width, height, 1 for the plain full-frame path, and the scale.
void BM_ClockTimer(benchmark::State& state) {
  Bench bench(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)),
              static_cast<std::int32_t>(state.range(3)));
  if (!bench.platform->MessageBoxes.empty()) {
    state.SkipWithError(bench.platform->MessageBoxes.front().Text.c_str());
    return;
  }
  bench.saver->FullFrames = state.range(2) != 0;
  auto& window = *bench.platform->OwnWindows().front();
  double shownPixels = 0;
  double shownAreas = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.TopUp();
    const int presents = window.PresentCount;
    state.ResumeTiming();
    bench.saver->ClockTimer();
    state.PauseTiming();
    if (window.PresentCount != presents) {
      for (const auto& area : window.LastPresented) {
        shownPixels += static_cast<double>(area.Right - area.Left) * (area.Bottom - area.Top);
        shownAreas += 1;
      }
    }
    state.ResumeTiming();
  }
  state.counters["characters"] = kCharacters;
  state.counters["effects"] = kEffects;
  // What reached the window per tick.
  state.counters["shown_px"] = benchmark::Counter(shownPixels, benchmark::Counter::kAvgIterations);
  state.counters["areas"] = benchmark::Counter(shownAreas, benchmark::Counter::kAvgIterations);
}

void BM_TwoFullFrameCopies(benchmark::State& state) {
  Bench bench(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)));
  for (auto _ : state) {
    bench.saver->Back->Canvas().Draw(0, 0, *bench.saver->Desktop);
    bench.saver->Canvas().Draw(0, 0, *bench.saver->Back);
    benchmark::ClobberMemory();
  }
}

// Every frame of both sheets, each drawn at its own place of the back buffer
// over the desktop snapshot. Argument: 1 for the one-pass draw, 0 for the
// two passes. The time per frame is the inverse of items_per_second.
void BM_DrawFrame(benchmark::State& state) {
  Bench bench(1920, 1080);
  const bool onePass = state.range(0) != 0;
  TCanvas& back = bench.saver->Back->Canvas();
  back.Draw(0, 0, *bench.saver->Desktop);
  std::vector<PBmpRec> frames;
  for (TShotList* list : {bench.saver->Chars.get(), bench.saver->Effects.get()}) {
    for (std::int32_t i = 1; list->Bmps.Find(i) != nullptr; ++i) frames.push_back(list->Bmps.Items(i));
  }
  for (auto _ : state) {
    std::int32_t x = 7;
    for (const PBmpRec frame : frames) {
      x = (x + 211) % 1800;
      const std::int32_t y = (x * 7) % 1000;
      if (onePass) {
        back.DrawMasked(x, y, frame->Masked);
      } else {
        back.CopyMode = SRCAND;
        back.Draw(x, y, *frame->Mask);
        back.CopyMode = SRCPAINT;
        back.Draw(x, y, *frame->Image);
        back.CopyMode = SRCCOPY;
      }
    }
    benchmark::DoNotOptimize(back.TakeDamage());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames.size()));
}

BENCHMARK(BM_ClockTimer)
    ->ArgNames({"width", "height", "full", "scale"})
    ->Args({1920, 1080, 1, 1})
    ->Args({1920, 1080, 0, 1})
    ->Args({3840, 2160, 1, 1})
    ->Args({3840, 2160, 0, 1})
    ->Args({3840, 2160, 0, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawFrame)->ArgNames({"one_pass"})->Arg(0)->Arg(1);
BENCHMARK(BM_TwoFullFrameCopies)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rupomo

BENCHMARK_MAIN();
