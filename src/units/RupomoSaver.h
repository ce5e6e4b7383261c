// The program entry: one instance, the switch, the mode.
#pragma once

#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "platform/Platform.h"

namespace rupomo {

// Runs the program on a platform with its command-line parameters (without
// the program name) and returns the process exit code. A preview request
// ("/p <window>") draws the saver into that window where the platform can
// (Platform::CanPreviewIn), taking no instance lock; elsewhere it does nothing.
int RunRupomoSaver(platform::Platform& platform, const std::vector<std::string>& params);

// Runs the saver as a screen-saver daemon's hack, in the window the command
// line names (it must have no Error), until a close request ends it; returns
// the exit code. Keeps no single instance: a daemon runs one hack per
// monitor, and its settings preview beside them.
int RunRupomoHack(platform::Platform& platform, const THackCommandLine& hack);

}  // namespace rupomo
