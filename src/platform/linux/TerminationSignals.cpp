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
volatile sig_atomic_t endAtOnce = 0;      // 1: with status 0, 2: by the signal
volatile sig_atomic_t deferDepth = 0;     // DeferredEarlyEnd objects alive
volatile sig_atomic_t deferredSignal = 0;  // an early end that waits for them

// Async-signal-safe: _exit, or the signal again with its default action,
// delivered once the handler returns.
void EndEarly(int signal) {
  if (endAtOnce == 1) _exit(0);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

extern "C" void OnCaughtSignal(int signal) {
  if (endAtOnce != 0 && signal != SIGUSR1) {
    if (deferDepth == 0) return EndEarly(signal);
    if (deferredSignal == 0) deferredSignal = signal;
  }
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

void EndAtOnceUntilShown(bool on, bool bySignal) { endAtOnce = on ? (bySignal ? 2 : 1) : 0; }

DeferredEarlyEnd::DeferredEarlyEnd() { deferDepth = deferDepth + 1; }

DeferredEarlyEnd::~DeferredEarlyEnd() {
  deferDepth = deferDepth - 1;
  // The signal also went into the pipe: with the early end off by now, the
  // loop takes it as usual.
  if (deferDepth == 0 && deferredSignal != 0 && endAtOnce != 0) {
    std::fflush(nullptr);
    EndEarly(deferredSignal);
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
