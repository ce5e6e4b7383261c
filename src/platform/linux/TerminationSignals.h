// SIGTERM, SIGINT and SIGHUP, and on request SIGUSR1, turned into something
// the event loop can read: the handler only writes the signal's number to a
// self-pipe. Does not catch any other signal and does not restore the old
// handlers; EndBySignal ends the process by a signal once it has cleaned up.
#pragma once

namespace rupomo::platform::linuxdesktop {

// Installs the termination handlers once per process and returns the pipe's
// reading end (non-blocking), or -1 when the pipe cannot be made.
int CatchTerminationSignals();

// SIGUSR1 through the same pipe (CatchTerminationSignals first): xsecurelock
// sends it to ask its saver to start afresh.
void CatchRestartSignal();

// What the pipe held.
struct CaughtSignals {
  int Termination = 0;   // the first termination signal, or 0
  bool Restart = false;  // SIGUSR1 came at least once
};

// Empties the pipe.
CaughtSignals DrainCaughtSignals(int readEnd);

// Until the program has shown anything, a termination signal need not wait
// for the start-up (which under load can take seconds) to reach the loop:
// nothing is on the screen or taken yet, so the handler ends the process at
// once, with status 0, or by the signal when bySignal (a hack, whose daemon
// expects that). Off again once a window or message box shows.
void EndAtOnceUntilShown(bool on, bool bySignal = false);

// While one lives, an early end waits (a file is being written); it comes
// when the last one goes.
class DeferredEarlyEnd {
 public:
  DeferredEarlyEnd();
  ~DeferredEarlyEnd();
  DeferredEarlyEnd(const DeferredEarlyEnd&) = delete;
  DeferredEarlyEnd& operator=(const DeferredEarlyEnd&) = delete;
};

// Ends the process by the signal, with its default action, as a process that
// does not catch it would have ended: a daemon that sent it reads a normal
// end from that. Falls back to exit status 128 + signal.
[[noreturn]] void EndBySignal(int signal);

}  // namespace rupomo::platform::linuxdesktop
