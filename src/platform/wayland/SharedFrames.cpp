// See SharedFrames.h.
#include "SharedFrames.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace rupomo::platform::wayland {
namespace {

bool SamePlace(const ScreenRect& a, const ScreenRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

}  // namespace

// At least 1 x 1, so that the memory for a copy never has size zero.
SharedFrames::SharedFrames(wl_shm* shm, std::int32_t width, std::int32_t height)
    : shm_(shm), width_(std::max(1, width)), height_(std::max(1, height)) {}

// One busy view is enough, since all views of a copy share its memory. A copy without views counts
// as unread.
bool SharedFrames::Read(const Copy& copy) {
  return std::any_of(copy.Views.begin(), copy.Views.end(), [](const PlaceView& v) { return v.Buffer->Busy(); });
}

// False while there are no copies, when Take can still make one.
bool SharedFrames::AllRead() const {
  return !copies_.empty() && std::all_of(copies_.begin(), copies_.end(), [](const auto& c) { return Read(*c); });
}

PixelBuffer SharedFrames::PixelsOf(const Copy& copy) const {
  return {reinterpret_cast<std::uint32_t*>(copy.Memory->Bytes()), width_, height_, width_};
}

PixelBuffer SharedFrames::Current() const {
  if (copies_.empty()) return {};
  return PixelsOf(*copies_[current_]);
}

// Prefers the current copy, then another unread one, then a new one. age_ says how old the content
// is: 1 for the copy drawn last, more for one left earlier, 0 for one with nothing to build on.
PixelBuffer SharedFrames::Take() {
  if (!copies_.empty() && !Read(*copies_[current_])) {
    age_ = 1;
    return Current();
  }
  const auto unread = std::find_if(copies_.begin(), copies_.end(), [](const auto& c) { return !Read(*c); });
  auto next = static_cast<std::size_t>(unread - copies_.begin());
  if (unread == copies_.end()) {
    // Drawing into a copy the compositor reads may show a half-drawn frame
    // for a moment; waiting for a release that may never come would stop
    // the saver.
    if (copies_.size() >= kMaxCopies) {
      age_ = 1;
      return Current();
    }
    auto copy = std::make_unique<Copy>();
    // A row more than the frame: a compositor counts a view's last row
    // whole, and an output's view right of another ends beyond the frame.
    copy->Memory = std::make_shared<ShmPool>(shm_, std::int64_t{width_} * (height_ + 1) * 4);
    copies_.push_back(std::move(copy));
    next = copies_.size() - 1;
  }
  // Notes the present count on the copy being left, from which its age is told when it is taken
  // again.
  if (next != current_) copies_[current_]->Holds = presents_;
  const Copy& taken = *copies_[next];
  // A copy left at present 5 and taken at 7 has age 3. The cap is applied before the value is
  // narrowed to 32 bits.
  age_ = taken.Holds ? static_cast<std::int32_t>(std::min<std::uint64_t>(presents_ - *taken.Holds + 1, INT32_MAX)) : 0;
  current_ = next;
  // Comes after current_ is set, since it must spare the copy just taken and may shift its index.
  FreeSpareCopy();
  return Current();
}

// Frees a copy only after an unbroken run of switches that each found a spare one besides the
// current; a switch that finds none starts the count again. Two copies are always left.
void SharedFrames::FreeSpareCopy() {
  const auto spare = std::find_if(copies_.begin(), copies_.end(), [this](const auto& c) {
    return c.get() != copies_[current_].get() && !Read(*c);
  });
  const bool oneSpare = copies_.size() > 2 && spare != copies_.end();
  spareTakes_ = oneSpare ? spareTakes_ + 1 : 0;
  if (spareTakes_ < kSpareTakesBeforeFreeing) return;
  spareTakes_ = 0;
  const auto index = static_cast<std::size_t>(spare - copies_.begin());
  copies_.erase(spare);
  // With current_ at 2 and copy 0 erased, the current copy moves to index 1.
  if (index < current_) --current_;
}

// Views are made on first use and kept with their copy. The pointer stays valid while Views grows,
// as each buffer is held on the heap, and ends with DropViews or with the copy.
ShmBuffer* SharedFrames::View(const ScreenRect& place) {
  if (copies_.empty()) return nullptr;
  Copy& copy = *copies_[current_];
  for (PlaceView& v : copy.Views)
    if (SamePlace(v.Place, place)) return v.Buffer.get();
  // For a frame 1920 wide and a place at left 10, top 2: (2 * 1920 + 10) * 4 = 15400 bytes. The
  // view's stride is the whole frame's row, so its rows skip what lies beside it.
  const std::size_t offset =
      (static_cast<std::size_t>(place.Top) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(place.Left)) *
      4u;
  copy.Views.push_back({place, std::make_unique<ShmBuffer>(copy.Memory, offset, place.Right - place.Left,
                                                           place.Bottom - place.Top, width_ * 4,
                                                           WL_SHM_FORMAT_XRGB8888)});
  return copy.Views.back().Buffer.get();
}

// Goes through all copies, as each may have its own view of the place.
void SharedFrames::DropViews(const ScreenRect& place) {
  for (auto& copy : copies_) {
    auto& views = copy->Views;
    views.erase(std::remove_if(views.begin(), views.end(),
                               [&](const PlaceView& v) { return SamePlace(v.Place, place); }),
                views.end());
  }
}

}  // namespace rupomo::platform::wayland
