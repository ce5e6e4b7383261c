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

// Ends the process by the signal, with its default action, as a process that
// does not catch it would have ended: a daemon that sent it reads a normal
// end from that. Falls back to exit status 128 + signal.
[[noreturn]] void EndBySignal(int signal);

}  // namespace rupomo::platform::linuxdesktop
