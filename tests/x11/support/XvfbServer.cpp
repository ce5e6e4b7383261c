/*
 * Runs an Xvfb child for the object's lifetime and learns its display number through a pipe,
 * letting the server choose a free one. The constructor does not throw: after a failed start
 * display_ is left unset and no child remains.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace rupomo::x11test {

XvfbServer::XvfbServer(int width, int height, std::vector<std::string> extra, int depth)
    : width_(width), height_(height) {
  int ready[2];
  if (pipe(ready) != 0) return;
  std::vector<std::string> args = {"Xvfb",   "-displayfd", std::to_string(ready[1]),
                                   "-screen", "0",         std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
                                   "-nolisten", "tcp",     "-noreset",
                                   // No test draws with OpenGL; loading its software renderer
                                   // doubled the server's start-up.
                                   "-extension", "GLX"};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // With the parent's write end closed, a child that dies early ends the read at once instead of
  // using up the timeout.
  close(ready[1]);
  // The server writes its display number once it accepts connections.
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  // The 15 seconds apply to each wait. "99" and a newline make display_ ":99".
  while (poll(&wait, 1, 15000) > 0) {
    char c;
    if (read(ready[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(ready[0]);
  if (number.empty()) {
    Kill();
    return;
  }
  display_ = ":" + number;
}

XvfbServer::~XvfbServer() { Kill(); }

// Resetting pid_ makes a second call harmless, as when the destructor follows a failed start.
void XvfbServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace rupomo::x11test
