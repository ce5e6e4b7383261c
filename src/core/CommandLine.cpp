/*
 * Turns command-line text into typed requests: a run mode, window numbers and the settings of a
 * hack run. A raw line is first split into parameters; the mode and window queries then look at
 * those, with the first one upper-cased so that either case of a switch matches. The hack parser
 * works on the parameters as they stand, case included, and reports trouble through the Error
 * field instead of throwing. Number readers check every character before converting, since the C
 * conversion functions alone would accept leading blanks and trailing text. Nothing is kept
 * between calls.
 */
#include "core/CommandLine.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

namespace rupomo {
namespace {

// The cast matters where char is signed: a UTF-8 byte of 0x80 or above would be negative there,
// count as a separator and split a path.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }

// False when nothing is left from the starting index on, so an empty text or a lone sign never
// passes as a number.
bool AllOf(const std::string& text, std::size_t from, int (*test)(int)) {
  if (from >= text.size()) return false;
  for (std::size_t i = from; i < text.size(); ++i)
    if (test(static_cast<unsigned char>(text[i])) == 0) return false;
  return true;
}

// An X window id: "0x" and hexadecimal digits, or decimal digits; 1 up to
// the largest 32-bit signed value.
std::optional<std::int32_t> WindowId(const std::string& text) {
  // The capital X is needed because the switch readers upper-case their text first: "/p:0x1f"
  // arrives here as "0X1F".
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (!(hex ? AllOf(text, 2, isxdigit) : AllOf(text, 0, isdigit))) return std::nullopt;
  // strtoull leaves errno alone on success, so an older error would otherwise look like an
  // overflow.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, hex ? 16 : 10);
  if (errno != 0 || value == 0 || value > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// A setting's value: an optional sign and decimal digits. Values beyond the
// 32-bit range saturate; the saver's repair rules judge them afterwards. (The
// program's other integer readers, side by side: core/IniFile.h.)
std::optional<std::int32_t> SettingValue(const std::string& text) {
  const std::size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (!AllOf(text, digits, isdigit)) return std::nullopt;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  // Out of range for long long, the sign picks the end; within it, "99999999999" gives INT32_MAX
  // here and "-99999999999" falls to the next line for INT32_MIN.
  if (errno == ERANGE || value > INT32_MAX) return text[0] == '-' ? INT32_MIN : INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::vector<std::string> ParametersFromCommandLine(const std::string& raw) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    while (i < raw.size() && IsSeparator(raw[i])) ++i;
    if (i >= raw.size()) break;
    std::string word;
    bool quoted = false;
    // A quote only toggles the state, so "a b"c is the one word a bc, an empty pair gives an empty
    // word, and an unclosed quote runs to the end of the line.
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
  if (first.rfind("/P:", 0) == 0 || first.rfind("-P:", 0) == 0) return TRunMode::Preview;
  return TRunMode::Settings;
}

std::int32_t SettingsOwnerFor(const std::vector<std::string>& params) {
  if (params.empty()) return 0;
  const std::string first = NormalizeSwitch(params.front());
  // The length test comes first and guards the three index reads. "/C:" alone passes, and its
  // empty remainder then yields 0.
  if (first.size() < 3 || (first[0] != '/' && first[0] != '-') || first[1] != 'C' || first[2] != ':') return 0;
  return WindowId(first.substr(3)).value_or(0);
}

std::optional<std::int32_t> PreviewWindowFor(const std::vector<std::string>& params) {
  if (RunModeFor(params) != TRunMode::Preview) return std::nullopt;
  const std::string first = NormalizeSwitch(params.front());
  // Preview mode leaves just two shapes, the bare two-character switch or one with a colon third,
  // so a longer text has its window from index 3. "/P:" with nothing after it gives no window, and
  // the next parameter is not tried.
  if (first.size() > 2) return WindowId(first.substr(3));
  if (params.size() < 2) return std::nullopt;
  return WindowId(NormalizeSwitch(params[1]));
}

THackCommandLine ParseHackCommandLine(const std::vector<std::string>& params, const char* screenSaverWindow) {
  THackCommandLine result;
  if (params.empty()) return result;
  const std::string& first = params.front();
  const bool root = first == "-root" || first == "--root";
  if (!root && first != "-window-id" && first != "--window-id") return result;
  result.Hack = true;

  bool windowGiven = false;
  // After a root switch the scan starts behind it; a leading window switch is scanned itself, so
  // that its value is read like a later one's.
  for (std::size_t i = root ? 1 : 0; i < params.size(); ++i) {
    const std::string& name = params[i];
    const bool windowId = name == "-window-id" || name == "--window-id";
    const bool interval = name == "-interval" || name == "--interval";
    const bool frequency = name == "-frequency" || name == "--frequency";
    if (name == "-no-settings-file" || name == "--no-settings-file") result.NoSettingsFile = true;
    const bool scale = name == "-scale" || name == "--scale";
    if (!windowId && !interval && !frequency && !scale) continue;
    if (i + 1 >= params.size()) {
      result.Error = name + " needs a value";
      return result;
    }
    // The next parameter is taken as the value even if it looks like a switch, and the index moves
    // past it.
    const std::string& value = params[++i];
    if (windowId) {
      const std::optional<std::int32_t> id = WindowId(value);
      if (!id) {
        result.Error = "not a window id: '" + value + "'";
        return result;
      }
      // A later window switch overwrites an earlier one.
      result.Window = *id;
      windowGiven = true;
      continue;
    }
    const std::optional<std::int32_t> number = SettingValue(value);
    if (scale) {
      if (!number || *number < 1 || *number > kMaxScale) {
        result.Error = name + " needs a whole number from 1 to " + std::to_string(kMaxScale) + ", not '" + value + "'";
        return result;
      }
      result.Scale = number;
      continue;
    }
    if (!number) {
      result.Error = name + " needs a whole number, not '" + value + "'";
      return result;
    }
    (interval ? result.Interval : result.Frequency) = number;
  }
  // A window given by parameter wins, and the environment value is then not even checked.
  if (windowGiven) return result;
  if (screenSaverWindow == nullptr || screenSaverWindow[0] == '\0') {
    result.Error = "no window to draw on: XSCREENSAVER_WINDOW is not set";
    return result;
  }
  const std::optional<std::int32_t> id = WindowId(screenSaverWindow);
  if (!id) {
    result.Error = std::string("XSCREENSAVER_WINDOW is not a window id: '") + screenSaverWindow + "'";
    return result;
  }
  result.Window = *id;
  return result;
}

}  // namespace rupomo
