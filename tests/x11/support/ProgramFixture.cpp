#include "ProgramFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rupomo::x11test {

std::string SettingsBytes(const std::string& interval, const std::string& frequency) {
  // "ルポモセーバーの情報" and "出現頻度" in code page 932.
  const std::string section = "\x83\x8B\x83\x7C\x83\x82\x83\x5A\x81\x5B\x83\x6F\x81\x5B\x82\xCC\x8F\xEE\x95\xF1";
  const std::string frequencyKey = "\x8F\x6F\x8C\xBB\x95\x70\x93\x78";
  return "[" + section + "]\r\nINTERVAL=" + interval + "\r\n" + frequencyKey + "=" + frequency + "\r\n";
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

void ProgramFixture::SetUp() {
  ASSERT_TRUE(server_.Running());
  client_ = std::make_unique<TestClient>(server_.Display());
  char pattern[] = "/tmp/rupomo-program-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);  // 0700: fit to be the lock's runtime folder
  folder_ = pattern;
  program_ = folder_ + "/rupomosaver";
  WriteBytes(program_, ReadBytes(RUPOMOSAVER_BINARY));
  ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
}

void ProgramFixture::TearDown() {
  std::string command = "rm -rf '" + folder_ + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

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
