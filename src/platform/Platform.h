// The narrow interface between the portable program and a desktop backend.
//
// The portable code (core, vcl, units) sees the system only through this
// header. It names no platform header: windows, device contexts, timers and
// controls are opaque objects owned through std::unique_ptr. Each backend
// (headless, x11, win32) implements it in its own folder, where its one
// factory lives; the program's main() is the only code that names a backend.
//
// Pixels crossing this boundary are 32-bit words 0x00RRGGBB, rows top-down,
// the layout of a 24-bit TrueColor XImage and of a 32-bit top-down DIB.
// Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rupomo::platform {

// A top-level window handle as the saver stores it: 32-bit signed. Win32
// handles keep only 32 significant bits and X11 ids fit in 29, so nothing is
// lost. 0 means none.
using WndHandle = std::int32_t;

struct ScreenRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
};

// A view of 32-bit pixels (0x00RRGGBB). Stride is in pixels.
struct PixelBuffer {
  std::uint32_t* Bits = nullptr;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t Stride = 0;
};

// Memory for a bitmap's pixels, from the system's own allocator (defined for
// every system in PixelMemory.cpp). A tick reads and writes a screen-sized
// bitmap a few short rows at a time all over it, so a large block is aligned
// to 2 MiB and, where the system can be asked for it, backed by pages of that
// size: one address-translation entry then covers many rows instead of one.
// AllocatePixelMemory throws std::bad_alloc like operator new; FreePixelMemory
// takes the same byte count.
void* AllocatePixelMemory(std::size_t bytes);
void FreePixelMemory(void* memory, std::size_t bytes) noexcept;

// Values the program hands to the system, with their Win32 numbers. They are
// scoped names rather than SW_HIDE and friends, so that <windows.h>, whose
// macros of those names would rewrite them, can be included beside this header.
enum class ShowCommand : int {
  Hide = 0,            // SW_HIDE
  ShowNoActivate = 8,  // SW_SHOWNA
};
enum class WindowLongIndex : int {
  ExStyle = -20,  // GWL_EXSTYLE
};
namespace ExStyle {
constexpr std::int32_t ToolWindow = 0x80;  // WS_EX_TOOLWINDOW
}  // namespace ExStyle

// MessageBox flags (MB_*) and its result (ID*).
enum class MessageBoxStyle : std::uint32_t {
  Ok = 0x0,          // MB_OK
  IconError = 0x10,  // MB_ICONERROR
};
constexpr MessageBoxStyle operator|(MessageBoxStyle a, MessageBoxStyle b) {
  return static_cast<MessageBoxStyle>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool HasStyle(MessageBoxStyle flags, MessageBoxStyle style) {
  return (static_cast<std::uint32_t>(flags) & static_cast<std::uint32_t>(style)) != 0;
}
enum class MessageBoxResult : int {
  Ok = 1,  // IDOK
};

// A device context on a window's picture, released when destroyed
// (GetDC ... ReleaseDC).
// What a write to a file came to: done, or not and the system's reason.
struct FileWriteResult {
  bool Written = true;
  std::string Reason;  // in the system's own words, e.g. "No space left on device"
};

class DeviceContext {
 public:
  virtual ~DeviceContext() = default;
  // Copies the rectangle (srcX, srcY, Width x Height of dst) of the screen
  // into dst: BitBlt with SRCCOPY, from the screen into memory. Parts outside
  // the screen read black.
  virtual void CopyFromScreen(PixelBuffer dst, std::int32_t srcX, std::int32_t srcY) = 0;
};

// A periodic timer. An interval of 0 stops it (at creation too): it does not
// fire until it is given another interval, which starts a full period anew,
// and while stopped it is nothing that RunMessageLoop waits for.
class Timer {
 public:
  virtual ~Timer() = default;  // destroying a timer stops it
  virtual void SetInterval(std::uint32_t milliseconds) = 0;
};

// What a window tells its owner. Called on the GUI thread from the message
// loop (Platform::RunMessageLoop or Platform::ProcessMessages).
class WindowEvents {
 public:
  virtual void WindowPaint() = 0;
  virtual void WindowActivate() = 0;
  // A key went down: its Windows virtual-key code, or 0 where the system
  // does not name it (the Linux backends: the saver ends on any key).
  virtual void WindowKeyDown(std::uint16_t virtualKey) = 0;
  virtual void WindowClick() = 0;  // a mouse button went down
  virtual void WindowMouseMove(std::int32_t x, std::int32_t y) = 0;
  // The user or the system asks the window to close (close box, WM_CLOSE,
  // SIGTERM on X11, losing the display).
  virtual void WindowCloseRequest() = 0;
  // The system asks the window to start what it shows afresh (a screen
  // locker's SIGUSR1 on X11, when its password prompt closes). A window
  // with nothing to restart ignores it.
  virtual void WindowRestartRequest() {}

 protected:
  ~WindowEvents() = default;
};

// Controls of a dialog window. The portable control objects (vcl/StdCtrls.h)
// hold the state and the change semantics; a peer only shows it and reports
// what the user did.
// CheckBox: Position 1 when ticked, 0 when not; Label: a static text.
enum class ControlKind { GroupBox, Edit, HScrollBar, Button, CheckBox, Label };

class ControlPeer;

struct ControlSpec {
  ControlKind Kind = ControlKind::Button;
  const ControlPeer* Parent = nullptr;  // a group box's peer, or null for the window itself
  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;  // pixels at 96 DPI
  std::int32_t TabOrder = 0;
  std::string Text;  // caption of a group box, button, check box or label, text of an edit box
  std::int32_t Min = 0, Max = 100, Position = 0;  // scroll bars; a check box's Position
  std::string Name;  // the component's name, for accessibility and tests
};

class ControlEvents {
 public:
  virtual void PeerTextChanged(const std::string& text) = 0;   // edit boxes
  virtual void PeerPositionChanged(std::int32_t position) = 0;  // scroll bars, check boxes
  virtual void PeerClicked() = 0;                              // buttons

 protected:
  ~ControlEvents() = default;
};

class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  // Called by the portable control when its state changes from the program's
  // side. A peer reports no change event back for these.
  virtual void SetText(const std::string& text) = 0;
  virtual void SetPosition(std::int32_t position) = 0;
};

struct FontSpec {
  std::string Face;           // e.g. "ＭＳ ゴシック"
  std::int32_t Height = -15;  // negative: character height in pixels at 96 DPI
};

enum class WindowKind {
  Saver,   // topmost and borderless; covers what it is placed on and takes the input
  Dialog,  // a fixed-size dialog frame with a close box only
  // Another program's window that we were given to draw into (WindowSpec::
  // Given), at its own place and size. We never move, show, hide or destroy
  // it, take no input from it and grab nothing; it reports only paints and
  // close requests (its owner destroyed it, a termination signal).
  Given,
};

struct WindowSpec {
  WindowKind Kind = WindowKind::Dialog;
  WndHandle Given = 0;  // the window to draw into, for WindowKind::Given
  // Another program's window that a dialog belongs to, modal to it (it takes
  // no input while the dialog is shown); 0 for a dialog of its own.
  WndHandle Owner = 0;
  std::string Caption;
  bool HideCursor = false;   // no pointer over the window
  std::uint32_t Background = 0;  // 0x00RRGGBB
  ScreenRect Bounds;         // outer bounds for a borderless window, client area otherwise
  FontSpec Font;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual WndHandle Handle() const = 0;
  virtual void SetBounds(const ScreenRect& bounds) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // A frame is drawn into FrameBuffer() and then shown by Present, so the
  // screen never shows half a frame. Present shows the listed areas of the
  // frame buffer (window pixels; parts outside the frame are cut off) and
  // leaves the rest of the window as it was. An empty list shows nothing.
  // Present may return before the system has read the areas: whoever draws
  // into the frame buffer again calls FrameBuffer() first, which returns
  // pixels the system is done with, waiting for them if it must. They may
  // lie elsewhere than the last ones (a window that shows its frames through
  // several buffers draws into one while the system reads another), and
  // FrameBufferAge() then says what they hold.
  virtual PixelBuffer FrameBuffer() = 0;
  // What the pixels FrameBuffer() last returned hold, as long as the window
  // keeps its size: 1, what was drawn up to the last Present; n > 1, what
  // was drawn up to the Present n - 1 before the last, so the areas of the
  // last n - 1 Presents hold older pixels; 0, nothing known. What was drawn
  // and not presented may be missing.
  virtual std::int32_t FrameBufferAge() const { return 1; }
  virtual void Present(const std::vector<ScreenRect>& areas) = 0;
  // The whole frame.
  void Present() { Present({WholeFrame()}); }
  static constexpr ScreenRect WholeFrame() { return {0, 0, INT32_MAX, INT32_MAX}; }
  virtual std::unique_ptr<ControlPeer> CreateControl(const ControlSpec& spec,
                                                     ControlEvents& events) = 0;
};

// The display scale for a resolution in dots per inch: the nearest whole
// multiple of 96 (halves round up), at least 1.
std::int32_t ScaleForDpi(double dpi);

class Platform {
 public:
  virtual ~Platform() = default;

  // Program and process.
  virtual std::string ExeName() = 0;  // full path of the program file
  // CreateMutexA(nullptr, FALSE, name) with the handle kept until the process
  // ends. Returns true when the mutex already existed (ERROR_ALREADY_EXISTS).
  virtual bool CreateInstanceMutex(const std::string& name) = 0;
  virtual MessageBoxResult MessageBox(const std::string& text, const std::string& caption,
                                      MessageBoxStyle flags) = 0;
  // One of the program's own texts (a caption, a label, a message, the
  // dialog's font face) in the user's language. The program names each text
  // by its English wording, as gettext's message id; a backend returns the
  // translation for the user's language, and the English text where it has
  // none. By default: the English text.
  virtual std::string Translate(const std::string& english);
  // The bytes of a bitmap resource of the program, as a BMP file (with its
  // file header). Empty when there is no such resource.
  virtual std::vector<std::uint8_t> BitmapResource(const std::string& name) = 0;

  // The private-profile (INI) file calls. Section and key names are code
  // page 932 bytes. By default they read and write files on disk with the
  // program's own INI code, the same on every platform: only a regular file
  // is read, and a path that is something else reads as no file and is
  // never replaced. A write replaces the file whole or leaves it as it was.
  virtual std::int32_t GetPrivateProfileInt(const std::string& section, const std::string& key,
                                            std::int32_t fallback, const std::string& path);
  virtual FileWriteResult WritePrivateProfileString(const std::string& section, const std::string& key,
                                                    const std::string& value, const std::string& path);

  // Where the settings file may live. Whether the user may create and
  // replace files in a folder; the full path of the user's own settings
  // file, used when the program's folder is not writable ("" when the system
  // offers no such place); and making a folder with its missing parents
  // (Reason: why one of them could not be made).
  virtual bool FolderWritable(const std::string& folder) = 0;
  virtual std::string UserSettingsFile() = 0;
  virtual FileWriteResult CreateFolder(const std::string& folder);

  // Starting the saver by itself after a time without input, where the
  // system has no screen-saver setting of its own that would (Linux): the
  // settings dialog then shows it. Off, and not offered, by default.
  struct IdleStart {
    bool Enabled = false;
    std::int32_t Minutes = 10;
  };
  virtual bool OffersIdleStart() { return false; }
  virtual IdleStart ReadIdleStart() { return {}; }
  // Stores the choice and applies it at once (starts, replaces or ends what
  // starts the saver); the file it is stored in, for the user to be told.
  virtual FileWriteResult WriteIdleStart(const IdleStart& choice);
  virtual std::string IdleStartFile() { return {}; }

  // The application's own hidden top-level window and its styles.
  virtual WndHandle ApplicationHandle() = 0;
  virtual std::int32_t GetWindowLong(WndHandle window, WindowLongIndex index) = 0;
  virtual void SetWindowLong(WndHandle window, WindowLongIndex index, std::int32_t value) = 0;

  // The desktop and the windows on it.
  virtual int ShowCursor(bool show) = 0;  // returns the new display count
  virtual WndHandle GetDesktopWindow() = 0;
  virtual bool GetWindowRect(WndHandle window, ScreenRect& rect) = 0;
  virtual std::unique_ptr<DeviceContext> GetDC(WndHandle window) = 0;
  virtual WndHandle GetTopWindow() = 0;                 // top of the Z-order
  virtual WndHandle GetNextWindow(WndHandle window) = 0;  // GW_HWNDNEXT: one below
  virtual bool IsWindowVisible(WndHandle window) = 0;
  virtual bool ShowWindow(WndHandle window, ShowCommand command) = 0;
  // The picture of the desktop for a window we were given, scaled to dst's
  // size: the screenshot its owner keeps with it (a screen-saver daemon's),
  // never the screen itself, which under a screen locker would show what the
  // lock hides; where the only given window is the settings' preview
  // (Windows), the screen. False, with dst untouched, when there is none or
  // when the user asked that it not be shown.
  virtual bool GivenDesktopPicture(WndHandle window, PixelBuffer dst);
  // Whether the platform draws the settings' preview into window, as the
  // system's screen-saver settings ask with "/p <window>": the window exists
  // and a WindowKind::Given window can be made in it. False by default: the
  // request then does nothing.
  virtual bool CanPreviewIn(WndHandle window);
  // The whole-number scale the user chose for the display (2 on a screen set
  // to 200 %), at least 1: the saver draws its characters that many times as
  // large. 1 where the system says nothing.
  virtual std::int32_t DisplayScale();

  // Our own windows and timers.
  virtual std::unique_ptr<Window> CreateWindow(const WindowSpec& spec, WindowEvents& events) = 0;
  virtual std::unique_ptr<Timer> CreateTimer(std::uint32_t milliseconds,
                                             std::function<void()> onTimer) = 0;

  // The message loop. RunMessageLoop dispatches messages until terminated()
  // is true after a dispatch, or until nothing can ever arrive any more.
  virtual void RunMessageLoop(const std::function<bool()>& terminated) = 0;
  // Handles the messages that are pending now and returns.
  virtual void ProcessMessages() = 0;
};

}  // namespace rupomo::platform
