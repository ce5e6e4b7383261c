// The command-line splitter and the switch reader. Input: a raw command line
// (program name first). The parameters quote back to the same list, a switch
// reads the same however it is padded or cased, and only the first
// parameter chooses the mode.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/CommandLine.h"

namespace {

using rupomo::NormalizeSwitch;
using rupomo::ParametersFromCommandLine;
using rupomo::RunModeFor;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> params = ParametersFromCommandLine(raw);

  // Each parameter in quotes, after a program name, splits back to the list.
  std::string quoted = "prog";
  for (const std::string& param : params) {
    Require(param.find('"') == std::string::npos, "quotes are dropped");
    quoted += " \"" + param + "\"";
  }
  Require(ParametersFromCommandLine(quoted) == params, "quoted parameters split back the same");

  for (const std::string& param : params) {
    const std::string normal = NormalizeSwitch(param);
    Require(NormalizeSwitch(normal) == normal, "normalising twice changes nothing");
    Require(normal.empty() || (!IsSeparator(normal.front()) && !IsSeparator(normal.back())),
            "no blank or control character at either end");
    for (char c : normal) Require(!(c >= 'a' && c <= 'z'), "no lower-case ASCII letter is left");
    Require(normal.size() <= param.size(), "normalising only removes");
  }

  const rupomo::TRunMode mode = RunModeFor(params);
  if (params.empty()) {
    Require(mode == rupomo::TRunMode::Settings, "no parameter opens the settings");
  } else {
    Require(mode == RunModeFor({params.front()}), "only the first parameter counts");
    Require(mode == RunModeFor({" \t" + NormalizeSwitch(params.front()) + "\r\n", "/s"}),
            "padding and case do not change the mode");
  }
  return 0;
}
