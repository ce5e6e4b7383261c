#include "ProgramFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace rupomo::x11test {
namespace {

// Not yet drawn, a window shows one colour: what was behind it, or its
// background. Drawn, a GTK window shows its controls, frames and texts.
bool ShowsItsContents(TestClient& client, ::Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(client.Dpy(), window, &attributes) == 0) return false;
  int left = 0;
  int top = 0;
  ::Window child = 0;
  XTranslateCoordinates(client.Dpy(), window, client.Root(), 0, 0, &left, &top, &child);
  // Only what is on the screen can be read.
  const int screen = DefaultScreen(client.Dpy());
  const int right = std::min(left + attributes.width, DisplayWidth(client.Dpy(), screen));
  const int bottom = std::min(top + attributes.height, DisplayHeight(client.Dpy(), screen));
  left = std::max(left, 0);
  top = std::max(top, 0);
  if (right <= left || bottom <= top) return false;
  const Screenshot shot = client.Grab(left, top, right - left, bottom - top);
  // A third colour is enough; this runs at every poll, so it stops there.
  const std::vector<std::uint32_t>& pixels = shot.Pixels;
  if (pixels.empty()) return false;
  const std::uint32_t first = pixels.front();
  const auto second = std::find_if(pixels.begin(), pixels.end(), [&](std::uint32_t p) { return p != first; });
  return second != pixels.end() &&
         std::any_of(second, pixels.end(), [&](std::uint32_t p) { return p != first && p != *second; });
}

}  // namespace

void ProgramFixture::SetUp() {
  ASSERT_TRUE(server_.Running());
  client_ = std::make_unique<TestClient>(server_.Display());
  dir_ = std::make_unique<testing::TempDir>();  // 0700: fit to be the lock's runtime folder
  folder_ = dir_->Path().string();
  program_ = folder_ + "/rupomosaver";
  WriteBytes(program_, ReadBytes(RUPOMOSAVER_BINARY));
  ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
  // The catalogues sit beside the program in the build tree, and so here.
  std::filesystem::create_directory_symlink(std::filesystem::path(RUPOMOSAVER_BINARY).parent_path() / "locale",
                                            folder_ + "/locale");
}

void ProgramFixture::TearDown() { dir_.reset(); }

ProcessOptions ProgramFixture::Options(const std::vector<std::string>& args) const {
  ProcessOptions options;
  options.Args = {program_};
  options.Args.insert(options.Args.end(), args.begin(), args.end());
  options.SetEnv["DISPLAY"] = server_.Display();
  options.SetEnv["XDG_RUNTIME_DIR"] = folder_;
  // Whatever the machine's language, the texts are known: English.
  options.UnsetEnv = {"LANGUAGE", "LC_ALL", "LC_MESSAGES"};
  options.SetEnv["LANG"] = "C.UTF-8";
  // In the sanitizer build: GTK, GLib and fontconfig keep caches for the
  // life of the process, which LeakSanitizer would report.
  options.SetEnv["LSAN_OPTIONS"] = std::string("suppressions=") + RUPOMO_LSAN_SUPPRESSIONS;
  return options;
}

::Window ProgramFixture::WaitForWindow(const std::string& title, int milliseconds) {
  ::Window found = 0;
  WaitUntil(
      [&] {
        found = client_->FindByName(title);
        return found != 0 && client_->Viewable(found);
      },
      milliseconds);
  return found != 0 && client_->Viewable(found) ? found : 0;
}

::Window ProgramFixture::WaitForDrawnWindow(const std::string& title, int milliseconds) {
  ::Window found = 0;
  const bool drawn = WaitUntil(
      [&] {
        found = client_->FindByName(title);
        return found != 0 && client_->Viewable(found) && ShowsItsContents(*client_, found);
      },
      milliseconds);
  return drawn ? found : 0;
}

void ProgramFixture::Origin(::Window window, int& x, int& y) {
  ::Window child = 0;
  XTranslateCoordinates(client_->Dpy(), window, client_->Root(), 0, 0, &x, &y, &child);
}

void ProgramFixture::Click(int x, int y) {
  ASSERT_EQ(client_->Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
}

}  // namespace rupomo::x11test
