// The command-line splitter, the switch reader and the hack-mode options.
// Input: a raw command line (program name first). The parameters quote back
// to the same list, a switch reads the same however it is padded or cased,
// only the first parameter chooses the mode, and a hack command line that
// parses reads the same when written out again and lets a later --window-id
// replace its window.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/CommandLine.h"

namespace {

using rupomo::NormalizeSwitch;
using rupomo::ParseHackCommandLine;
using rupomo::THackCommandLine;
using rupomo::ParametersFromCommandLine;
using rupomo::RunModeFor;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool SameHack(const THackCommandLine& a, const THackCommandLine& b) {
  return a.Hack == b.Hack && a.Error == b.Error && a.Window == b.Window && a.Interval == b.Interval &&
         a.Frequency == b.Frequency && a.NoSettingsFile == b.NoSettingsFile;
}

void CheckHack(const std::vector<std::string>& params, const char* screenSaverWindow) {
  const THackCommandLine hack = ParseHackCommandLine(params, screenSaverWindow);
  const bool asked = !params.empty() && (params[0] == "-root" || params[0] == "--root" ||
                                         params[0] == "-window-id" || params[0] == "--window-id");
  Require(hack.Hack == asked, "only the first parameter asks for a hack");
  if (!hack.Hack) {
    Require(hack.Error.empty() && hack.Window == 0 && !hack.Interval && !hack.Frequency && !hack.NoSettingsFile,
            "a command line that is no hack's sets nothing");
    return;
  }
  if (!hack.Error.empty()) return;
  Require(hack.Window > 0, "a hack has a window");

  // Written out the way a daemon would give it, it reads the same.
  std::vector<std::string> canonical = {"--window-id", std::to_string(hack.Window)};
  if (hack.Interval) canonical.insert(canonical.end(), {"-interval", std::to_string(*hack.Interval)});
  if (hack.Frequency) canonical.insert(canonical.end(), {"--frequency", std::to_string(*hack.Frequency)});
  if (hack.NoSettingsFile) canonical.push_back("-no-settings-file");
  Require(SameHack(ParseHackCommandLine(canonical, nullptr), hack), "the hack's options read back the same");

  // A daemon's preview appends its own window; it replaces the one given.
  std::vector<std::string> previewed = params;
  previewed.insert(previewed.end(), {"-window-id", "0x2a"});
  THackCommandLine expected = hack;
  expected.Window = 0x2a;
  Require(SameHack(ParseHackCommandLine(previewed, screenSaverWindow), expected),
          "a later --window-id replaces the window and nothing else");
}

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

  // The daemon's window in the environment: missing, well-formed, or the
  // last parameter's text (anything).
  CheckHack(params, nullptr);
  CheckHack(params, "0x1c00003");
  if (!params.empty()) CheckHack(params, params.back().c_str());
  return 0;
}
