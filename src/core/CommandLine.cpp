#include "core/CommandLine.h"

#include <array>
#include <utility>

namespace rupomo {
namespace {

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::vector<std::string> ParametersFromCommandLine(const std::string& raw) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    while (i < raw.size() && IsSeparator(raw[i])) ++i;
    if (i >= raw.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < raw.size() && (quoted || !IsSeparator(raw[i])); ++i) {
      if (raw[i] == '"') {
        quoted = !quoted;
      } else {
        word += raw[i];
      }
    }
    words.push_back(std::move(word));
  }
  if (!words.empty()) words.erase(words.begin());  // the program name
  return words;
}

std::string NormalizeSwitch(const std::string& parameter) {
  std::size_t first = 0;
  std::size_t last = parameter.size();
  while (first < last && IsSeparator(parameter[first])) ++first;
  while (last > first && IsSeparator(parameter[last - 1])) --last;
  std::string result = parameter.substr(first, last - first);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

TRunMode RunModeFor(const std::vector<std::string>& params) {
  if (params.empty()) return TRunMode::Settings;
  static const std::array<std::pair<const char*, TRunMode>, 8> kSwitches = {{
      {"/A", TRunMode::Password},
      {"-A", TRunMode::Password},
      {"/P", TRunMode::Preview},
      {"-P", TRunMode::Preview},
      {"/S", TRunMode::Saver},
      {"-S", TRunMode::Saver},
      {"/C", TRunMode::Settings},
      {"-C", TRunMode::Settings},
  }};
  const std::string first = NormalizeSwitch(params.front());
  for (const auto& [text, mode] : kSwitches) {
    if (first == text) return mode;
  }
  return TRunMode::Settings;
}

}  // namespace rupomo
