// The program entry: one instance, the switch, the mode.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace rupomo {

// Runs the program on a platform with its command-line parameters (without
// the program name) and returns the process exit code.
int RunRupomoSaver(platform::Platform& platform, const std::vector<std::string>& params);

}  // namespace rupomo
