// The headless backend's implementation: see HeadlessPlatform.h for what it
// provides. Nothing here touches a real display, file system lock or clock.
#include "HeadlessPlatform.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "EmbeddedAssets.h"
#include "core/IniFile.h"
#include "platform/JapaneseTexts.h"
#include "platform/ScreenRects.h"

namespace rupomo::platform::headless {

// ---- controls ----

HeadlessControl::HeadlessControl(HeadlessWindow& window, const ControlSpec& spec, ControlEvents& events)
    : Spec(spec), Text(spec.Text), Position(spec.Position), window_(&window), events_(events) {
  // The window keeps only a raw pointer, in creation order, for FindControl to search. The caller
  // of CreateControl owns the control, and the destructor takes the pointer out again.
  window.controls_.push_back(this);
}

HeadlessControl::~HeadlessControl() {
  // The window's destructor clears this pointer in the controls that outlive it, so the two may be
  // destroyed in either order.
  if (window_ == nullptr) return;
  auto& list = window_->controls_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void HeadlessControl::UserSetText(const std::string& text) {
  // Unchanged text raises no event. The program's own SetText raises none either, so a handler
  // that writes the text back does not call itself.
  if (text == Text) return;
  Text = text;
  events_.PeerTextChanged(Text);
}

void HeadlessControl::UserScrollTo(std::int32_t position) {
  // Clamping comes before the comparison: with a range of 0 to 100 and the bar at 100, a scroll to
  // 150 becomes 100 and reports nothing. Min must not exceed Max.
  position = std::clamp(position, Spec.Min, Spec.Max);
  if (position == Position) return;
  Position = position;
  events_.PeerPositionChanged(Position);
}

// ---- windows ----

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, WndHandle handle, const WindowSpec& spec,
                               WindowEvents& events)
    : Spec(spec), platform_(platform), handle_(handle), events_(events) {
  // Allocates Frame and Screen, and reads Spec.Background for it, so Spec has to be initialised
  // before this runs.
  SetBounds(spec.Bounds);
}

HeadlessWindow::~HeadlessWindow() {
  for (HeadlessControl* control : controls_) control->window_ = nullptr;
  // A given window's handle belongs to its owner, and Show never entered it in the Z-order, so it
  // is left alone.
  if (Spec.Kind != WindowKind::Given) platform_.RemoveFromZOrder(handle_);
  auto& own = platform_.ownWindows_;
  own.erase(std::remove(own.begin(), own.end(), this), own.end());
}

void HeadlessWindow::SetBounds(const ScreenRect& bounds) {
  Bounds = bounds;
  // An inverted rectangle counts as empty: Left 10 and Right 5 give a width of 0, not a huge
  // unsigned product.
  const std::size_t pixels = static_cast<std::size_t>(std::max(0, bounds.Right - bounds.Left)) *
                             static_cast<std::size_t>(std::max(0, bounds.Bottom - bounds.Top));
  // Earlier drawing is discarded, even when the size stays the same. otherFrame_ keeps its old
  // size here; FrameBuffer notices the difference at the next flip.
  Frame.assign(pixels, Spec.Background);
  // Screen must have Frame's size, because Present uses one index for both.
  Screen = Frame;
}

void HeadlessWindow::Show() {
  if (Spec.Kind == WindowKind::Given) {
    // Its owner shows it; we only start drawing.
    if (shown_) return;
    // Given windows use this flag instead of visible_, so a second Show posts nothing.
    shown_ = true;
    // Posted rather than called, so the handlers run from the message loop after Show has
    // returned, activation before painting.
    platform_.Post([this] { events_.WindowActivate(); });
    platform_.Post([this] { events_.WindowPaint(); });
    return;
  }
  // Showing a visible window changes nothing: it is not raised and gets no second activation or
  // paint.
  if (platform_.visible_.count(handle_)) return;
  // A stay-on-top window goes to the very top; other programs' windows
  // added later may still go above it.
  platform_.RemoveFromZOrder(handle_);
  // Hide leaves the handle in the Z-order, so it had to be removed first or it would be listed
  // twice. That removal also clears visibility, which is why the handle joins visible_ only
  // afterwards.
  platform_.zOrder_.insert(platform_.zOrder_.begin(), handle_);
  platform_.visible_.insert(handle_);
  platform_.Post([this] { events_.WindowActivate(); });
  platform_.Post([this] { events_.WindowPaint(); });
}

void HeadlessWindow::Hide() {
  if (Spec.Kind != WindowKind::Given) platform_.visible_.erase(handle_);
}

PixelBuffer HeadlessWindow::FrameBuffer() {
  // Age 1 means that the buffer still holds the latest frame. That is the answer without flipping,
  // and also when nothing was presented since the last call.
  age_ = 1;
  if (FlipsFrameBuffers && presented_) {
    // With flipping on, the first call gives age 1. After a Present, the second swaps in the still
    // empty buffer, fills it with zeros and gives age 0. After another Present, the third gets the
    // first buffer back with age 2. A resize in between makes the sizes differ, which gives age 0
    // again.
    Frame.swap(otherFrame_);
    // A buffer that never held a frame holds nothing known.
    age_ = otherDrawn_ && Frame.size() == otherFrame_.size() ? 2 : 0;
    if (Frame.size() != otherFrame_.size()) Frame.assign(otherFrame_.size(), 0);
    otherDrawn_ = true;
  }
  // Until the next Present, further calls return this same buffer instead of flipping again.
  presented_ = false;
  return PixelBuffer{Frame.data(), Bounds.Right - Bounds.Left, Bounds.Bottom - Bounds.Top, Bounds.Right - Bounds.Left};
}

void HeadlessWindow::Present(const std::vector<ScreenRect>& areas) {
  // Counts calls, even when no area is left after clipping.
  ++PresentCount;
  presented_ = true;
  LastPresented.clear();
  const std::int32_t width = Bounds.Right - Bounds.Left;
  const std::int32_t height = Bounds.Bottom - Bounds.Top;
  for (const ScreenRect& area : areas) {
    // The row copy below checks no bounds itself, so it depends on this cut.
    const ScreenRect cut = ClipToFrame(area, width, height);
    if (IsEmpty(cut)) continue;
    LastPresented.push_back(cut);
    for (std::int32_t y = cut.Top; y < cut.Bottom; ++y) {
      // Index of the row's first pixel: in a window 100 wide, row 2 with Left 5 starts at 2 * 100
      // + 5 = 205.
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(cut.Left);
      std::memcpy(&Screen[at], &Frame[at], static_cast<std::size_t>(cut.Right - cut.Left) * sizeof(std::uint32_t));
    }
  }
}

std::unique_ptr<ControlPeer> HeadlessWindow::CreateControl(const ControlSpec& spec, ControlEvents& events) {
  return std::make_unique<HeadlessControl>(*this, spec, events);
}

HeadlessControl* HeadlessWindow::FindControl(const std::string& name) const {
  for (HeadlessControl* control : controls_) {
    // If several controls share a name, the one created first is found.
    if (control->Spec.Name == name) return control;
  }
  return nullptr;
}

// ---- timers ----

class HeadlessPlatform::HeadlessTimer final : public Timer {
 public:
  HeadlessTimer(HeadlessPlatform& platform, std::uint32_t interval, std::function<void()> onTimer)
      : Interval(interval), OnTimer(std::move(onTimer)), platform_(platform) {
    // The first firing comes one whole interval from now. The entry points to this timer without
    // owning it, so the destructor must remove it.
    platform_.timers_.push_back({this, platform_.now_ + Interval, platform_.timerOrder_++});
  }
  ~HeadlessTimer() override {
    auto& timers = platform_.timers_;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [this](const TimerEntry& e) { return e.Timer == this; }),
                 timers.end());
  }
  void SetInterval(std::uint32_t milliseconds) override {
    // Setting 0 stops the timer but keeps its entry, so TimerCount still includes it. A later
    // nonzero value starts it again: 250 set at time 1000 makes it due at 1250.
    Interval = milliseconds;
    for (TimerEntry& e : platform_.timers_) {
      if (e.Timer == this) e.Due = platform_.now_ + Interval;  // restarts the period, as SetTimer does
    }
  }

  std::uint32_t Interval;
  std::function<void()> OnTimer;

 private:
  HeadlessPlatform& platform_;
};

// ---- the platform ----

HeadlessPlatform::HeadlessPlatform(HeadlessSystem& system, Options options)
    : system_(system), options_(std::move(options)) {
  // The size must match options_, since DesktopDC checks its coordinates against those dimensions
  // and not against the vector.
  Desktop.assign(static_cast<std::size_t>(std::max(0, options_.DesktopWidth)) *
                     static_cast<std::size_t>(std::max(0, options_.DesktopHeight)),
                 0);
}

// Erases only the names this instance inserted. A name that it found already taken stays with its
// holder.
HeadlessPlatform::~HeadlessPlatform() {
  // A process's mutex handles close when it ends.
  for (const std::string& name : ownMutexes_) system_.Mutexes.erase(name);
}

bool HeadlessPlatform::CreateInstanceMutex(const std::string& name) {
  // True means that the name existed before the call, so a second call with the same name on this
  // platform also returns true.
  if (system_.Mutexes.count(name)) return true;
  system_.Mutexes.insert(name);
  ownMutexes_.insert(name);
  return false;
}

std::string HeadlessPlatform::Translate(const std::string& english) {
  return options_.JapaneseUi ? JapaneseText(english) : english;
}

MessageBoxResult HeadlessPlatform::MessageBox(const std::string& text, const std::string& caption,
                                              MessageBoxStyle flags) {
  // Recorded before the answer is asked for, so a handler already finds its own call in
  // MessageBoxes.
  MessageBoxes.push_back({text, caption, flags});
  return OnMessageBox ? OnMessageBox(MessageBoxes.back()) : MessageBoxResult::Ok;
}

std::vector<std::uint8_t> HeadlessPlatform::BitmapResource(const std::string& name) {
  auto found = ResourceOverrides.find(name);
  if (found != ResourceOverrides.end()) return found->second;
  return assets::EmbeddedBitmap(name);
}

std::int32_t HeadlessPlatform::GetPrivateProfileInt(const std::string& section, const std::string& key,
                                                    std::int32_t fallback, const std::string& path) {
  // Runs ahead of the choice of storage, so an exception thrown here stops reads from memory and
  // from a file alike.
  if (OnProfileRead) OnProfileRead();
  if (!options_.InMemoryProfile) return Platform::GetPrivateProfileInt(section, key, fallback, path);
  // The path plays no part in memory: all settings files share one store, keyed by section and
  // key.
  auto found = profile_.find({section, key});
  return found == profile_.end() ? fallback : ini::ParseInt(found->second, fallback);
}

FileWriteResult HeadlessPlatform::WritePrivateProfileString(const std::string& section, const std::string& key,
                                                            const std::string& value, const std::string& path) {
  if (!options_.InMemoryProfile) return Platform::WritePrivateProfileString(section, key, value, path);
  SetProfileString(section, key, value);
  return {};
}

std::int32_t HeadlessPlatform::GetWindowLong(WndHandle window, WindowLongIndex index) {
  if (index != WindowLongIndex::ExStyle) return 0;
  auto found = exStyles_.find(window);
  return found == exStyles_.end() ? 0 : found->second;
}

void HeadlessPlatform::SetWindowLong(WndHandle window, WindowLongIndex index, std::int32_t value) {
  if (index == WindowLongIndex::ExStyle) exStyles_[window] = value;
}

int HeadlessPlatform::ShowCursor(bool show) {
  // The count is returned after the change, as Win32 does: from 0, one hide gives -1.
  CursorCount += show ? 1 : -1;
  return CursorCount;
}

bool HeadlessPlatform::GetWindowRect(WndHandle window, ScreenRect& rect) {
  if (window == kDesktopWindow) {
    if (options_.DesktopRectFails) return false;
    // Right and bottom are exclusive: a left edge of -1280 and a width of 3200 give a right edge
    // of 1920.
    rect = {options_.DesktopLeft, options_.DesktopTop, options_.DesktopLeft + options_.DesktopWidth,
            options_.DesktopTop + options_.DesktopHeight};
    return true;
  }
  // Covers our own windows, including those opened on a given handle. Foreign windows have no
  // stored bounds, so asking for theirs fails and leaves rect untouched.
  for (HeadlessWindow* own : ownWindows_) {
    if (own->Handle() == window) {
      rect = own->Bounds;
      return true;
    }
  }
  return false;
}

namespace {

class DesktopDC final : public DeviceContext {
 public:
  DesktopDC(const std::vector<std::uint32_t>& desktop, std::int32_t left, std::int32_t top, std::int32_t width,
            std::int32_t height)
      : desktop_(desktop), left_(left), top_(top), width_(width), height_(height) {}
  // srcX and srcY are screen coordinates.
  void CopyFromScreen(PixelBuffer dst, std::int32_t srcX, std::int32_t srcY) override {
    for (std::int32_t y = 0; y < dst.Height; ++y) {
      std::uint32_t* row = dst.Bits + static_cast<std::ptrdiff_t>(y) * dst.Stride;
      for (std::int32_t x = 0; x < dst.Width; ++x) {
        // Computed in 64 bits so that extreme coordinates cannot overflow. With the desktop's left
        // edge at -1280, screen x -1280 becomes column 0; pixels outside the desktop come out as
        // 0.
        const std::int64_t sx = static_cast<std::int64_t>(srcX) - left_ + x;
        const std::int64_t sy = static_cast<std::int64_t>(srcY) - top_ + y;
        const bool inside = sx >= 0 && sy >= 0 && sx < width_ && sy < height_;
        row[x] = inside ? desktop_[static_cast<std::size_t>(sy * width_ + sx)] : 0;
      }
    }
  }

 private:
  const std::vector<std::uint32_t>& desktop_;
  std::int32_t left_;
  std::int32_t top_;
  std::int32_t width_;
  std::int32_t height_;
};

}  // namespace

std::unique_ptr<DeviceContext> HeadlessPlatform::GetDC(WndHandle window) {
  if (window != kDesktopWindow) return nullptr;
  // The context refers to Desktop itself, so it sees later changes to the pixels and must not
  // outlive the platform.
  return std::make_unique<DesktopDC>(Desktop, options_.DesktopLeft, options_.DesktopTop, options_.DesktopWidth,
                                     options_.DesktopHeight);
}

WndHandle HeadlessPlatform::GetTopWindow() { return zOrder_.empty() ? 0 : zOrder_.front(); }

WndHandle HeadlessPlatform::GetNextWindow(WndHandle window) {
  auto found = std::find(zOrder_.begin(), zOrder_.end(), window);
  // The increment happens only for a window that was found. Both an unknown handle and the
  // bottommost window give 0. Hidden windows are still returned, so callers have to check
  // visibility.
  if (found == zOrder_.end() || ++found == zOrder_.end()) return 0;
  return *found;
}

bool HeadlessPlatform::IsWindowVisible(WndHandle window) { return visible_.count(window) > 0; }

bool HeadlessPlatform::ShowWindow(WndHandle window, ShowCommand command) {
  ShowWindowCalls.push_back({window, command});
  const bool wasVisible = IsWindowVisible(window);
  if (command == ShowCommand::Hide) {
    visible_.erase(window);
  } else if (std::find(zOrder_.begin(), zOrder_.end(), window) != zOrder_.end()) {
    // Any command but Hide shows the window, provided that its handle is in the Z-order. Unlike
    // HeadlessWindow::Show, this neither raises it nor posts messages.
    visible_.insert(window);
  }
  return wasVisible;
}

bool HeadlessPlatform::GivenDesktopPicture(WndHandle window, PixelBuffer dst) {
  auto given = GivenWindows.find(window);
  if (given == GivenWindows.end() || given->second.Picture.empty()) return false;
  const GivenWindowInfo& info = given->second;
  // Nearest pixel: enough for the tests of the portable side.
  for (std::int32_t y = 0; y < dst.Height; ++y)
    for (std::int32_t x = 0; x < dst.Width; ++x) {
      // Multiplying before dividing keeps the precision: for a picture 640 wide drawn 160 wide, x
      // 159 reads column 636. The result stays below PictureWidth, and a zero width never reaches
      // the division.
      const std::int64_t sx = static_cast<std::int64_t>(x) * info.PictureWidth / dst.Width;
      const std::int64_t sy = static_cast<std::int64_t>(y) * info.PictureHeight / dst.Height;
      dst.Bits[static_cast<std::ptrdiff_t>(y) * dst.Stride + x] =
          info.Picture[static_cast<std::size_t>(sy * info.PictureWidth + sx)];
    }
  return true;
}

FileWriteResult HeadlessPlatform::CreateFolder(const std::string& folder) {
  FoldersCreated.push_back(folder);
  if (options_.InMemoryProfile) return {};
  return Platform::CreateFolder(folder);
}

WndHandle HeadlessPlatform::AddForeignWindow(bool visible) {
  const WndHandle handle = NewHandle();
  foreign_.insert(handle);
  zOrder_.insert(zOrder_.begin(), handle);
  if (visible) visible_.insert(handle);
  return handle;
}

void HeadlessPlatform::SetVisible(WndHandle window, bool visible) {
  if (visible) {
    visible_.insert(window);
  } else {
    visible_.erase(window);
  }
}

void HeadlessPlatform::RemoveFromZOrder(WndHandle window) {
  zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), window), zOrder_.end());
  visible_.erase(window);
}

std::unique_ptr<Window> HeadlessPlatform::CreateWindow(const WindowSpec& spec, WindowEvents& events) {
  if (spec.Kind == WindowKind::Given) {
    auto given = GivenWindows.find(spec.Given);
    if (given == GivenWindows.end()) throw std::runtime_error("no window " + std::to_string(spec.Given));
    // The caller's bounds are replaced by those registered for the given window. It keeps its
    // owner's handle and does not count in WindowsCreated.
    WindowSpec placed = spec;
    placed.Bounds = given->second.Bounds;
    auto window = std::make_unique<HeadlessWindow>(*this, spec.Given, placed, events);
    ownWindows_.push_back(window.get());
    return window;
  }
  // The new window gets a handle at once but enters the Z-order only when shown.
  ++WindowsCreated;
  auto window = std::make_unique<HeadlessWindow>(*this, NewHandle(), spec, events);
  ownWindows_.push_back(window.get());
  return window;
}

std::unique_ptr<Timer> HeadlessPlatform::CreateTimer(std::uint32_t milliseconds, std::function<void()> onTimer) {
  return std::make_unique<HeadlessTimer>(*this, milliseconds, std::move(onTimer));
}

void HeadlessPlatform::PostKeyDown(HeadlessWindow& window, std::uint16_t key) {
  // The window is captured by reference, here and in the other input posts, so it must still exist
  // when the message is dispatched.
  Post([&window, key] { window.Events().WindowKeyDown(key); });
}

void HeadlessPlatform::PostClick(HeadlessWindow& window) {
  Post([&window] { window.Events().WindowClick(); });
}

void HeadlessPlatform::PostMouseMove(HeadlessWindow& window, std::int32_t x, std::int32_t y) {
  Post([&window, x, y] { window.Events().WindowMouseMove(x, y); });
}

void HeadlessPlatform::PostCloseRequest(HeadlessWindow& window) {
  Post([&window] { window.Events().WindowCloseRequest(); });
}

bool HeadlessPlatform::DispatchOne() {
  if (queue_.empty()) return false;
  // Taken off the queue before it runs, so a handler may post more messages or call
  // ProcessMessages without meeting its own message again.
  std::function<void()> message = std::move(queue_.front());
  queue_.pop_front();
  message();
  return true;
}

bool HeadlessPlatform::RunNextDue(std::optional<std::uint64_t> until) {
  // A timer with interval 0 is stopped: it never falls due.
  std::optional<std::size_t> next;
  for (std::size_t i = 0; i < timers_.size(); ++i) {
    const TimerEntry& e = timers_[i];
    if (e.Timer->Interval == 0) continue;
    // Order breaks ties and is renewed at each firing. With timers A of 100 ms and B of 200 ms
    // created in that order, A fires at 100 and gets a later number, so at 200 B goes before A.
    if (!next || e.Due < timers_[*next].Due || (e.Due == timers_[*next].Due && e.Order < timers_[*next].Order)) next = i;
  }
  // Scheduled messages go first when they fall due no later than any timer.
  const bool haveScheduled = !scheduled_.empty() && (!until || scheduled_.begin()->first <= *until);
  if (haveScheduled && (!next || timers_[*next].Due >= scheduled_.begin()->first)) {
    // A message scheduled for a time already past must not turn the clock back.
    now_ = std::max(now_, scheduled_.begin()->first);
    // Only queued here: the callers dispatch it before they move the clock again.
    Post(std::move(scheduled_.begin()->second));
    scheduled_.erase(scheduled_.begin());
    return true;
  }
  if (!next) return false;
  TimerEntry& entry = timers_[*next];
  if (until && entry.Due > *until) return false;
  now_ = std::max(now_, entry.Due);
  HeadlessTimer* timer = entry.Timer;
  // Rearmed before the handler runs, so that a SetInterval inside it has the last word. The
  // handler may also destroy the timer or add others, so entry and timer must not be used after
  // the call.
  entry.Due = now_ + timer->Interval;
  entry.Order = timerOrder_++;
  // A copy: the handler may destroy its own timer.
  std::function<void()> handler = timer->OnTimer;
  handler();
  return true;
}

void HeadlessPlatform::RunMessageLoop(const std::function<bool()>& terminated) {
  while (!terminated()) {
    // Time stands still while messages wait. Each pass handles one message or one due event, and
    // then asks terminated again.
    if (DispatchOne()) continue;
    if (!RunNextDue(std::nullopt)) return;  // nothing can ever arrive
  }
}

void HeadlessPlatform::ProcessMessages() {
  // Also handles messages posted by the handlers it runs, but leaves the clock alone.
  while (DispatchOne()) {
  }
}

void HeadlessPlatform::PostAt(std::uint64_t time, std::function<void()> message) {
  // Messages for the same time keep the order in which they were scheduled.
  scheduled_.emplace(time, std::move(message));
}

void HeadlessPlatform::AdvanceTime(std::uint64_t milliseconds) {
  const std::uint64_t target = now_ + milliseconds;
  // Messages already waiting run at the old time. Whatever they arm joins the loop below if it
  // falls due by target.
  ProcessMessages();
  while (RunNextDue(target)) ProcessMessages();
  // The last event may come before target: a 300 ms timer started at 0 fires at 300, 600 and 900
  // in an advance of 1000, and the clock still ends at 1000.
  now_ = target;
}

}  // namespace rupomo::platform::headless
