#include "ProgramFixture.h"

#include <sys/stat.h>

namespace rupomo::x11test {

void ProgramFixture::SetUp() {
  ASSERT_TRUE(server_.Running());
  client_ = std::make_unique<TestClient>(server_.Display());
  dir_ = std::make_unique<testing::TempDir>();  // 0700: fit to be the lock's runtime folder
  folder_ = dir_->Path().string();
  program_ = folder_ + "/rupomosaver";
  WriteBytes(program_, ReadBytes(RUPOMOSAVER_BINARY));
  ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
}

void ProgramFixture::TearDown() { dir_.reset(); }

ProcessOptions ProgramFixture::Options(const std::vector<std::string>& args) const {
  ProcessOptions options;
  options.Args = {program_};
  options.Args.insert(options.Args.end(), args.begin(), args.end());
  options.SetEnv["DISPLAY"] = server_.Display();
  options.SetEnv["XDG_RUNTIME_DIR"] = folder_;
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

void ProgramFixture::Origin(::Window window, int& x, int& y) {
  ::Window child = 0;
  XTranslateCoordinates(client_->Dpy(), window, client_->Root(), 0, 0, &x, &y, &child);
}

void ProgramFixture::Click(int x, int y) {
  ASSERT_EQ(client_->Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
}

}  // namespace rupomo::x11test
