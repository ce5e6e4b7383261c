#include "units/SettingsFile.h"

namespace rupomo {

namespace {

constexpr std::int32_t kIntervalMin = 1;
constexpr std::int32_t kIntervalMax = 100;
constexpr std::int32_t kFrequencyMin = 5;
constexpr std::int32_t kFrequencyMax = 100;

bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

TSettings ReadBoth(platform::Platform& platform, const std::string& iniName) {
  TSettings s;
  s.Interval = platform.GetPrivateProfileInt(kSettingsSection, kIntervalKey, 0, iniName);
  s.Frequency = platform.GetPrivateProfileInt(kSettingsSection, kFrequencyKey, 0, iniName);
  return s;
}

}  // namespace

std::string IniNameFor(const std::string& exeName) {
  std::size_t dot = std::string::npos;
  for (std::size_t i = exeName.size(); i > 0; --i) {
    const char c = exeName[i - 1];
    if (IsPathSeparator(c)) break;
    if (c == '.') {
      dot = i - 1;
      break;
    }
  }
  return (dot == std::string::npos ? exeName : exeName.substr(0, dot)) + ".INI";
}

TSettings ReadAndRepairSaverSettings(platform::Platform& platform, const std::string& iniName) {
  TSettings s = ReadBoth(platform, iniName);
  if (s.Interval < kIntervalMin || s.Frequency < kFrequencyMin) {
    platform.WritePrivateProfileString(kSettingsSection, kIntervalKey, std::to_string(kDefaultInterval), iniName);
    platform.WritePrivateProfileString(kSettingsSection, kFrequencyKey, std::to_string(kDefaultFrequency), iniName);
    s = TSettings{};
  }
  return s;
}

TSettings ReadDialogSettings(platform::Platform& platform, const std::string& iniName) {
  TSettings s = ReadBoth(platform, iniName);
  if (s.Interval < kIntervalMin || s.Interval > kIntervalMax) s.Interval = kDefaultInterval;
  if (s.Frequency < kFrequencyMin || s.Frequency > kFrequencyMax) s.Frequency = kDefaultFrequency;
  return s;
}

void WriteDialogSettings(platform::Platform& platform, const std::string& iniName, std::int32_t interval,
                         std::int32_t frequency) {
  platform.WritePrivateProfileString(kSettingsSection, kIntervalKey, std::to_string(interval), iniName);
  platform.WritePrivateProfileString(kSettingsSection, kFrequencyKey, std::to_string(frequency), iniName);
}

}  // namespace rupomo
