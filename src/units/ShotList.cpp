// The sprite engine: image list, scripts, shot list, motion and drawing.
#include "units/ShotList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Round.h"
#include "core/Wrap.h"

namespace rupomo {
namespace {

// Modes 2 and 3: (p, q) is a step given along the line to the target and
// across it. Homing takes the turned step as the new velocity, steering adds
// it to the velocity. A missing or dead target, or arrival, ends in coasting.
void SteerToTarget(TShotRec& shot, std::int32_t p, std::int32_t q) {
  const std::shared_ptr<TShotRec> target = shot.Target.lock();
  if (!target || target->Alive == 0) {
    // Gone (packed) or dead: coast on from here.
    shot.Mode = mmCoasting;
    shot.Target.reset();
    return;
  }
  const std::int32_t dx = WrapSub(target->X, shot.X);
  const std::int32_t dy = WrapSub(target->Y, shot.Y);
  // The rounded distance is both the divisor and the arrival test.
  const long long dist = std::llround(std::hypot(static_cast<double>(dx), static_cast<double>(dy)));
  const long long speed = std::llabs(shot.VX) + std::llabs(shot.VY);
  if (speed >= dist) {
    shot.Mode = mmCoasting;
    return;
  }
  const std::int32_t u = WrapSub(WrapMul(dx, p), WrapMul(dy, q));
  const std::int32_t v = WrapAdd(WrapMul(dy, p), WrapMul(dx, q));
  const std::int32_t turnedX = Round(static_cast<double>(u) / static_cast<double>(dist));
  const std::int32_t turnedY = Round(static_cast<double>(v) / static_cast<double>(dist));
  if (shot.Mode == mmHoming) {
    shot.VX = turnedX;
    shot.VY = turnedY;
  } else {
    shot.VX = WrapAdd(shot.VX, turnedX);
    shot.VY = WrapAdd(shot.VY, turnedY);
  }
}

}  // namespace

// --- TBmpList ----------------------------------------------------------------

TBmpList::TBmpList() {
  const TBitmap transparent(1, 1);
  Add(transparent);
}

PBmpRec TBmpList::Add(const TBitmap& Bmp) {
  auto entry = std::make_unique<TBmpRec>();
  const std::int32_t width = Bmp.Width();
  const std::int32_t height = Bmp.Height();
  entry->Image = std::make_unique<TBitmap>(width, height);
  entry->Mask = std::make_unique<TBitmap>(width, height);
  entry->Width = width;
  entry->Height = height;

  const TColor key = Bmp.Canvas().Pixel(0, 0);
  TCanvas& image = entry->Image->Canvas();
  image.CopyMode = SRCCOPY;
  image.Draw(0, 0, Bmp);
  TCanvas& mask = entry->Mask->Canvas();
  mask.Brush.Color = clBlack;
  mask.FillRect(Rect(0, 0, width, height));

  // Every pixel of the key colour becomes transparent, wherever it lies.
  const TPixel keyPixel = ColorToPixel(key);
  const platform::PixelBuffer source = Bmp.Canvas().Surface();
  const platform::PixelBuffer imagePixels = entry->Image->Pixels();
  const platform::PixelBuffer maskPixels = entry->Mask->Pixels();
  for (std::int32_t y = 0; y < height; ++y) {
    const TPixel* sourceRow = source.Bits + static_cast<std::ptrdiff_t>(y) * source.Stride;
    TPixel* imageRow = imagePixels.Bits + static_cast<std::ptrdiff_t>(y) * imagePixels.Stride;
    TPixel* maskRow = maskPixels.Bits + static_cast<std::ptrdiff_t>(y) * maskPixels.Stride;
    for (std::int32_t x = 0; x < width; ++x) {
      if (sourceRow[x] == keyPixel) {
        imageRow[x] = ColorToPixel(clBlack);
        maskRow[x] = ColorToPixel(clWhite);
      }
    }
  }

  entry->Masked = TMaskedImage(*entry->Mask, *entry->Image);

  PBmpRec result = entry.get();
  List.Add(std::move(entry));
  return result;
}

// --- TShotList ---------------------------------------------------------------

// Holds Busy from construction to destruction, on every way out.
class TShotList::BusyScope {
 public:
  explicit BusyScope(std::uint8_t& busy) : busy_(busy) { busy_ = 1; }
  ~BusyScope() { busy_ = 0; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  std::uint8_t& busy_;
};

TShotList::TShotList(TCanvas& canvas) : Canvas(&canvas), Work(WorkSize, WorkSize) {
  const BusyScope busy(Busy);
  auto dummy = std::make_shared<TShotRec>();
  InitShot(*dummy);
  Shots.Add(std::move(dummy));
}

TShotList::~TShotList() { Shots.Clear(); }

void TShotList::CheckNotBusy() const {
  // Everything runs on one thread, and no guarded operation lets messages
  // run while it holds Busy: finding it set means one was called from
  // inside another, and waiting for it could only hang. Always checked.
  if (Busy == 0) return;
  std::fputs("TShotList: a guarded operation was called inside another one\n", stderr);
  std::abort();
}

TAnmList& TShotList::AnmScript(std::int32_t AnmNo) {
  if (AnmNo < 0 || AnmNo >= ScriptCount) throw EListError(AnmNo);
  return Anms[static_cast<std::size_t>(AnmNo)];
}

TMvList& TShotList::MvScript(std::int32_t MvNo) {
  if (MvNo < 0 || MvNo >= ScriptCount) throw EListError(MvNo);
  return Mvs[static_cast<std::size_t>(MvNo)];
}

void TShotList::InitShot(TShotRec& Shot) {
  // Every field but Kind takes the value a new record has; both scripts are
  // the sentinels of this list's script 0.
  const std::int32_t kind = Shot.Kind;
  Shot = TShotRec();
  Shot.Kind = kind;
  Shot.Mv = Mvs[0].Items(0);
  Shot.Anm = Anms[0].Items(0);
}

PShotRec TShotList::Add(std::int32_t AnmNo, std::int32_t MvNo, std::int32_t X, std::int32_t Y) {
  CheckNotBusy();
  const BusyScope busy(Busy);
  const TAnmList& anm = AnmScript(AnmNo);
  const TMvList& mv = MvScript(MvNo);
  auto shot = std::make_shared<TShotRec>();
  InitShot(*shot);
  // A script is started on only when it holds 2 nodes or more.
  if (anm.Count() > 1) shot->Anm = anm.Items(1);
  if (mv.Count() > 1) shot->Mv = mv.Items(1);
  const TBmpRec& frame = *Bmps.Items(shot->Anm->Frame);
  shot->Width = frame.Width;
  shot->Height = frame.Height;
  shot->X = X;
  shot->Y = Y;
  // From the script asked for, even when the shot was left on script 0.
  shot->VX = mv.VX;
  shot->VY = mv.VY;
  shot->Mode = mv.Mode;
  PShotRec result = shot.get();
  Shots.Add(std::move(shot));
  return result;
}

PShotRec TShotList::AddFix(std::int32_t AnmNo, std::int32_t X, std::int32_t Y, std::int32_t VX,
                           std::int32_t VY) {
  CheckNotBusy();
  const BusyScope busy(Busy);
  const TAnmList& anm = AnmScript(AnmNo);
  auto shot = std::make_shared<TShotRec>();
  InitShot(*shot);
  if (anm.Count() > 1) shot->Anm = anm.Items(1);
  shot->Fixed = 1;
  const TBmpRec& frame = *Bmps.Items(shot->Anm->Frame);
  shot->Width = frame.Width;
  shot->Height = frame.Height;
  shot->X = X;
  shot->Y = Y;
  shot->VX = VX;
  shot->VY = VY;
  shot->FixVX = VX;
  shot->FixVY = VY;
  PShotRec result = shot.get();
  Shots.Add(std::move(shot));
  return result;
}

void TShotList::SetAnm(PShotRec Shot, std::int32_t AnmNo) {
  const TAnmList& anm = AnmScript(AnmNo);
  Shot->Anm = anm.Items(anm.Count() > 1 ? 1 : 0);
  Shot->AnmCount = 0;
}

void TShotList::SetMv(PShotRec Shot, std::int32_t MvNo) {
  const TMvList& mv = MvScript(MvNo);
  Shot->Mv = mv.Items(mv.Count() > 1 ? 1 : 0);
  Shot->MvCount = 0;
}

void TShotList::Pack() {
  CheckNotBusy();
  const BusyScope busy(Busy);
  // Index 0, the dummy, is never examined.
  Shots.DeleteIf(1, [](const TShotRec& shot) { return shot.Alive == 0; });
}

void TShotList::Move() {
  CheckNotBusy();
  const BusyScope busy(Busy);
  const std::int32_t last = Shots.Count() - 1;
  for (std::int32_t i = 1; i <= last; ++i) StepShot(*Shots.Items(i));
}

void TShotList::StepShot(TShotRec& shot) {
  // Velocity source: the fixed velocity, or the step of the movement node
  // that is current at the start of the tick.
  const std::int32_t p = shot.Fixed != 0 ? shot.FixVX : shot.Mv->DX;
  const std::int32_t q = shot.Fixed != 0 ? shot.FixVY : shot.Mv->DY;

  switch (shot.Mode) {
    case mmScripted:
      if (shot.Fixed == 0) {
        shot.VX = p;
        shot.VY = q;
      }
      break;
    case mmAccelerating:
      shot.VX = WrapAdd(shot.VX, p);
      shot.VY = WrapAdd(shot.VY, q);
      break;
    case mmHoming:
    case mmSteering:
      SteerToTarget(shot, p, q);
      break;
    default:  // coasting
      break;
  }

  shot.X = WrapAdd(shot.X, shot.VX);
  shot.Y = WrapAdd(shot.Y, shot.VY);
  shot.AnmCount = WrapAdd(shot.AnmCount, 1);
  shot.MvCount = WrapAdd(shot.MvCount, 1);
  shot.Age = WrapAdd(shot.Age, 1);

  // Each script passes at most one node per tick.
  if (shot.AnmCount >= shot.Anm->Duration) {
    shot.AnmCount = 0;
    shot.Anm = shot.Anm->Next;
    // A frame outside the image list keeps the last size (it draws nothing).
    if (const TBmpRec* frame = Bmps.Find(shot.Anm->Frame)) {
      shot.Width = frame->Width;
      shot.Height = frame->Height;
    }
    if (shot.Anm->Duration == 0) shot.Alive = 0;
  }
  if (shot.Fixed == 0 && shot.MvCount >= shot.Mv->Duration) {
    shot.MvCount = 0;
    shot.Mv = shot.Mv->Next;
    if (shot.Mv->Duration == 0) shot.Alive = 0;
  }
}

void TShotList::Draw(std::int32_t XOffset, std::int32_t YOffset) {
  if (Busy != 0) return;
  const BusyScope busy(Busy);
  if (Canvas == nullptr) return;
  const std::int32_t last = Shots.Count() - 1;
  for (std::int32_t i = 1; i <= last; ++i) {
    const TShotRec& shot = *Shots.Items(i);
    if (shot.Alive == 0) continue;
    const std::int64_t x = std::int64_t{shot.X} * Scale;
    const std::int64_t y = std::int64_t{shot.Y} * Scale;
    // Enlarged beyond the int32 range is off every canvas.
    if (x != static_cast<std::int32_t>(x) || y != static_cast<std::int32_t>(y)) continue;
    DrawShot(shot, WrapAdd(XOffset, static_cast<std::int32_t>(x)), WrapAdd(YOffset, static_cast<std::int32_t>(y)));
  }
  Canvas->CopyMode = SRCCOPY;
}

void TShotList::DrawShot(const TShotRec& shot, std::int32_t x, std::int32_t y) {
  const TBmpRec* frame = Bmps.Find(shot.Anm->Frame);
  if (frame == nullptr) return;
  TCanvas& target = *Canvas;

  // One pass gives what the mask's AND and the image's OR give.
  if (shot.Color == 0) {
    target.DrawMasked(x, y, frame->Masked);
    return;
  }

  // Tinted: the image ANDed with the tint, as the scratch bitmap Work would
  // hold it, which bounds the frame, mask included, to its top-left corner.
  TCanvas& work = Work.Canvas();
  work.CopyMode = SRCAND;
  work.Brush.Color = shot.Color;
  target.DrawMasked(x, y, frame->Masked, ColorToPixel(shot.Color), Work.Width(), Work.Height());
}

}  // namespace rupomo
