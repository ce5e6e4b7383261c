// Pixel images shared with the X server: MIT-SHM where the server offers it
// and attaching works, a plain XImage sent over the socket otherwise. Also
// reads the screen into 0x00RRGGBB pixels. Only TrueColor/DirectColor
// visuals are converted; other visuals read as black.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <vector>

#include "XConnection.h"
#include "platform/Platform.h"

namespace rupomo::platform::x11 {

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

  // Sends the rectangle to a drawable at the same place.
  void Put(Drawable target, GC gc, int x, int y, int width, int height);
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

// Sends the areas of a width x height frame held in image (cut to both) to
// the same place of target; where the image's layout is not ours, the frame
// is in staging and those areas are converted into the image first. Nothing
// is sent while `visible` is false. Returns whether any area was left after
// cutting: the caller then waits once for the server to have read them all.
bool PutAreas(ServerImage& image, const std::vector<std::uint32_t>& staging, int width, int height,
              const std::vector<ScreenRect>& areas, Drawable target, GC gc, bool visible);

// Copies the screen rectangle (x, y, dst.Width x dst.Height) into dst;
// everything outside the screen reads black.
void ReadScreen(XConnection& connection, PixelBuffer dst, std::int32_t x, std::int32_t y);

}  // namespace rupomo::platform::x11
