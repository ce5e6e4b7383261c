// The self-pipe of the caught signals. See TerminationSignals.h.
#include "TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

namespace rupomo::platform::linuxdesktop {
namespace {

int pipeEnds[2] = {-1, -1};

extern "C" void OnCaughtSignal(int signal) {
  int saved = errno;
  const char byte = static_cast<char>(signal);
  // Async-signal-safe. A full pipe loses this byte: the loop then already
  // has hundreds waiting, and a termination among them ends the run anyway.
  [[maybe_unused]] ssize_t written = write(pipeEnds[1], &byte, 1);
  errno = saved;
}

void Catch(int signal) {
  struct sigaction action {};
  action.sa_handler = OnCaughtSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

int CatchTerminationSignals() {
  if (pipeEnds[0] >= 0) return pipeEnds[0];
  if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipeEnds[0] = pipeEnds[1] = -1;
    return -1;
  }
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) Catch(signal);
  return pipeEnds[0];
}

void CatchRestartSignal() {
  if (pipeEnds[1] >= 0) Catch(SIGUSR1);
}

CaughtSignals DrainCaughtSignals(int readEnd) {
  CaughtSignals caught;
  char buffer[64];
  for (;;) {
    ssize_t n = read(readEnd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return caught;
    for (ssize_t i = 0; i < n; ++i) {
      const int signal = static_cast<unsigned char>(buffer[i]);
      if (signal == SIGUSR1) {
        caught.Restart = true;
      } else if (caught.Termination == 0) {
        caught.Termination = signal;
      }
    }
  }
}

void EndBySignal(int signal) {
  std::fflush(nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace rupomo::platform::linuxdesktop
