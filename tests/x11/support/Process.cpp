/*
 * Starts a program as a child with its own environment, user and file size limit, and follows it
 * by polling. The constructor forks and executes; Wait reaps the child and keeps the result in
 * status_, which Running and Signal consult before they touch the pid. Standard error goes to a
 * temporary file that lives as long as the object. The free functions at the end measure a
 * process's activity from /proc.
 */
#include "Process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "SessionBus.h"
#include "TestClient.h"

namespace rupomo::x11test {

Process::Process(const ProcessOptions& options) {
  // Inherited through the environment, unless the options name another.
  UsePrivateSessionBus();
  char path[] = "/tmp/rupomo-stderr-XXXXXX";
  // A file, unlike a pipe, never blocks the child when nobody reads, and can be read again at any
  // time.
  int err = mkstemp(path);
  stderrPath_ = path;
  pid_ = fork();
  if (pid_ == 0) {
    // Unsetting comes first, so a name in both lists ends up set.
    for (const auto& name : options.UnsetEnv) unsetenv(name.c_str());
    for (const auto& [name, value] : options.SetEnv) setenv(name.c_str(), value.c_str(), 1);
    dup2(err, STDERR_FILENO);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (options.FileSizeLimit) {
      signal(SIGXFSZ, SIG_IGN);  // kept ignored across exec
      const rlimit limit{*options.FileSizeLimit, *options.FileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // The groups change before the user: after setuid the process no longer has the privilege to
    // change them.
    if (options.Group && (setgroups(0, nullptr) != 0 || setgid(*options.Group) != 0)) _exit(126);
    if (options.User && setuid(*options.User) != 0) _exit(126);
    std::vector<char*> argv;
    for (const auto& a : options.Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so Args[0] must be a path.
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stream buffers copied from the test process.
    _exit(127);
  }
  close(err);
}

Process::~Process() {
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(stderrPath_.c_str());
}

bool Process::Running() {
  if (status_ || pid_ <= 0) return false;
  return !Wait(0);
}

std::optional<int> Process::Wait(int milliseconds) {
  if (status_) return status_;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // An exit with 3 gives 3, a death by SIGTERM gives -15.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Process::Signal(int signal) {
  // Once the child is reaped, its pid may belong to another process.
  if (!status_) kill(pid_, signal);
}

bool Process::Catches(int signal) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    // The mask is hexadecimal with signal n at bit n - 1: SIGUSR1, 10, is 0x200.
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return ((mask >> (signal - 1)) & 1) != 0;
  }
  return false;
}

std::string Process::Stderr() const {
  std::ifstream in(stderrPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Run(const ProcessOptions& options, int milliseconds) {
  Process process(options);
  return process.Wait(milliseconds).value_or(-1);
}

long Wakeups(pid_t pid) {
  long total = 0;
  std::error_code error;
  // With the error code, a process that is already gone counts as 0 instead of throwing.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    std::string word;
    while (status >> word)
      if (word == "voluntary_ctxt_switches:" && status >> word) total += std::stol(word);
  }
  return total;
}

bool WakesInASecond(pid_t pid, long limit, bool atLeast) {
  std::deque<std::pair<std::chrono::steady_clock::time_point, long>> samples;
  return WaitUntil(
      [&] {
        const auto now = std::chrono::steady_clock::now();
        // Samples leave the front while the next one is still a second old: at 1.5 s, with samples
        // from 0, 0.4 and 1.1 s, the one from 0.4 s becomes the base.
        samples.emplace_back(now, Wakeups(pid));
        while (samples.size() > 1 && now - samples[1].first >= std::chrono::seconds(1)) samples.pop_front();
        if (now - samples.front().first < std::chrono::seconds(1)) return false;
        const long woke = samples.back().second - samples.front().second;
        return atLeast ? woke >= limit : woke <= limit;
      },
      8000);
}

}  // namespace rupomo::x11test
