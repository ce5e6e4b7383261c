// SIGTERM, SIGINT and SIGHUP turned into something the event loop can read:
// the handler only writes a byte to a self-pipe. Does not catch any other
// signal and does not restore the old handlers.
#pragma once

namespace rupomo::platform::linuxdesktop {

// Installs the handlers once per process and returns the pipe's reading end
// (non-blocking), or -1 when the pipe cannot be made.
int CatchTerminationSignals();

// Empties the pipe; returns whether any signal had arrived.
bool DrainTerminationSignals(int readEnd);

}  // namespace rupomo::platform::linuxdesktop
