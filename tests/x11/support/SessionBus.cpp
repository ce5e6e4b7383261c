#include "SessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace rupomo::x11test {
namespace {

// No <servicedir>: nothing is started on demand, so what a test meets on the
// bus is only what it put there. Any user may connect: programs that refuse
// root run as the test user.
constexpr char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

class PrivateSessionBus {
 public:
  PrivateSessionBus() : owner_(getpid()) {
    char pattern[] = "/tmp/rupomo-bus-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      address_ = "unix:path=/nonexistent/rupomo-test-bus";
      return;
    }
    folder_ = pattern;
    const std::string socket = folder_ + "/bus";
    // Missing unless the daemon starts (see UsePrivateSessionBus).
    address_ = "unix:path=" + socket;
    std::ofstream(folder_ + "/bus.conf") << kBusConfig;
    chmod(folder_.c_str(), 0755);
    Start(socket);
  }

  ~PrivateSessionBus() {
    // A forked child that exits must not end its parent's bus.
    if (getpid() != owner_) return;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& Address() const { return address_; }

 private:
  void Start(const std::string& socket) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    const std::string config = "--config-file=" + folder_ + "/bus.conf";
    const std::string listen = "--address=unix:path=" + socket;
    const std::string print = "--print-address=" + std::to_string(ready[1]);
    pid_ = fork();
    if (pid_ == 0) {
      // Ends with the test program, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      fcntl(ready[1], F_SETFD, 0);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execl("/usr/bin/dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile", config.c_str(), listen.c_str(),
            print.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    // The daemon prints its address once it listens.
    bool listening = false;
    pollfd wait{ready[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && poll(&wait, 1, 10000) > 0 && read(ready[0], &c, 1) == 1) {
      if (c == '\n') {
        listening = true;
        break;
      }
    }
    close(ready[0]);
    if (!listening) {
      if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
      return;
    }
    // The test user's programs connect too.
    chmod(socket.c_str(), 0777);
  }

  pid_t owner_;
  pid_t pid_ = -1;
  std::string folder_;
  std::string address_;
};

}  // namespace

const std::string& UsePrivateSessionBus() {
  static const PrivateSessionBus bus;
  static const bool set = [] {
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    // GTK 3's accessibility bridge, and GTK 4's accessibility, stay off.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    return true;
  }();
  static_cast<void>(set);
  return bus.Address();
}

}  // namespace rupomo::x11test
