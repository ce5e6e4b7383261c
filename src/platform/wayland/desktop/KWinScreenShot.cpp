// KDE Plasma's way to the outputs' pictures (see DesktopCapture.h): KWin's
// ScreenShot2 writes each screen, in its own pixels and without the
// pointer, into a pipe, and says its size and format in the reply.
//
// KWin 5.27 grants it by the caller's program file: it takes the pid of the
// caller's bus name, reads /proc/PID/exe, and looks among the desktop files
// of the applications folders ($XDG_DATA_HOME and $XDG_DATA_DIRS, through
// its service cache) for one whose Exec= (the whole value, links resolved)
// is that file; that entry's X-KDE-DBUS-Restricted-Interfaces must list the
// interface. A build run from its tree has no such entry: it is refused.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "CapturedPixels.h"
#include "DesktopBus.h"
#include "DesktopCapture.h"

namespace rupomo::platform::wayland {
namespace {

constexpr char kScreenShot[] = "org.kde.KWin.ScreenShot2";
constexpr char kScreenShotPath[] = "/org/kde/KWin/ScreenShot2";
constexpr char kNotAuthorized[] = "org.kde.KWin.ScreenShot2.Error.NoAuthorized";
// A picture larger than this is not believed (16384 x 16384 pixels).
constexpr std::uint64_t kMostBytes = 16384ull * 16384ull * 4ull;

// QImage's formats of 32-bit pixels, as the reply numbers them.
enum QImageFormat : std::uint32_t { Rgb32 = 4, Argb32 = 5, Argb32Premultiplied = 6, Rgbx8888 = 16, Rgba8888 = 17,
                                    Rgba8888Premultiplied = 18 };

struct ScreenShot {
  std::size_t Output = 0;
  int ReadEnd = -1;
  std::vector<std::uint8_t> Bytes;
  bool Replied = false;
  bool Ended = false;   // the pipe reached its end
  bool Failed = false;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint32_t Stride = 0;
  std::uint32_t Format = 0;

  bool Finished() const { return Failed || (Replied && Ended); }
  std::uint64_t Expected() const { return Replied ? std::uint64_t{Stride} * Height : kMostBytes; }

  // Reads what the pipe holds; false once it is over.
  bool ReadPipe() {
    std::uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = read(ReadEnd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) {
        Ended = true;
        return false;
      }
      if (Bytes.size() + static_cast<std::size_t>(n) > Expected()) {
        Failed = true;
        return false;
      }
      Bytes.insert(Bytes.end(), chunk, chunk + n);
    }
  }

  void TakeReply(GVariant* body) {
    Replied = true;
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) {
      Failed = true;
      return;
    }
    GVariant* results = g_variant_get_child_value(body, 0);
    const gchar* type = nullptr;
    const bool raw = g_variant_lookup(results, "type", "&s", &type) && std::string(type) == "raw";
    const bool sized = g_variant_lookup(results, "width", "u", &Width) &&
                       g_variant_lookup(results, "height", "u", &Height) &&
                       g_variant_lookup(results, "stride", "u", &Stride) &&
                       g_variant_lookup(results, "format", "u", &Format);
    g_variant_unref(results);
    const bool known = Format == Rgb32 || Format == Argb32 || Format == Argb32Premultiplied || Format == Rgbx8888 ||
                       Format == Rgba8888 || Format == Rgba8888Premultiplied;
    if (!raw || !sized || !known || Width == 0 || Height == 0 || Width > 16384 || Height > 16384 ||
        Stride < Width * 4u || Bytes.size() > Expected())
      Failed = true;
  }

  void Convert(OutputPicture& picture) const {
    if (Failed || Bytes.size() < Expected()) return;
    // QImage's 32-bit formats are native words 0xAARRGGBB, or bytes R, G, B, A.
    const bool rgbaBytes = Format == Rgbx8888 || Format == Rgba8888 || Format == Rgba8888Premultiplied;
    const auto width = static_cast<std::int32_t>(Width);
    const auto height = static_cast<std::int32_t>(Height);
    picture.Width = width;
    picture.Height = height;
    picture.Pixels.assign(std::size_t{Width} * Height, 0);
    ConvertCapture(Bytes.data(), width, height, static_cast<std::int32_t>(Stride),
                   rgbaBytes ? ShmFormat::Xbgr8888 : ShmFormat::Xrgb8888, false, 0,
                   PixelBuffer{picture.Pixels.data(), width, height, width});
    picture.Taken = true;
  }
};

}  // namespace

bool CaptureWithKWin(DesktopBus& bus, const std::vector<std::string>& connectors, DesktopCaptureResult& result) {
  const std::string owner = bus.OwnerOf(kScreenShot);
  if (owner.empty()) return false;
  std::vector<ScreenShot> shots;
  for (std::size_t i = 0; i < connectors.size(); ++i)
    if (!connectors[i].empty()) {
      shots.emplace_back();
      shots.back().Output = i;
    }
  bool refused = false;
  for (ScreenShot& shot : shots) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
      shot.Failed = true;
      continue;
    }
    shot.ReadEnd = ends[0];
    fcntl(shot.ReadEnd, F_SETFL, fcntl(shot.ReadEnd, F_GETFL) | O_NONBLOCK);
    GUnixFDList* fds = g_unix_fd_list_new();
    const gint handle = g_unix_fd_list_append(fds, ends[1], nullptr);
    close(ends[1]);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    bus.Call(owner, kScreenShotPath, kScreenShot, "CaptureScreen",
             g_variant_new("(sa{sv}h)", connectors[shot.Output].c_str(), &options, handle),
             [&shot, &refused](const DesktopBus::Reply& reply) {
               if (reply.ErrorName == kNotAuthorized) refused = true;
               shot.TakeReply(reply.Body);
             },
             fds);
    g_object_unref(fds);
    bus.WatchFd(shot.ReadEnd, [&shot] { return shot.ReadPipe(); });
  }
  bus.WaitUntil([&shots] {
    for (const ScreenShot& shot : shots)
      if (!shot.Finished()) return false;
    return true;
  });
  for (ScreenShot& shot : shots) {
    shot.Convert(result.Pictures[shot.Output]);
    if (shot.ReadEnd >= 0) close(shot.ReadEnd);
  }
  if (refused)
    result.Advice =
        "KDE Plasma gives the desktop's picture only to an installed program whose desktop file grants "
        "org.kde.KWin.ScreenShot2 (the package's does): the saver shows black instead";
  return true;
}

}  // namespace rupomo::platform::wayland
