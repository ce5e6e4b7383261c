// Pixel images shared with the X server: MIT-SHM where the server offers it
// and attaching works, a plain XImage sent over the socket otherwise. Also
// reads the screen into 0x00RRGGBB pixels. Only TrueColor/DirectColor
// visuals are converted; other visuals read as black.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "WindowHost.h"
#include "XConnection.h"
#include "platform/Platform.h"

namespace rupomo::platform::x11 {

// 0x00RRGGBB and a pixel value of a TrueColor layout, given by its channel
// masks: each channel narrowed to the mask's width, or widened from it with
// its top bits repeated below.
unsigned long PackRgb(std::uint32_t rgb, unsigned long redMask, unsigned long greenMask, unsigned long blueMask);
std::uint32_t UnpackRgb(unsigned long pixel, unsigned long redMask, unsigned long greenMask, unsigned long blueMask);

// An XImage of the default visual, width x height.
class ServerImage {
 public:
  ServerImage(XConnection& connection, int width, int height);
  ~ServerImage();
  ServerImage(const ServerImage&) = delete;
  ServerImage& operator=(const ServerImage&) = delete;

  int Width() const { return image_->width; }
  int Height() const { return image_->height; }
  bool Shared() const { return shared_; }
  // Its memory holds 0x00RRGGBB words exactly, so it can be drawn into as is.
  bool Native() const;

  // Sends the rectangle to a drawable at the same place. With notify, the
  // server sends a completion event once it has read a shared image.
  void Put(Drawable target, GC gc, int x, int y, int width, int height, bool notify = false);
  // Reads the root window's rectangle at (x, y) of this image's size.
  void GetFromRoot(int x, int y);

  // 0x00RRGGBB of a pixel, and writing one, whatever the layout.
  std::uint32_t Get(int x, int y) const;
  void Set(int x, int y, std::uint32_t rgb);
  PixelBuffer Pixels();  // only when Native()

 private:
  XConnection& connection_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool shared_ = false;
  std::vector<char> plain_;
};

// Reads a whole drawable of the screen's depth and visual (a Pixmap) into
// 0x00RRGGBB pixels, rows top-down. False when it cannot be read.
bool ReadDrawable(XConnection& connection, Drawable source, int width, int height, std::vector<std::uint32_t>& out);

// The frame a window is drawn through: an image of the window's size, and,
// where the image's layout is not ours, a staging copy the frame is drawn
// into and converted from as it is sent.
class WindowFrame {
 public:
  WindowFrame(XConnection& connection, int width, int height);

  // The pixels, once the server is done reading them (WaitUntilRead).
  PixelBuffer Pixels();
  // Sends the areas (cut to the frame) to the same place of target; nothing
  // is sent while `visible` is false. Returns whether any area was left after
  // cutting. It does not wait for the server: a shared image's last request
  // asks for a completion event, which WaitUntilRead waits for.
  bool Put(const std::vector<ScreenRect>& areas, Drawable target, GC gc, bool visible);
  // Sends the whole frame again, as after an exposure.
  void PutAll(Drawable target, GC gc);
  // Returns once the server has handled every area sent: at once when it
  // said so already (a shared image's completion event, or anything it sent
  // after handling the request, has been read), else after waiting for the
  // event on the socket, or, for a plain image, after one round trip. Other
  // events read meanwhile stay queued for the message loop.
  void WaitUntilRead();

 private:
  XConnection& connection_;
  ServerImage image_;
  int width_;
  int height_;
  std::vector<std::uint32_t> staging_;
  unsigned long pendingRequest_ = 0;  // the serial of the last put not known to be read; 0: none
};

// The frames of one window, the same for the saver's own window and one it
// was given: made on first use at the window's size (a picture that cannot be
// made ends the run through the host), sent by areas, and sent whole again
// when the server cleared the window.
class WindowFrames {
 public:
  WindowFrames(XConnection& connection, linuxdesktop::WindowHost& host) : connection_(connection), host_(host) {}

  PixelBuffer Buffer(int width, int height);
  // The window changed size or goes away: the next Buffer() makes a new one.
  void Drop() {
    frame_.reset();
    presented_ = false;
  }
  // Nothing is sent while `visible` is false.
  void Present(const std::vector<ScreenRect>& areas, Drawable target, GC gc, bool visible);
  // After an exposure: the last frame shown, again.
  void Repaint(Drawable target, GC gc, bool visible);

 private:
  XConnection& connection_;
  linuxdesktop::WindowHost& host_;
  std::unique_ptr<WindowFrame> frame_;
  bool presented_ = false;  // the window has shown a frame
};

// Copies the screen rectangle (x, y, dst.Width x dst.Height) into dst;
// everything outside the screen reads black.
void ReadScreen(XConnection& connection, PixelBuffer dst, std::int32_t x, std::int32_t y);

}  // namespace rupomo::platform::x11
