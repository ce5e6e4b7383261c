// The saver window: a frozen picture of the desktop covering the screen, with
// the characters and their effects drawn over it every tick.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Random.h"
#include "units/ShotList.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"

namespace rupomo {

// Where a saver runs. By default in a window of its own over the whole
// desktop, ended by input. As a hack, in a window that a screen-saver daemon
// gave it: over the daemon's picture of the desktop (black without one),
// with no pointer hiding, no window walk, and no input taken; settings passed
// on the command line replace those of the file. The character scale is the
// display's unless one is given.
struct TSaverPlacement {
  platform::WndHandle GivenWindow = 0;
  std::optional<std::int32_t> Interval;
  std::optional<std::int32_t> Frequency;
  bool NoSettingsFile = false;  // the values above, or the defaults, and no file
  std::optional<std::int32_t> Scale;
};

class TRupomoSaver : public TForm {
 public:
  explicit TRupomoSaver(TApplication& application, const TSaverPlacement& placement = {});
  ~TRupomoSaver() override;

  TTimer Clock;

  void FormCreate();
  void FormActivate();
  void FormPaint();
  void FormKeyDown();
  void FormClick();
  void FormMouseMove();
  void FormClose();
  void ClockTimer();
  // Starts the show afresh over the same picture from the next tick on: the
  // characters and effects go, new ones enter as at the start. The
  // generator runs on; it is never reseeded.
  void RestartCast();

  // The saver's state, from FormCreate on.
  std::unique_ptr<TBitmap> Desktop;  // the snapshot, read by every tick
  std::unique_ptr<TBitmap> Back;     // the back buffer every frame is drawn into
  std::int32_t Interval = 0;
  std::int32_t Frequency = 0;
  // The character scale s, 1 to kMaxScale. The cast lives on a desktop of
  // Back's size divided by s (CastWidth x CastHeight): positions, bounds and
  // spawns are in its pixels, and every frame is drawn s times as large at s
  // times its position, over the full-size snapshot.
  std::int32_t Scale = 1;
  std::int32_t CastWidth() const { return Back ? Back->Width() / Scale : 0; }
  std::int32_t CastHeight() const { return Back ? Back->Height() / Scale : 0; }
  // 0: the window walk has not decided yet; -1: it met our own window first;
  // otherwise the window it hid.
  std::int32_t HiddenWnd = 0;
  std::int32_t MoveCount = 0;
  std::unique_ptr<TShotList> Chars;    // the characters; released at close
  std::unique_ptr<TShotList> Effects;  // their effect particles
  TRandom Generator;                   // the tick is its only user
  // Every tick lays the whole snapshot into Back and shows the whole of Back,
  // instead of only what changed. The frames are the same; this is the plain
  // path that the tests and benchmarks hold the other one against.
  bool FullFrames = false;

 private:
  bool Hack() const { return placement_.GivenWindow != 0; }
  void TakeSnapshot();
  void TakeGivenPicture();
  void ShareBack();
  void ShowWholeFrame();

  TSaverPlacement placement_;
  void BuildCast();
  void ReplaceCast();
  void CoverScreenAfterFailedStart();
  // The steps of a tick, in the order ClockTimer takes them.
  void RestoreBack();
  void MoveShots();
  void Cull(TShotRec& Shot);
  void NextKind(TShotRec& Shot);
  void Emit(const TShotRec& shot);
  void PackShots();
  void DrawShots();
  void ShowChanges(std::vector<TRect>& changed);  // present
  void Spawn();
  std::int32_t Random(std::int32_t n) { return Generator.Random(n); }

  bool restartPending_ = false;      // RestartCast was asked for
  bool backStarted_ = false;         // Back has held the whole snapshot once
  std::vector<TRect> drawnLastTick_;  // where Back differs from the snapshot
  std::vector<TRect> stale_;          // what a tick lays the snapshot back on
  std::vector<TRect> older_;          // where the frame buffer holds an older frame
  std::vector<TRect> changed_;        // what a tick shows
};

// Puts a character into a kind: restarts its animation and movement on the
// kind's scripts and its Age. Kind 9 means 2.
void SetKind(TShotList& Chars, PShotRec Shot, std::int32_t NewKind);

}  // namespace rupomo
