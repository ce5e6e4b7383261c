// The command line: splitting a raw line into parameters and choosing the
// run mode from the first one.
#pragma once

#include <string>
#include <vector>

namespace rupomo {

enum class TRunMode { Settings, Password, Preview, Saver };

// Splits a raw command line (the whole line, program name first) the way the
// run time does: blanks and control characters separate parameters, double
// quotes group characters, blanks included, and are dropped. Returns the
// parameters after the program name.
std::vector<std::string> ParametersFromCommandLine(const std::string& raw);

// ASCII letters upper-cased, leading and trailing blanks and control
// characters removed.
std::string NormalizeSwitch(const std::string& parameter);

// The mode for the given parameters (without the program name). Only the
// first one counts, compared whole after NormalizeSwitch.
TRunMode RunModeFor(const std::vector<std::string>& params);

}  // namespace rupomo
