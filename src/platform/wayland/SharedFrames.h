// The saver's frame in shared memory the compositor reads, so that the
// program draws straight into what is shown, as it does into X11's shared
// image. A compositor reads a frame for a while after it was shown (sway
// until the next one comes), so there are several copies of the frame, two
// as a rule: the program draws into one the compositor does not read, which
// is first brought up to date with what changed while it was not drawn into
// (the areas drawn into the others since: its "buffer age"). Each output's
// wl_buffer is a view of its place in a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "DamageList.h"
#include "ShmBuffer.h"
#include "platform/Platform.h"

namespace rupomo::platform::wayland {

class SharedFrames {
 public:
  // A frame of width x height pixels; no memory is taken before Take.
  SharedFrames(wl_shm* shm, std::int32_t width, std::int32_t height);
  SharedFrames(const SharedFrames&) = delete;
  SharedFrames& operator=(const SharedFrames&) = delete;

  // The copy to draw into, holding the last frame: the one drawn last while
  // the compositor reads none of it, else one it reads none of, brought up
  // to date. A copy is made when there is none such; at most kMaxCopies,
  // beyond which the one drawn last is drawn into again. Throws
  // std::runtime_error when the memory cannot be had.
  PixelBuffer Take();
  // Areas drawn into the copy taken last (frame pixels, clipped here): the
  // other copies miss them.
  void Drawn(const std::vector<ScreenRect>& areas);
  // The copy taken last, or nothing before the first Take.
  PixelBuffer Current() const;
  // The view of place (frame pixels, inside the frame) in the copy taken
  // last, made the first time it is asked for; null before the first Take.
  // The compositor reads the copy while a view is busy.
  ShmBuffer* View(const ScreenRect& place);
  // Drops every copy's view of place (its surface went).
  void DropViews(const ScreenRect& place);
  std::size_t Copies() const { return copies_.size(); }
  // Whether the compositor reads every copy there is.
  bool AllRead() const;

  // A copy for each output whose surface waits for a frame callback, one it
  // draws into and one the compositor releases: more would mean buffers
  // that are never released.
  static constexpr std::size_t kMaxCopies = 6;
  // A copy more than needed (made while the compositor was slow, at the
  // start) is freed once it has been spare for this many takes in a row:
  // every copy costs memory and copying.
  static constexpr int kSpareTakesBeforeFreeing = 100;

 private:
  struct PlaceView {
    ScreenRect Place;
    std::unique_ptr<ShmBuffer> Buffer;
  };
  struct Copy {
    std::shared_ptr<ShmPool> Memory;
    std::vector<PlaceView> Views;
    DamageList Missed;  // changed in the others since it was drawn into
  };
  static bool Read(const Copy& copy);
  PixelBuffer PixelsOf(const Copy& copy) const;
  void BringUpToDate(Copy& stale, const Copy& latest);
  void FreeSpareCopy();

  // Takes in a row at which a copy more than the one drawn into was free.
  int spareTakes_ = 0;
  wl_shm* shm_;
  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::unique_ptr<Copy>> copies_;
  std::size_t current_ = 0;
};

}  // namespace rupomo::platform::wayland
