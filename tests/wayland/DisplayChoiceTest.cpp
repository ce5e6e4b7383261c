// Which display the saver picks: X11 whenever no Wayland compositor
// answers, even with WAYLAND_DISPLAY set; the hack modes always X11.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ostream>

#include "WaylandProgram.h"

namespace rupomo::wltest {
namespace {

// The ways a connection can fail before any compositor answers: no name given, a name without a
// socket file, and a socket file that refuses the connection.
enum class WaylandName { Unset, NoSuchSocket, NobodyListens };
const char* Name(WaylandName name) {
  switch (name) {
    case WaylandName::Unset: return "Unset";
    case WaylandName::NoSuchSocket: return "NoSuchSocket";
    default: return "NobodyListens";
  }
}
// GoogleTest finds this by argument-dependent lookup and prints the parameter's name in failures,
// not its raw value.
void PrintTo(WaylandName name, std::ostream* out) { *out << Name(name); }

class DisplayChoiceTest : public WaylandProgramFixture, public ::testing::WithParamInterface<WaylandName> {};

TEST_P(DisplayChoiceTest, WithoutAnAnsweringCompositorTheSaverRunsOnX11) {
  ProcessOptions options = Options({"/s"});
  options.UnsetEnv.push_back("WAYLAND_DISPLAY");
  if (GetParam() != WaylandName::Unset) options.SetEnv["WAYLAND_DISPLAY"] = "wayland-stale";
  if (GetParam() == WaylandName::NobodyListens) {
    // A socket file left behind by a compositor that is gone.
    const std::string path = folder_ + "/wayland-stale";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the array, which starts zeroed, so the path stays terminated; a longer
    // one would be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Binding creates the socket file; without a listen() a connect is refused, and close() leaves
    // the file in place.
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  WriteBytes(IniPath(), SettingsBytes("30", "30"));
  Process saver(options);
  // Finding the window through X11 shows which display was picked; the key then has to end the
  // saver with 0, while a timeout reads as -1000.
  ASSERT_NE(WaitForWindow(x11test::kSaverTitle), 0u) << saver.Stderr();
  ASSERT_EQ(client_->Xdotool({"key", "a"}), 0);
  EXPECT_EQ(saver.Wait(10000).value_or(-1000), 0) << saver.Stderr();
}

INSTANTIATE_TEST_SUITE_P(WaylandDisplay, DisplayChoiceTest,
                         ::testing::Values(WaylandName::Unset, WaylandName::NoSuchSocket, WaylandName::NobodyListens),
                         [](const ::testing::TestParamInfo<WaylandName>& param) { return Name(param.param); });

}  // namespace
}  // namespace rupomo::wltest
