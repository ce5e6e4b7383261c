// The saver's frame in shared memory the compositor reads, so that the
// program draws straight into what is shown, as it does into X11's shared
// image. A compositor reads a frame for a while after it was shown (sway
// until the next one comes), so there are several copies of the frame, two
// as a rule: the program draws into one the compositor does not read, and is
// told how old the frame it holds is (its age in Presents, as buffer age
// says it to well-regarded Wayland clients), so that it lays anew only what
// changed since. Each output's wl_buffer is a view of its place in a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ShmBuffer.h"
#include "platform/Platform.h"

namespace rupomo::platform::wayland {

class SharedFrames {
 public:
  // A frame of width x height pixels; no memory is taken before Take.
  SharedFrames(wl_shm* shm, std::int32_t width, std::int32_t height);
  SharedFrames(const SharedFrames&) = delete;
  SharedFrames& operator=(const SharedFrames&) = delete;

  // The copy to draw into: the one drawn last while the compositor reads
  // none of it, else one it reads none of. A copy is made when there is
  // none such; at most kMaxCopies, beyond which the one drawn last is drawn
  // into again. Throws std::runtime_error when the memory cannot be had.
  PixelBuffer Take();
  // What the copy taken last holds, as Window::FrameBufferAge says it: 1,
  // the last frame; n, the frame n - 1 Presents before; 0, nothing.
  std::int32_t Age() const { return age_; }
  // A frame was presented from the copy taken last.
  void Presented() { ++presents_; }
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
    // The Presents whose frame it holds; none before it was drawn into.
    std::optional<std::uint64_t> Holds;
  };
  static bool Read(const Copy& copy);
  PixelBuffer PixelsOf(const Copy& copy) const;
  void FreeSpareCopy();

  // Takes in a row at which a copy more than the one drawn into was free.
  int spareTakes_ = 0;
  wl_shm* shm_;
  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::unique_ptr<Copy>> copies_;
  std::size_t current_ = 0;
  std::uint64_t presents_ = 0;
  std::int32_t age_ = 0;
};

}  // namespace rupomo::platform::wayland
