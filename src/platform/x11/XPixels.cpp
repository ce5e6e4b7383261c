// MIT-SHM and plain XImages, and reading the screen. See XPixels.h.
#include "XPixels.h"

#include <X11/Xutil.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "DisplayUnavailable.h"
#include "platform/ScreenRects.h"

namespace rupomo::platform::x11 {

using linuxdesktop::DisplayUnavailable;
namespace {

// How long a frame waits for the server's word that it has read the last
// one before it asks with a round trip.
constexpr int kCompletionPatienceMs = 1000;

// Looks at the byte of a 16-bit 1 that lies first in memory: it is 1 on a little-endian host and 0
// on a big-endian one. Native() sets this against the image's byte order.
bool HostIsLsbFirst() {
  const std::uint16_t probe = 1;
  std::uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// The number of zero bits below the mask's lowest set bit: 0xFF00 gives 8. An empty mask gives 0;
// without the test for it the loop would not end.
int ShiftOf(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && ((mask >> shift) & 1) == 0) ++shift;
  return shift;
}

// Shifts the mask down to bit 0 and counts the ones up to the first gap: 0xF800 becomes 0x1F and
// gives 5.
int BitsOf(unsigned long mask) {
  int bits = 0;
  for (mask >>= ShiftOf(mask); (mask & 1) != 0; mask >>= 1) ++bits;
  return bits;
}

// One channel of a pixel as 8 bits. An empty mask reads as 0, which is how visuals without colour
// masks come out black.
std::uint32_t Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  unsigned long value = (pixel & mask) >> ShiftOf(mask);
  int bits = BitsOf(mask);
  // Five bits of 31 become 248 | 7 = 255, and 16 becomes 128 | 4 = 132, so full intensity stays
  // full. The max keeps the shift count from going negative for masks under four bits.
  return static_cast<std::uint32_t>(bits >= 8 ? value >> (bits - 8) : (value << (8 - bits)) | (value >> std::max(0, 2 * bits - 8)));
}

// The reverse of Channel: 0xFF under the mask 0xF800 is cut to 31 and lands as 0xF800. A mask
// wider than 8 bits gets zeros in its extra low bits, which Channel drops again.
unsigned long Place(std::uint32_t channel, unsigned long mask) {
  if (mask == 0) return 0;
  int bits = BitsOf(mask);
  unsigned long value = bits >= 8 ? static_cast<unsigned long>(channel) << (bits - 8) : channel >> (8 - bits);
  return (value << ShiftOf(mask)) & mask;
}

}  // namespace

// With the 5-6-5 masks 0xF800, 0x07E0 and 0x001F, 0xFF8040 packs to 0xF800 | 0x0400 | 0x0008 =
// 0xFC08.
unsigned long PackRgb(std::uint32_t rgb, unsigned long redMask, unsigned long greenMask, unsigned long blueMask) {
  return Place((rgb >> 16) & 0xFF, redMask) | Place((rgb >> 8) & 0xFF, greenMask) | Place(rgb & 0xFF, blueMask);
}

// Narrow layouts lose low bits on the way: 0xFC08 under the 5-6-5 masks comes back as 0xFF8242,
// not as the 0xFF8040 it was packed from.
std::uint32_t UnpackRgb(unsigned long pixel, unsigned long redMask, unsigned long greenMask, unsigned long blueMask) {
  return (Channel(pixel, redMask) << 16) | (Channel(pixel, greenMask) << 8) | Channel(pixel, blueMask);
}

// Tries a shared segment first and falls through to a plain image when any step of that fails. On
// return image_ has memory behind it, in the segment or in plain_; if neither can be made it
// throws DisplayUnavailable.
ServerImage::ServerImage(XConnection& connection, int width, int height) : connection_(connection) {
  Display* display = connection_.Dpy();
  Visual* visual = connection_.ScreenVisual();
  int depth = connection_.ScreenDepth();
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (connection_.ShmUsable()) {
    image_ = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment_,
                             static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image_ != nullptr) {
      // The row length is Xlib's, padding included, so the size is taken from the finished image
      // and not from the width.
      std::size_t size = static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height);
      segment_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
      if (segment_.shmid >= 0) {
        void* address = shmat(segment_.shmid, nullptr, 0);
        bool attached = false;
        if (address != reinterpret_cast<void*>(-1)) {
          segment_.shmaddr = image_->data = static_cast<char*>(address);
          segment_.readOnly = False;
          // A server that refuses the segment, as one on another machine must, says so by an X
          // error and not by the return value, so the attach runs inside a trap.
          XConnection::ErrorTrap trap(connection_);
          attached = XShmAttach(display, &segment_) != 0 && !trap.Failed();
        }
        // Marked for removal now: it goes when both sides have detached,
        // also when this process dies.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        // shared_ is set only here, so the destructor detaches only a segment that both sides
        // attached.
        if (attached) {
          shared_ = true;
          return;
        }
        if (address != reinterpret_cast<void*>(-1)) shmdt(address);
      }
      // XDestroyImage would free() the data, but this pointer came from shmat and is already
      // detached.
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
    connection_.DisableShm();  // a server that cannot attach will not later
  }
  image_ = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                        static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (image_ == nullptr)
    throw DisplayUnavailable("cannot make a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                             " pixels for display " + connection_.Name());
  // The vector owns the pixels and the XImage only borrows them, so plain_ must not be resized
  // while image_ lives.
  plain_.assign(static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height), 0);
  image_->data = plain_.data();
}

// Once the connection is lost no request is sent, but this process's own mapping is still
// released.
ServerImage::~ServerImage() {
  if (shared_) {
    if (connection_.Usable()) {
      XShmDetach(connection_.Dpy(), &segment_);
      XSync(connection_.Dpy(), False);
    }
    shmdt(segment_.shmaddr);
  }
  image_->data = nullptr;  // owned by the segment or by plain_
  XDestroyImage(image_);
}

// Asks for 32-bit pixels with 8-bit channels at our places, the host's byte order, and rows of
// whole words, since Pixels() counts its stride in words. If one of these fails, access must go
// through Get and Set.
bool ServerImage::Native() const {
  return image_->bits_per_pixel == 32 && image_->red_mask == 0xFF0000 && image_->green_mask == 0xFF00 &&
         image_->blue_mask == 0xFF && (image_->byte_order == LSBFirst) == HostIsLsbFirst() &&
         image_->bytes_per_line % 4 == 0;
}

PixelBuffer ServerImage::Pixels() {
  return PixelBuffer{reinterpret_cast<std::uint32_t*>(image_->data), image_->width, image_->height,
                     image_->bytes_per_line / 4};
}

// Source and target share the same x and y. The notify flag matters only for a shared image:
// XPutImage sends the pixels themselves and no completion event follows.
void ServerImage::Put(Drawable target, GC gc, int x, int y, int width, int height, bool notify) {
  if (!connection_.Usable()) return;
  auto w = static_cast<unsigned>(width);
  auto h = static_cast<unsigned>(height);
  if (shared_)
    XShmPutImage(connection_.Dpy(), target, gc, image_, x, y, x, y, w, h, notify ? True : False);
  else
    XPutImage(connection_.Dpy(), target, gc, image_, x, y, x, y, w, h);
}

// A shared image is filled by the server directly. For a plain one Xlib returns an image of its
// own, copied pixel by pixel because its layout need not match; if that read fails, the old
// contents stay.
void ServerImage::GetFromRoot(int x, int y) {
  if (!connection_.Usable()) return;
  if (shared_) {
    XShmGetImage(connection_.Dpy(), connection_.Root(), image_, x, y, AllPlanes);
    return;
  }
  XImage* read = XGetImage(connection_.Dpy(), connection_.Root(), x, y, static_cast<unsigned>(image_->width),
                           static_cast<unsigned>(image_->height), AllPlanes, ZPixmap);
  if (read == nullptr) return;
  for (int row = 0; row < image_->height; ++row)
    for (int col = 0; col < image_->width; ++col) XPutPixel(image_, col, row, XGetPixel(read, col, row));
  XDestroyImage(read);
}

std::uint32_t ServerImage::Get(int x, int y) const {
  unsigned long pixel = XGetPixel(image_, x, y);
  return UnpackRgb(pixel, image_->red_mask, image_->green_mask, image_->blue_mask);
}

void ServerImage::Set(int x, int y, std::uint32_t rgb) {
  XPutPixel(image_, x, y,
            PackRgb(rgb, image_->red_mask, image_->green_mask, image_->blue_mask));
}

// On false, out is left as it was. On success it holds exactly width * height pixels with no
// padding between rows.
bool ReadDrawable(XConnection& connection, Drawable source, int width, int height, std::vector<std::uint32_t>& out) {
  if (!connection.Usable() || width <= 0 || height <= 0) return false;
  XImage* read = XGetImage(connection.Dpy(), source, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           AllPlanes, ZPixmap);
  if (read == nullptr) return false;
  // An image of a Pixmap carries no colour masks: they are the visual's.
  const Visual* visual = connection.ScreenVisual();
  out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      const unsigned long pixel = XGetPixel(read, col, row);
      out[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col)] =
          UnpackRgb(pixel, visual->red_mask, visual->green_mask, visual->blue_mask);
    }
  XDestroyImage(read);
  return true;
}

WindowFrame::WindowFrame(XConnection& connection, int width, int height)
    : connection_(connection), image_(connection, width, height), width_(width), height_(height) {
  // Only a layout that is not native needs the second buffer; otherwise drawing goes straight into
  // the image.
  if (!image_.Native()) staging_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
}

// Waits first, because the caller is about to overwrite memory the server may still be reading.
PixelBuffer WindowFrame::Pixels() {
  WaitUntilRead();
  if (image_.Native()) return image_.Pixels();
  return PixelBuffer{staging_.data(), width_, height_, width_};
}

bool WindowFrame::Put(const std::vector<ScreenRect>& areas, Drawable target, GC gc, bool visible) {
  // The conversion writes into the image the server may still be reading.
  if (!image_.Native()) WaitUntilRead();
  // Only the last request asks to be told: the server handles requests in
  // order, so when it has read that one it has read them all.
  std::size_t last = areas.size();
  const std::int32_t frameWidth = std::min(width_, image_.Width());
  const std::int32_t frameHeight = std::min(height_, image_.Height());
  // A first pass finds the last area that survives clipping, as trailing ones may be empty: of {A,
  // B, empty} the second must carry the notification. If none survives, last keeps the value
  // areas.size().
  for (std::size_t i = 0; i < areas.size(); ++i)
    if (!IsEmpty(ClipToFrame(areas[i], frameWidth, frameHeight))) last = i;
  if (last == areas.size()) return false;
  for (std::size_t i = 0; i <= last; ++i) {
    const ScreenRect r = ClipToFrame(areas[i], frameWidth, frameHeight);
    if (IsEmpty(r)) continue;
    if (!image_.Native())
      for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) image_.Set(x, y, staging_[static_cast<std::size_t>(y) * width_ + x]);
    // The conversion above has been done even for a hidden window, so a later PutAll has the
    // current pixels to send.
    if (!visible || !connection_.Usable()) continue;
    const bool notify = image_.Shared() && i == last;
    // Must be read before the put, which uses up this serial. A hidden frame sends nothing and
    // leaves pendingRequest_ alone.
    if (i == last) pendingRequest_ = NextRequest(connection_.Dpy());
    image_.Put(target, gc, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, notify);
  }
  connection_.Flush();
  return true;
}

namespace {

// What the predicate needs to know, passed through XCheckIfEvent's single pointer argument.
struct CompletionWait {
  int type;
  unsigned long serial;
};

// The serial test leaves completions of earlier requests in the queue. Xlib runs this predicate
// while it holds the display, so it must not call Xlib.
Bool IsCompletionOf(Display*, XEvent* event, XPointer arg) {
  const auto* wait = reinterpret_cast<const CompletionWait*>(arg);
  return event->type == wait->type && event->xany.serial >= wait->serial ? True : False;
}

}  // namespace

// pendingRequest_ is 0 again on every way out, also when the display is lost, so no later call
// waits for the same request.
void WindowFrame::WaitUntilRead() {
  if (pendingRequest_ == 0) return;
  Display* display = connection_.Dpy();
  if (!image_.Shared()) {
    // A plain image's pixels went out with the request, and no event will
    // say when the server has drawn them: one round trip does, as before.
    if (connection_.Usable() && LastKnownRequestProcessed(display) < pendingRequest_) XSync(display, False);
    pendingRequest_ = 0;
    return;
  }
  // Extension event numbers are assigned by the server, so the type is the base it reports plus
  // ShmCompletion.
  CompletionWait wait{XShmGetEventBase(display) + ShmCompletion, pendingRequest_};
  // Xlib keeps the serial of the last request the server is known to have
  // handled; it moves on with every event, reply or error read.
  while (connection_.Usable() && LastKnownRequestProcessed(display) < pendingRequest_) {
    XEvent event;
    // Takes the completion event out of the queue if it is there, reading
    // what the socket holds without blocking.
    if (XCheckIfEvent(display, &event, IsCompletionOf, reinterpret_cast<XPointer>(&wait)) == True) continue;
    pollfd socket{ConnectionNumber(display), POLLIN, 0};
    // Any traffic on the socket wakes the poll, and the loop then looks again. A timeout and a
    // failed or interrupted poll both end in the round trip, after which the server has handled
    // everything sent.
    if (poll(&socket, 1, kCompletionPatienceMs) <= 0) {
      // No word from the server: ask it, and be sure.
      XSync(display, False);
      break;
    }
  }
  pendingRequest_ = 0;
}

// Sends what the image holds, so staged pixels that no Put has converted do not appear. It records
// no pending serial: the caller must make sure the server has read the image, as Repaint does.
void WindowFrame::PutAll(Drawable target, GC gc) {
  image_.Put(target, gc, 0, 0, std::min(width_, image_.Width()), std::min(height_, image_.Height()));
}

// The size counts only when the frame is made; later calls return the same frame until Drop(). The
// result is an empty buffer when the display is lost, the run is ending or the picture could not
// be made.
PixelBuffer WindowFrames::Buffer(int width, int height) {
  if (!frame_) {
    if (!connection_.Usable() || host_.Ending()) return {};
    try {
      frame_ = std::make_unique<WindowFrame>(connection_, width, height);
    } catch (const DisplayUnavailable& error) {
      host_.EndWithError(error.what());
      return {};
    }
  }
  return frame_->Pixels();
}

void WindowFrames::Present(const std::vector<ScreenRect>& areas, Drawable target, GC gc, bool visible) {
  // presented_ is set for a hidden window too, so that an exposure after it is shown can send the
  // frame.
  if (!frame_ || !connection_.Usable()) return;
  // No round trip: the next Buffer() waits, if it must, until the server has
  // read them.
  if (frame_->Put(areas, target, gc, visible)) presented_ = true;
}

void WindowFrames::Repaint(Drawable target, GC gc, bool visible) {
  // A frame that was drawn into but not yet presented is not sent.
  if (!presented_ || !frame_ || !connection_.Usable()) return;
  if (visible) frame_->PutAll(target, gc);
  // PutAll leaves nothing for WaitUntilRead to wait on, so the server must have read the image
  // before the next frame is drawn into it.
  XSync(connection_.Dpy(), False);
}

// Blackens dst first, so each early return leaves a defined picture. Making the image may still
// throw DisplayUnavailable.
void ReadScreen(XConnection& connection, PixelBuffer dst, std::int32_t x, std::int32_t y) {
  for (std::int32_t row = 0; row < dst.Height; ++row)
    std::fill_n(dst.Bits + static_cast<std::ptrdiff_t>(row) * dst.Stride, dst.Width, 0u);
  XWindowAttributes root{};
  if (!connection.Usable() || XGetWindowAttributes(connection.Dpy(), connection.Root(), &root) == 0) return;
  // The part of the request that lies on the screen; the rest stays black.
  std::int64_t left = std::max<std::int64_t>(x, 0);
  std::int64_t top = std::max<std::int64_t>(y, 0);
  // The sum is taken in 64 bits so that a far-off x cannot overflow. With x = -100, a width of 300
  // and a root 1920 wide, left is 0 and right is 200.
  std::int64_t right = std::min<std::int64_t>(static_cast<std::int64_t>(x) + dst.Width, root.width);
  std::int64_t bottom = std::min<std::int64_t>(static_cast<std::int64_t>(y) + dst.Height, root.height);
  if (right <= left || bottom <= top) return;
  // Only the visible part is asked for, because the server refuses a read that reaches beyond the
  // root window.
  ServerImage image(connection, static_cast<int>(right - left), static_cast<int>(bottom - top));
  image.GetFromRoot(static_cast<int>(left), static_cast<int>(top));
  bool native = image.Native();
  PixelBuffer read = native ? image.Pixels() : PixelBuffer{};
  for (int row = 0; row < image.Height(); ++row) {
    // Moves past the black margin: with x = -100 and left = 0 each row starts at column 100 of
    // dst.
    std::uint32_t* out = dst.Bits + (top - y + row) * dst.Stride + (left - x);
    if (native) {
      const std::uint32_t* in = read.Bits + static_cast<std::ptrdiff_t>(row) * read.Stride;
      // The top byte of a 32-bit pixel is not part of any channel and may hold anything, so it is
      // cleared.
      for (int col = 0; col < image.Width(); ++col) out[col] = in[col] & 0xFFFFFFu;
    } else {
      for (int col = 0; col < image.Width(); ++col) out[col] = image.Get(col, row);
    }
  }
}

}  // namespace rupomo::platform::x11
