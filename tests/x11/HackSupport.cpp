/*
 * Prepares runs of a program as a user without privileges and checks the screen against rendered
 * pictures. The fixture picks the user, makes their folders and closes the test folder, which
 * TearDown opens again. Where the user's Switch is false the tests run as the current user, so
 * nothing changes owner and file modes alone deny writing. For pictures, a desktop goes through
 * the renderer as a PNG, and grabbed shots are matched with the frames read back.
 */
#include "HackSupport.h"

#include <X11/Xatom.h>
#include <gtest/gtest.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "PngFiles.h"

namespace rupomo::x11test {

// Wraps Args in place, so they must be complete before the call and a second call would wrap them
// again. {"prog", "/s"} becomes setpriv with its options, "--", "prog", "/s"; the "--" keeps
// setpriv from taking the program's arguments as its own.
void RunAs(const TestUser& user, ProcessOptions& options) {
  if (!user.Switch) return;
  std::vector<std::string> args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user.Uid),
                                   "--regid=" + std::to_string(user.Gid), "--init-groups", "--"};
  args.insert(args.end(), options.Args.begin(), options.Args.end());
  options.Args = std::move(args);
}

void GiveTo(const TestUser& user, const std::string& path) {
  if (user.Switch) [[maybe_unused]] int ignored = chown(path.c_str(), user.Uid, user.Gid);
}

UserFolders MakeUserFolders(const TestUser& user, const std::string& folder) {
  UserFolders folders{folder + "/home", folder + "/runtime", folder + "/lsan.supp"};
  MakeFolder(user, folders.Home, true);
  MakeFolder(user, folders.Runtime, true);
  // Tightens the 0755 from MakeFolder: a runtime folder must be open to its owner alone.
  chmod(folders.Runtime.c_str(), 0700);
  std::filesystem::copy_file(RUPOMO_LSAN_SUPPRESSIONS_FILE, folders.Suppressions,
                             std::filesystem::copy_options::overwrite_existing);
  return folders;
}

void UserFolders::SetEnvironment(ProcessOptions& options) const {
  options.SetEnv["HOME"] = Home;
  options.SetEnv["XDG_RUNTIME_DIR"] = Runtime;
  options.SetEnv["LSAN_OPTIONS"] = "suppressions=" + Suppressions;
}

void UserProgramFixture::SetUp() {
  ProgramFixture::SetUp();
  if (Needs() != nullptr && access(Needs(), X_OK) != 0) GTEST_SKIP() << "no " << Needs();
  std::optional<TestUser> user = UnprivilegedUser();
  if (!user) GTEST_SKIP() << "no user without privileges to run as";
  user_ = *user;
  folders_ = MakeUserFolders(user_, folder_);
  // Comes last, since 0555 would stop us from making the folders above. With a switched user 0755
  // is enough, as the folder stays ours.
  ASSERT_EQ(chmod(folder_.c_str(), user_.Switch ? 0755 : 0555), 0);
}

void UserProgramFixture::TearDown() {
  // Runs after a skipped SetUp too. Removing entries needs write access to the folder, so it
  // returns before the base class tears down.
  chmod(folder_.c_str(), 0700);
  ProgramFixture::TearDown();
}

void MakeFolder(const TestUser& user, const std::string& path, bool writable) {
  mkdir(path.c_str(), 0755);
  // The umask cuts mkdir's mode (077 would leave 0700), and mkdir leaves an existing folder as it
  // is; this sets the exact mode in both cases.
  chmod(path.c_str(), 0755);
  if (writable) {
    GiveTo(user, path);
  } else if (!user.Switch) {
    chmod(path.c_str(), 0555);  // our own folder, closed to ourselves
  }
}

Pixmap SetScreenshot(TestClient& client, ::Window window, int width, int height,
                     const std::function<std::uint32_t(int, int)>& pattern) {
  Display* display = client.Dpy();
  const int screen = DefaultScreen(display);
  const int depth = DefaultDepth(display, screen);
  Pixmap pixmap = XCreatePixmap(display, client.Root(), static_cast<unsigned>(width), static_cast<unsigned>(height),
                                static_cast<unsigned>(depth));
  // Made without data so that Xlib works out bytes_per_line, which sizes the buffer: 640 pixels of
  // 32 bits give 2560 bytes a row.
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(depth), ZPixmap, 0,
                               nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  std::vector<char> data(static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height));
  image->data = data.data();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) XPutPixel(image, x, y, pattern(x, y));
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(display, gc);
  // The vector owns the pixels; XDestroyImage would otherwise free them a second time.
  image->data = nullptr;
  XDestroyImage(image);
  // Xlib reads format 32 items as longs, even where a long has 64 bits.
  const unsigned long item = pixmap;
  XChangeProperty(display, window, XInternAtom(display, "_SCREENSAVER_SCREENSHOT", False), XA_PIXMAP, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&item), 1);
  // Once this returns the server has handled the drawing and the property, so other clients can
  // find both.
  XSync(display, False);
  return pixmap;
}

Screenshot Crop(const Screenshot& shot, int left, int top, int width, int height) {
  Screenshot part;
  part.Width = width;
  part.Height = height;
  part.Pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x) part.Pixels.push_back(shot.At(x, y));
  return part;
}

// The top byte is dropped: 0xFF00FF00 is stored as 0x00FF00.
Screenshot Picture(int width, int height, const std::function<std::uint32_t(int, int)>& pattern) {
  Screenshot picture;
  picture.Width = width;
  picture.Height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.Pixels.push_back(pattern(x, y) & 0xFFFFFFu);
  return picture;
}

// Index 0 holds tick 1. The result is empty when the desktop file cannot be opened or the renderer
// fails.
std::vector<Screenshot> RenderFrames(const std::string& folder, const Screenshot& desktop, int frequency, int ticks,
                                     int scale) {
  const std::string desktopFile = folder + "/desktop.png";
  render::Image image(desktop.Width, desktop.Height);
  image.Pixels = desktop.Pixels;
  std::FILE* file = std::fopen(desktopFile.c_str(), "wb");
  if (file == nullptr) return {};
  render::WritePng(file, image);
  // Flushes the PNG to disk before the renderer opens it.
  std::fclose(file);
  const std::string frames = folder + "/frames";
  mkdir(frames.c_str(), 0755);
  ProcessOptions render;
  render.Args = {RUPOMOSAVER_RENDER_BINARY, "--desktop", desktopFile, "--frequency", std::to_string(frequency),
                 "--ticks", std::to_string(ticks), "--png", frames, "--every", "1", "--scale", std::to_string(scale)};
  if (Run(render, 120000) != 0) return {};
  std::vector<Screenshot> result;
  for (int tick = 1; tick <= ticks; ++tick) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06d.png", tick);
    const render::Image frame = render::ReadPng(frames + name);
    Screenshot shot;
    shot.Width = frame.Width;
    shot.Height = frame.Height;
    shot.Pixels = frame.Pixels;
    result.push_back(std::move(shot));
  }
  return result;
}

// The width is compared because 2x3 and 3x2 pictures hold equally many pixels. Of identical frames
// the earliest tick wins.
int MatchingTick(const std::vector<Screenshot>& frames, const Screenshot& shot) {
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (frames[i].Width == shot.Width && frames[i].Pixels == shot.Pixels) return static_cast<int>(i + 1);
  return 0;
}

std::vector<Screenshot> WatchFrames(TestClient& client, int left, int top, int width, int height,
                                    const Screenshot& before, std::size_t count, int milliseconds) {
  std::vector<Screenshot> frames;
  WaitUntil(
      [&] {
        Screenshot now = client.Grab(left, top, width, height);
        // Compares with the last frame kept, not always with `before`: from A, the grabs A, B, B,
        // A yield B, A. When time runs out the list is shorter than count.
        const Screenshot& last = frames.empty() ? before : frames.back();
        if (now.Pixels != last.Pixels) frames.push_back(std::move(now));
        return frames.size() >= count;
      },
      milliseconds);
  return frames;
}

std::vector<pid_t> ProcessesOf(const std::string& program) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Keeps names that are numbers throughout: "1234" passes, "self" does not.
    if (end == entry->d_name || *end != '\0') continue;
    char exe[PATH_MAX] = {};
    const std::string link = std::string("/proc/") + entry->d_name + "/exe";
    // readlink adds no terminator, hence the zeroed buffer and the byte held back. Links we may
    // not read are passed over, and program must be the full resolved path.
    if (readlink(link.c_str(), exe, sizeof exe - 1) > 0 && program == exe) found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

long AllEventMasks(TestClient& client, ::Window window) {
  XWindowAttributes attributes{};
  // Test for -1 before masking, since it has every bit set; 0 means no client selects anything.
  if (XGetWindowAttributes(client.Dpy(), window, &attributes) == 0) return -1;
  return attributes.all_event_masks;
}

}  // namespace rupomo::x11test
