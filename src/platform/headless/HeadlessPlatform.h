// The headless backend: a whole desktop in memory, for the tests and the
// offline renderer.
//
// Implements every call of the platform interface: a desktop image, top-level
// windows with a Z-order and visibility, the pointer's display count, recorded
// message boxes, named mutexes shared by the "processes" of one
// HeadlessSystem, timers on a virtual clock that only moves when the message
// loop has nothing else to do or a caller advances it, queued input, and
// dialog controls that a test drives as a user would. It does not show
// anything: presented frames are kept in memory.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace rupomo::platform::headless {

class HeadlessPlatform;
class HeadlessWindow;

// What the processes of one machine share: the named mutexes.
class HeadlessSystem {
 public:
  std::set<std::string> Mutexes;
};

struct MessageBoxCall {
  std::string Text;
  std::string Caption;
  MessageBoxStyle Flags;
};

struct ShowWindowCall {
  WndHandle Window;
  ShowCommand Command;
};

// A control made by one of our windows, as a user sees and drives it.
class HeadlessControl final : public ControlPeer {
 public:
  HeadlessControl(HeadlessWindow& window, const ControlSpec& spec, ControlEvents& events);
  ~HeadlessControl() override;
  void SetText(const std::string& text) override { Text = text; }
  void SetPosition(std::int32_t position) override { Position = position; }

  // The user's side: typing replaces the whole text, as selecting all and
  // typing does; the peer reports each change.
  void UserSetText(const std::string& text);
  void UserScrollTo(std::int32_t position);
  void UserClick() { events_.PeerClicked(); }

  ControlSpec Spec;
  std::string Text;       // what the control shows
  std::int32_t Position;  // scroll bars

 private:
  friend class HeadlessWindow;
  HeadlessWindow* window_;
  ControlEvents& events_;
};

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessPlatform& platform, WndHandle handle, const WindowSpec& spec, WindowEvents& events);
  ~HeadlessWindow() override;

  WndHandle Handle() const override { return handle_; }
  void SetBounds(const ScreenRect& bounds) override;
  void Show() override;
  void Hide() override;
  PixelBuffer FrameBuffer() override;
  std::int32_t FrameBufferAge() const override { return age_; }
  using Window::Present;
  // Copies only the listed areas from Frame into Screen and keeps them.
  void Present(const std::vector<ScreenRect>& areas) override;
  std::unique_ptr<ControlPeer> CreateControl(const ControlSpec& spec, ControlEvents& events) override;

  WindowEvents& Events() { return events_; }
  HeadlessControl* FindControl(const std::string& name) const;

  WindowSpec Spec;
  ScreenRect Bounds;
  // Shows its frames through two buffers, as a Wayland window does: each
  // FrameBuffer() after a Present gives the other one, which holds the frame
  // before (age 2).
  bool FlipsFrameBuffers = false;
  std::vector<std::uint32_t> Frame;   // what is being drawn
  std::vector<std::uint32_t> Screen;  // what the window shows: the presented areas of Frame
  int PresentCount = 0;
  // The areas of the last Present, cut to the window, as copied.
  std::vector<ScreenRect> LastPresented;

 private:
  HeadlessPlatform& platform_;
  WndHandle handle_;
  WindowEvents& events_;
  std::vector<HeadlessControl*> controls_;
  bool shown_ = false;  // a given window: drawing has started
  std::vector<std::uint32_t> otherFrame_;  // FlipsFrameBuffers: the buffer not drawn into
  std::int32_t age_ = 1;
  bool presented_ = false;                 // since the frame buffer was last taken
  bool otherDrawn_ = false;                // the other buffer has held a frame
  friend class HeadlessControl;
};

class HeadlessPlatform final : public Platform {
 public:
  struct Options {
    std::string ExeName = "/headless/RupomoSaver.scr";
    std::int32_t DesktopWidth = 1024;
    std::int32_t DesktopHeight = 768;
    // The desktop's top-left corner on the screen: not (0, 0) where monitors
    // reach left of or above the primary one (negative) or where the
    // desktop starts right of or below it (positive).
    std::int32_t DesktopLeft = 0;
    std::int32_t DesktopTop = 0;
    // Settings kept in memory instead of a file on disk (nothing is written
    // anywhere), for the offline renderer.
    bool InMemoryProfile = false;
    // GetWindowRect of the desktop window fails.
    bool DesktopRectFails = false;
    // The user interface's language: Japanese, as on the system the program
    // was first made for, shows the texts of po/ja.po; any other the English.
    bool JapaneseUi = true;
    // What DisplayScale reports.
    std::int32_t DisplayScale = 1;
  };

  // A window of another program that may be given to us to draw into: its
  // place, and the desktop picture its owner keeps with it (none when empty).
  struct GivenWindowInfo {
    ScreenRect Bounds;
    std::int32_t PictureWidth = 0;
    std::int32_t PictureHeight = 0;
    std::vector<std::uint32_t> Picture;
  };

  HeadlessPlatform(HeadlessSystem& system, Options options);
  ~HeadlessPlatform() override;

  // Platform
  std::string ExeName() override { return options_.ExeName; }
  bool CreateInstanceMutex(const std::string& name) override;
  MessageBoxResult MessageBox(const std::string& text, const std::string& caption, MessageBoxStyle flags) override;
  std::string Translate(const std::string& english) override;
  std::vector<std::uint8_t> BitmapResource(const std::string& name) override;
  std::int32_t GetPrivateProfileInt(const std::string& section, const std::string& key, std::int32_t fallback,
                                    const std::string& path) override;
  FileWriteResult WritePrivateProfileString(const std::string& section, const std::string& key,
                                            const std::string& value, const std::string& path) override;
  bool FolderWritable(const std::string& folder) override { return ReadOnlyFolders.count(folder) == 0; }
  std::string UserSettingsFile() override { return UserSettingsPath; }
  FileWriteResult CreateFolder(const std::string& folder) override;
  WndHandle ApplicationHandle() override { return kApplicationWindow; }
  std::int32_t GetWindowLong(WndHandle window, WindowLongIndex index) override;
  void SetWindowLong(WndHandle window, WindowLongIndex index, std::int32_t value) override;
  int ShowCursor(bool show) override;
  WndHandle GetDesktopWindow() override { return kDesktopWindow; }
  bool GetWindowRect(WndHandle window, ScreenRect& rect) override;
  std::unique_ptr<DeviceContext> GetDC(WndHandle window) override;
  WndHandle GetTopWindow() override;
  WndHandle GetNextWindow(WndHandle window) override;
  bool IsWindowVisible(WndHandle window) override;
  bool ShowWindow(WndHandle window, ShowCommand command) override;
  bool GivenDesktopPicture(WndHandle window, PixelBuffer dst) override;
  std::int32_t DisplayScale() override { return options_.DisplayScale; }
  // Into any of GivenWindows.
  bool CanPreviewIn(WndHandle window) override { return GivenWindows.count(window) != 0; }
  std::unique_ptr<Window> CreateWindow(const WindowSpec& spec, WindowEvents& events) override;
  std::unique_ptr<Timer> CreateTimer(std::uint32_t milliseconds, std::function<void()> onTimer) override;
  void RunMessageLoop(const std::function<bool()>& terminated) override;
  void ProcessMessages() override;

  // The desktop: its pixels (0x00RRGGBB), DesktopWidth x DesktopHeight, top
  // row first from (DesktopLeft, DesktopTop).
  std::vector<std::uint32_t> Desktop;
  // Other programs' top-level windows. A new one goes to the top of the
  // Z-order, above ours too.
  WndHandle AddForeignWindow(bool visible);
  void SetVisible(WndHandle window, bool visible);
  // Folders the user may not write (all others are writable), and the
  // user's own settings file ("" for none).
  std::set<std::string> ReadOnlyFolders;
  std::string UserSettingsPath;
  // Windows that may be given to us, by handle.
  std::map<WndHandle, GivenWindowInfo> GivenWindows;
  // Handles from the top of the Z-order down.
  const std::vector<WndHandle>& ZOrder() const { return zOrder_; }

  // Resources other than the built-in ones (an empty vector removes one).
  std::map<std::string, std::vector<std::uint8_t>> ResourceOverrides;
  // Settings when InMemoryProfile is set.
  void SetProfileString(const std::string& section, const std::string& key, const std::string& value) {
    profile_[{section, key}] = value;
  }
  // Runs before every settings read; a test makes the read fail by throwing.
  std::function<void()> OnProfileRead;

  // The messages the loop dispatches, in order. Posting from inside a
  // handler is fine.
  void Post(std::function<void()> message) { queue_.push_back(std::move(message)); }
  // Posts a message when the virtual clock reaches time.
  void PostAt(std::uint64_t time, std::function<void()> message);
  void PostKeyDown(HeadlessWindow& window, std::uint16_t key);
  void PostClick(HeadlessWindow& window);
  void PostMouseMove(HeadlessWindow& window, std::int32_t x, std::int32_t y);
  void PostCloseRequest(HeadlessWindow& window);

  // The virtual clock, in milliseconds. AdvanceTime fires every timer that
  // falls due on the way, in order, and the messages they post.
  std::uint64_t Now() const { return now_; }
  void AdvanceTime(std::uint64_t milliseconds);
  std::size_t TimerCount() const { return timers_.size(); }

  // What happened.
  int CursorCount = 0;
  int WindowsCreated = 0;
  std::vector<std::string> FoldersCreated;  // by CreateFolder, in order
  std::vector<MessageBoxCall> MessageBoxes;
  std::vector<ShowWindowCall> ShowWindowCalls;
  // Answers a message box (the default presses OK at once).
  std::function<MessageBoxResult(const MessageBoxCall&)> OnMessageBox;
  // The windows this process made, in creation order (alive ones only).
  const std::vector<HeadlessWindow*>& OwnWindows() const { return ownWindows_; }

  static constexpr WndHandle kDesktopWindow = 0x10010;
  static constexpr WndHandle kApplicationWindow = 0x10020;

 private:
  friend class HeadlessWindow;
  class HeadlessTimer;
  struct TimerEntry {
    HeadlessTimer* Timer;
    std::uint64_t Due;
    std::uint64_t Order;  // ties fire in creation order
  };

  WndHandle NewHandle() { return nextHandle_ += 4; }
  void RemoveFromZOrder(WndHandle window);
  bool DispatchOne();
  // Moves the clock to the first timer or scheduled message due (no later
  // than until, when given) and fires that timer or posts that message.
  // False when nothing is due.
  bool RunNextDue(std::optional<std::uint64_t> until);

  HeadlessSystem& system_;
  Options options_;
  std::vector<WndHandle> zOrder_;       // top first
  std::set<WndHandle> visible_;
  std::set<WndHandle> foreign_;
  std::map<WndHandle, std::int32_t> exStyles_;
  std::vector<HeadlessWindow*> ownWindows_;
  std::deque<std::function<void()>> queue_;
  std::vector<TimerEntry> timers_;
  std::multimap<std::uint64_t, std::function<void()>> scheduled_;
  std::uint64_t now_ = 0;
  std::uint64_t timerOrder_ = 0;
  WndHandle nextHandle_ = 0x20000;
  std::set<std::string> ownMutexes_;
  std::map<std::pair<std::string, std::string>, std::string> profile_;  // (section, key) -> value
};

}  // namespace rupomo::platform::headless
