/*
 * Reads /proc to tell which children a watcher has and whether a process still runs, and puts the
 * watcher's binary into a test's folder. Zombies count as ended in both lookups. The SIGTERM check
 * joins them: it notes the child's pid first, then signals the parent and polls that pid.
 */
#include "IdleProgram.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Process.h"
#include "TestClient.h"

namespace rupomo::idletest {

void CopyWatcherBeside(const std::string& folder) {
  const std::string target = folder + "/rupomosaver-idle";
  std::filesystem::copy_file(RUPOMOSAVER_IDLE_BINARY, target, std::filesystem::copy_options::overwrite_existing);
  chmod(target.c_str(), 0755);
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read; it then gives no line and is skipped.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid && state != "Z") children.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

std::string DescribeChildren(pid_t pid) {
  std::string text;
  for (const pid_t child : ChildrenOf(pid)) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    // Keeps the text through the state letter: in "12 (sh) S 1" close is 6, so nine characters
    // remain, "12 (sh) S".
    text += (close == std::string::npos ? line : line.substr(0, close + 3)) + "; ";
  }
  return text;
}

bool Alive(pid_t pid) {
  // Only ESRCH settles it here; a process that may not be signalled still exists, and its stat
  // decides.
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

void ExpectSigtermEndsWatcherAndSaver(x11test::Process& watcher) {
  // Taken before the signal: once the watcher is gone its saver has another parent, and ChildrenOf
  // could not find it.
  const std::vector<pid_t> savers = ChildrenOf(watcher.Pid());
  ASSERT_EQ(savers.size(), 1u);
  const auto term = std::chrono::steady_clock::now();
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Wait(1000), 0) << watcher.Stderr();
  EXPECT_LE(MsSince(term), 1000);
  EXPECT_TRUE(x11test::WaitUntil([&] { return !Alive(savers[0]); }, 200)) << "the saver ended with it";
}

}  // namespace rupomo::idletest
