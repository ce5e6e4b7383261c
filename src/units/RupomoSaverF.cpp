#include "units/RupomoSaverF.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "core/CommandLine.h"
#include "core/Wrap.h"
#include "units/SettingsFile.h"
#include "vcl/SysUtils.h"

namespace rupomo {
namespace {

platform::WindowSpec FormResource(const TSaverPlacement& placement) {
  platform::WindowSpec spec;
  spec.Caption = "RupomoSaver";
  spec.Kind = platform::WindowKind::Saver;
  spec.HideCursor = true;
  spec.Background = 0x000000;
  if (placement.GivenWindow != 0) {
    spec.Kind = platform::WindowKind::Given;
    spec.Given = placement.GivenWindow;
    spec.HideCursor = false;  // the daemon's pointer, not ours
  }
  return spec;
}

struct AnmNode {
  std::int32_t Frame;
  std::int32_t Duration;
};
struct MvNode {
  std::int32_t DX;
  std::int32_t DY;
  std::int32_t Duration;
};

// Characters: animation and movement script K drive kind K. A single step
// is written twice: a shot starts on a script only when it has two nodes.
const std::array<std::initializer_list<AnmNode>, 8> kCharAnimations = {{
    {{22, 2}, {23, 2}, {24, 2}, {25, 2}, {26, 2}, {27, 10}},       // 1: cloak flourish, ending in a pose
    {{10, 2}, {10, 2}},                                            // 2: standing
    {{1, 2}, {2, 2}, {3, 2}, {4, 2}},                              // 3: running
    {{1, 1}, {2, 1}, {3, 1}, {4, 1}},                              // 4: dashing
    {{11, 2}, {12, 2}, {13, 4}, {14, 2}, {15, 10}},                // 5: attack move
    {{5, 2}, {6, 2}, {7, 2}, {8, 2}, {7, 2}, {8, 10}, {9, 10}},    // 6: dive, lie, get up
    {{16, 2}, {17, 2}, {18, 2}, {19, 2}},                          // 7: spinning in the cloak
    {{20, 2}, {21, 2}},                                            // 8: wrapped in the cloak
}};
const std::array<std::initializer_list<MvNode>, 8> kCharMovements = {{
    {{0, 0, 4}, {0, 0, 4}},
    {{0, 0, 2}, {0, 0, 2}},
    {{2, 0, 4}, {2, 0, 4}},
    {{16, 0, 2}, {16, 0, 2}},
    {{10, 0, 4}, {6, -8, 2}, {4, 16, 1}, {2, 0, 4}, {0, 0, 8}},  // fast forward, a hop, a stop
    {{2, 0, 4}, {0, 0, 16}, {0, 0, 10}},
    {{4, 0, 4}, {4, 0, 4}},
    {{0, 0, 2}, {0, 0, 2}},
}};
// Effects end at their node of duration 0, whose frame is never drawn.
const std::array<std::initializer_list<AnmNode>, 4> kEffectAnimations = {{
    {{3, 2}, {6, 1}, {3, 0}},
    {{1, 2}, {2, 2}, {3, 2}, {3, 0}},
    {{4, 2}, {5, 2}, {6, 2}, {6, 0}},
    {{7, 2}, {8, 2}, {9, 2}, {9, 0}},
}};

// How a kind moves on: after Threshold ticks (Age > Threshold) the next kind
// is Random(Choices) + First. Characters of kinds 1 and 8 are 64 pixels high
// and standing ones 48, so the change to standing moves them 16 down.
struct KindRule {
  std::int32_t Threshold;
  std::int32_t Choices;
  std::int32_t First;
  bool DropToStanding;
};
constexpr std::array<KindRule, 8> kKindRules = {{
    {19, 2, 1, true},
    {5, 2, 2, false},
    {10, 3, 2, false},
    {15, 5, 3, false},
    {18, 4, 1, false},
    {24, 2, 2, false},
    {7, 2, 7, false},
    {7, 2, 8, true},
}};
constexpr std::int32_t kStanding = 2;
constexpr std::int32_t kStandingDrop = 16;
constexpr std::int32_t kMargin = 30;  // how far beyond an edge a character may go
constexpr std::int32_t kRunning = 3;  // the kind, and the scripts, of a new character
constexpr int kWindowWalkLimit = 1001;  // windows the walk examines at most
void LoadBitmapResource(platform::Platform& platform, TBitmap& bitmap, const std::string& name) {
  const std::vector<std::uint8_t> bytes = platform.BitmapResource(name);
  if (bytes.empty()) throw EResNotFound(name);
  bitmap.LoadFromBmp(bytes);
}

}  // namespace

void SetKind(TShotList& Chars, PShotRec Shot, std::int32_t NewKind) {
  if (NewKind == 9) NewKind = kStanding;
  Chars.SetAnm(Shot, NewKind);
  Chars.SetMv(Shot, NewKind);
  Shot->Kind = NewKind;
  Shot->Age = 0;
}

TRupomoSaver::TRupomoSaver(TApplication& application, const TSaverPlacement& placement)
    : TForm(application, FormResource(placement)), Clock(application), placement_(placement) {
  Clock.SetInterval(kDefaultInterval);
  Clock.SetOnTimer([this] { ClockTimer(); });
  OnCreate = [this] { FormCreate(); };
  OnActivate = [this] { FormActivate(); };
  OnPaint = [this] { FormPaint(); };
  OnClose = [this](TCloseAction&) { FormClose(); };
  OnRestart = [this] { RestartCast(); };
  // A hack ends only when its daemon says so: input belongs to the daemon.
  if (!Hack()) {
    OnKeyDown = [this](std::uint16_t&) { FormKeyDown(); };
    OnClick = [this] { FormClick(); };
    OnMouseMove = [this](std::int32_t, std::int32_t) { FormMouseMove(); };
  }
  DoCreate();
  // A start-up that failed before the cast (its error has been shown) still
  // leaves a saver that covers the screen and ends on input, not a window
  // nobody can see or reach.
  if (!Chars && !Closed()) Application().Dispatch([this] { CoverScreenAfterFailedStart(); });
}

TRupomoSaver::~TRupomoSaver() = default;

void TRupomoSaver::FormCreate() {
  platform::Platform& system = Application().Platform();
  if (!Hack()) system.ShowCursor(false);

  const std::string iniName = SettingsPathFor(system, Application().ExeName());
  const TSettings settings = Hack() ? ReadHackSettings(system, iniName, placement_.Interval, placement_.Frequency,
                                                     placement_.NoSettingsFile)
                                    : ReadAndRepairSaverSettings(system, iniName);
  Interval = settings.Interval;
  Frequency = settings.Frequency;
  Clock.SetInterval(static_cast<std::uint32_t>(Interval));

  if (Hack()) {
    TakeGivenPicture();
  } else {
    TakeSnapshot();
  }
  Scale = std::clamp(placement_.Scale.value_or(system.DisplayScale()), 1, kMaxScale);
  // What each tick draws is recorded, so that the next one restores and
  // shows only that.
  Back->Canvas().SetDamageTracking(true);
  BuildCast();
}

void TRupomoSaver::TakeSnapshot() {
  // The snapshot is taken before the window is first shown, so it holds the
  // desktop without the saver.
  platform::Platform& system = Application().Platform();
  const platform::WndHandle desktopWindow = system.GetDesktopWindow();
  platform::ScreenRect rect;
  // Without the desktop's rectangle the saver would be a window of no size.
  if (!system.GetWindowRect(desktopWindow, rect)) throw Exception("The size of the desktop cannot be read");
  std::unique_ptr<platform::DeviceContext> dc = system.GetDC(desktopWindow);
  Desktop = std::make_unique<TBitmap>();
  Desktop->SetWidth(rect.Right - rect.Left);
  Desktop->SetHeight(rect.Bottom - rect.Top);
  if (dc) dc->CopyFromScreen(Desktop->Pixels(), rect.Left, rect.Top);
  Back = std::make_unique<TBitmap>(Desktop->Width(), Desktop->Height());
  dc.reset();  // ReleaseDC

  // Over the whole desktop; its origin is (0, 0) but where several monitors
  // reach left of or above the primary one.
  SetBounds(rect.Left, rect.Top, Desktop->Width(), Desktop->Height());
  ShareBack();
}

// Back is drawn straight into the window's frame buffer when that has its
// size, so that a frame is shown without a copy. Else it keeps pixels of its
// own and the changed areas are copied.
void TRupomoSaver::ShareBack() {
  if (Canvas().Width() == Back->Width() && Canvas().Height() == Back->Height() && Back->Width() > 0 &&
      Back->Height() > 0) {
    Back->ShareWith(Canvas());
    // Back is the snapshot and the shots: where the frame buffer holds an
    // older frame, laying the snapshot back there is enough.
    Canvas().AcceptOlderFrames();
  }
}

void TRupomoSaver::TakeGivenPicture() {
  // The given window keeps its place and size. The screen is never read
  // here: under a screen locker it would show what the lock hides.
  platform::Platform& system = Application().Platform();
  platform::ScreenRect rect;
  system.GetWindowRect(Handle(), rect);
  Desktop = std::make_unique<TBitmap>(rect.Right - rect.Left, rect.Bottom - rect.Top);
  system.GivenDesktopPicture(Handle(), Desktop->Pixels());
  Back = std::make_unique<TBitmap>(Desktop->Width(), Desktop->Height());
  ShareBack();
}

void TRupomoSaver::CoverScreenAfterFailedStart() {
  platform::Platform& system = Application().Platform();
  platform::ScreenRect rect;
  if (!system.GetWindowRect(system.GetDesktopWindow(), rect)) {
    // A window of no size takes no input that could end it: the run ends
    // here, its error shown.
    Close();
    return;
  }
  SetBounds(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
  // The window's background is black; the snapshot, if it was taken, goes
  // over it. No tick draws anything without the cast.
  if (Desktop) Canvas().Draw(0, 0, *Desktop);
}

void TRupomoSaver::BuildCast() {
  Chars = std::make_unique<TShotList>(Back->Canvas());
  Effects = std::make_unique<TShotList>(Back->Canvas());
  Chars->Scale = Scale;
  Effects->Scale = Scale;

  TBitmap Sheet;
  TBitmap EffectSheet;
  LoadBitmapResource(Application().Platform(), Sheet, "RUPOMOSAVER");
  LoadBitmapResource(Application().Platform(), EffectSheet, "EFFECT");

  // Each frame is cut into Cell and copied by the image list; enlarged once
  // here, so that drawing stays a plain masked transfer at any scale.
  TBitmap Cell;
  TBitmap Enlarged;
  auto cutRow = [&](TShotList& list, const TBitmap& sheet, std::int32_t count, std::int32_t top) {
    const std::int32_t w = Cell.Width();
    const std::int32_t h = Cell.Height();
    for (std::int32_t n = 0; n < count; ++n) {
      Cell.Canvas().CopyRect(Rect(0, 0, w, h), sheet.Canvas(), Rect(w * n, top, w * n + w, top + h));
      if (Scale == 1) {
        list.Bmps.Add(Cell);
      } else {
        EnlargeBitmap(Cell, Scale, Enlarged);
        list.Bmps.Add(Enlarged);
      }
    }
  };
  Cell.SetHeight(48);
  Cell.SetWidth(48);
  cutRow(*Chars, Sheet, 4, 0);     // 1-4: running
  Cell.SetWidth(64);
  cutRow(*Chars, Sheet, 5, 48);    // 5-9: dive, lying, getting up
  cutRow(*Chars, Sheet, 6, 96);    // 10-15: standing, attack
  Cell.SetHeight(64);
  cutRow(*Chars, Sheet, 6, 144);   // 16-21: cloak spin, wrapped
  cutRow(*Chars, Sheet, 6, 208);   // 22-27: cloak flourish
  Cell.SetWidth(16);
  Cell.SetHeight(16);
  for (std::int32_t r = 0; r < 3; ++r) cutRow(*Effects, EffectSheet, 3, 16 * r);

  for (std::size_t k = 0; k < kCharAnimations.size(); ++k) {
    for (const AnmNode& node : kCharAnimations[k]) Chars->Anms[k + 1].Add(node.Frame, node.Duration);
    for (const MvNode& node : kCharMovements[k]) Chars->Mvs[k + 1].Add(node.DX, node.DY, node.Duration);
  }
  for (std::size_t k = 0; k < kEffectAnimations.size(); ++k) {
    for (const AnmNode& node : kEffectAnimations[k]) Effects->Anms[k + 1].Add(node.Frame, node.Duration);
  }
}

void TRupomoSaver::FormActivate() {
  if (Desktop && Back) Back->Canvas().Draw(0, 0, *Desktop);
}

void TRupomoSaver::FormPaint() {
  // Hides the first visible top-level window above ours, walking the Z-order
  // from the top; decides once.
  if (HiddenWnd != 0 || Hack()) return;
  platform::Platform& system = Application().Platform();
  HiddenWnd = system.GetTopWindow();
  for (int examined = 0; examined < kWindowWalkLimit; ++examined) {
    if (HiddenWnd == Handle()) {
      HiddenWnd = -1;
      return;
    }
    if (system.IsWindowVisible(HiddenWnd)) {
      system.ShowWindow(HiddenWnd, platform::ShowCommand::Hide);
      return;
    }
    HiddenWnd = system.GetNextWindow(HiddenWnd);
  }
  // At the limit HiddenWnd names the next window, never examined: the close
  // would show it if it is invisible. Nothing was hidden, and the walk has
  // decided; past the bottom (0) it walks again at the next paint.
  if (HiddenWnd != 0) HiddenWnd = -1;
}

void TRupomoSaver::FormKeyDown() { Close(); }

void TRupomoSaver::FormClick() { Close(); }

void TRupomoSaver::FormMouseMove() {
  if (MoveCount > 2) Close();
  ++MoveCount;
}

void TRupomoSaver::FormClose() {
  // The timer stops first, so no tick runs after the characters are gone.
  Clock.SetEnabled(false);
  platform::Platform& system = Application().Platform();
  if (HiddenWnd > 0 && !system.IsWindowVisible(HiddenWnd)) system.ShowWindow(HiddenWnd, platform::ShowCommand::ShowNoActivate);
  Chars.reset();
  if (!Hack()) system.ShowCursor(true);
}

void TRupomoSaver::RestartCast() {
  // Done by the next tick, which then owns both lists: a request that came
  // while they are in use cannot pull them away.
  restartPending_ = true;
}

void TRupomoSaver::ReplaceCast() {
  restartPending_ = false;
  Chars.reset();
  Effects.reset();
  BuildCast();
  // This tick lays the whole snapshot and shows a whole frame.
  backStarted_ = false;
  drawnLastTick_.clear();
  Canvas().Invalidate();
}

// One frame, as named steps. The generator is called only by kinds, the
// coin before emit, and spawn, and in this order: for each character in
// index order its next kind (when due), its coin, its emission (when the
// coin gives 0 and its kind emits); after the loop the spawn test, and the
// spawn's Y when the test gave 0. That order fixes every run's frames.
void TRupomoSaver::ClockTimer() {
  if (!Chars || !Effects || !Back || !Desktop) return;
  if (restartPending_ && Chars->Busy == 0 && Effects->Busy == 0) ReplaceCast();

  RestoreBack();
  MoveShots();
  const std::int32_t N = Chars->ShotCount();
  for (std::int32_t I = 1; I <= N; ++I) {
    const PShotRec Shot = Chars->GetShot(I);
    Cull(*Shot);
    NextKind(*Shot);
    if (Random(2) == 0) Emit(*Shot);
  }
  PackShots();
  DrawShots();
  changed_.insert(changed_.end(), drawnLastTick_.begin(), drawnLastTick_.end());
  ShowChanges(changed_);
  Spawn();
}

// Restore: Back differs from the snapshot only where the last tick drew and
// where anything else wrote since; laying the snapshot back there is
// enough. Leaves what changed in Back in changed_. The vectors are kept
// from tick to tick, so a tick allocates none.
void TRupomoSaver::RestoreBack() {
  if (Back->Shared()) {
    // Waits, if it must, until the system has read the last frame. Where
    // the frame buffer's pixels are new, they hold no frame: all is laid anew.
    Canvas().TakeFrameBuffer();
    if (Canvas().NeedsWholeFrame()) backStarted_ = false;
  }
  TCanvas& back = Back->Canvas();
  back.TakeDamage(changed_);
  if (Back->Shared()) {
    // Where the frame buffer holds an older frame (the areas of the
    // Presents it missed), the snapshot is laid over that frame's shots
    // first. Nothing shown changes by it: the last frame has the snapshot
    // there but where its own shots were, which the restore below covers.
    older_.clear();
    Canvas().TakeOlderAreas(older_);
    if (!older_.empty() && backStarted_ && !FullFrames) {
      MergeRectsInPlace(older_, kMergeSlack);
      for (const TRect& area : older_) back.CopyRect(area, Desktop->Canvas(), area);
      back.TakeDamage(older_);
    }
  }
  stale_.assign(drawnLastTick_.begin(), drawnLastTick_.end());
  stale_.insert(stale_.end(), changed_.begin(), changed_.end());
  if (FullFrames || !backStarted_) {
    back.Draw(0, 0, *Desktop);
    backStarted_ = true;
  } else {
    MergeRectsInPlace(stale_, kMergeSlack);
    for (const TRect& area : stale_) back.CopyRect(area, Desktop->Canvas(), area);
  }
  back.TakeDamage(changed_);
}

void TRupomoSaver::MoveShots() {
  Chars->Move();
  Effects->Move();
}

// A character more than kMargin pixels beyond an edge dies; it still takes
// its kind change and its coin in this tick.
void TRupomoSaver::Cull(TShotRec& Shot) {
  if (Shot.X > CastWidth() + kMargin || Shot.Y > CastHeight() + kMargin || Shot.X < -kMargin ||
      Shot.Y < -kMargin) {
    Shot.Alive = 0;
  }
}

void TRupomoSaver::NextKind(TShotRec& Shot) {
  if (Shot.Kind < 1 || Shot.Kind > 8) return;
  const KindRule& rule = kKindRules[static_cast<std::size_t>(Shot.Kind - 1)];
  if (Shot.Age <= rule.Threshold) return;
  SetKind(*Chars, &Shot, Random(rule.Choices) + rule.First);
  // Y wraps at 32 bits like every position the engine moves.
  if (rule.DropToStanding && Shot.Kind == kStanding) Shot.Y = WrapAdd(Shot.Y, kStandingDrop);
}

void TRupomoSaver::PackShots() {
  Chars->Pack();
  Effects->Pack();
}

// Effects over characters, both onto Back. Leaves what they drew in
// drawnLastTick_.
void TRupomoSaver::DrawShots() {
  Chars->Draw(0, 0);
  Effects->Draw(0, 0);
  Back->Canvas().TakeDamage(drawnLastTick_);
  MergeRectsInPlace(drawnLastTick_, kMergeSlack);
}

// At the left margin, anywhere from the top margin to the bottom one; on
// average one every Frequency ticks.
void TRupomoSaver::Spawn() {
  if (Random(Frequency) != 0) return;
  const std::int32_t Y = Random(CastHeight() + 2 * kMargin) - kMargin;
  const PShotRec Shot = Chars->Add(kRunning, kRunning, -kMargin, Y);
  Shot->Kind = kRunning;
}

// Shows the areas of Back that changed since the last frame: the union of
// what the last tick and this one drew. A window that may not show the last
// frame gets a whole one, and so does a frame that changed mostly.
void TRupomoSaver::ShowChanges(std::vector<TRect>& changed) {
  TWindowCanvas& screen = Canvas();
  if (FullFrames || screen.NeedsWholeFrame()) {
    ShowWholeFrame();
    return;
  }
  MergeRectsInPlace(changed, kMergeSlack);
  const std::vector<TRect>& areas = changed;
  std::int64_t covered = 0;
  for (const TRect& area : areas) covered += Area(area);
  if (covered * 2 > std::int64_t{Back->Width()} * Back->Height()) {
    ShowWholeFrame();
    return;
  }
  if (Back->Shared()) {
    screen.Present(areas);
    return;
  }
  screen.BeginUpdate();
  for (const TRect& area : areas) screen.CopyRect(area, Back->Canvas(), area);
  screen.EndUpdate();
}

void TRupomoSaver::ShowWholeFrame() {
  if (Back->Shared()) {
    Canvas().Present({Rect(0, 0, Back->Width(), Back->Height())});
  } else {
    Canvas().Draw(0, 0, *Back);
  }
}

// One effect particle thrown off by a character, by its kind. The generator
// calls are made one by one, in a fixed order (r1, r2, ...), before the
// effect is placed. Places and velocities wrap at 32 bits like the engine's.
void TRupomoSaver::Emit(const TShotRec& shot) {
  const std::int32_t X = shot.X;
  const std::int32_t Y = shot.Y;
  auto at = [](std::int32_t base, std::int32_t a, std::int32_t b = 0) { return WrapAdd(WrapAdd(base, a), b); };
  switch (shot.Kind) {
    case 1: {
      const std::int32_t r1 = Random(48), r2 = Random(5), r3 = Random(64), r4 = Random(3);
      Effects->AddFix(r4 + 2, at(X, r3, -8), at(Y, r1), 0, -r2);
      break;
    }
    case 4: {
      const std::int32_t r1 = Random(16), r2 = Random(10), r3 = Random(10);
      Effects->AddFix(1, at(X, 16), at(Y, r1, 16), -r2, -r3);
      break;
    }
    case 5: {
      const std::int32_t r1 = Random(32), r2 = Random(15), r3 = Random(15), r4 = Random(32);
      Effects->AddFix(4, at(X, r4, 8), at(Y, r1), r2 - 7, r3 - 7);
      break;
    }
    case 7: {
      const std::int32_t r1 = Random(32), r2 = Random(7), r3 = Random(7), r4 = Random(48), r5 = Random(3);
      Effects->AddFix(r5 + 2, at(X, r4, 16), at(Y, r1, 8), r2 - 3, r3 - 3);
      break;
    }
    case 8: {
      const std::int32_t r1 = Random(32), r2 = Random(20), r3 = Random(64);
      Effects->AddFix(2, at(X, r3, -8), at(Y, r1), 0, -r2);
      break;
    }
    default:
      break;  // kinds 2, 3 and 6 throw nothing off
  }
}

}  // namespace rupomo
