// The self-pipe of the termination signals. See TerminationSignals.h.
#include "TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace rupomo::platform::linuxdesktop {
namespace {

int pipeEnds[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
  int saved = errno;
  char byte = 1;
  // Async-signal-safe; a full pipe already says a signal is waiting.
  [[maybe_unused]] ssize_t written = write(pipeEnds[1], &byte, 1);
  errno = saved;
}

}  // namespace

int CatchTerminationSignals() {
  if (pipeEnds[0] >= 0) return pipeEnds[0];
  if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipeEnds[0] = pipeEnds[1] = -1;
    return -1;
  }
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  return pipeEnds[0];
}

bool DrainTerminationSignals(int readEnd) {
  bool any = false;
  char buffer[64];
  for (;;) {
    ssize_t n = read(readEnd, buffer, sizeof buffer);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;
  }
}

}  // namespace rupomo::platform::linuxdesktop
