// The settings file exactly as the program writes it from nothing, spelled
// out byte by byte so that a test does not take the program's own names.
#pragma once

#include <string>

namespace rupomo::testing {

// "ルポモセーバーの情報" and "出現頻度" in code page 932.
inline const std::string kSettingsSectionBytes =
    "\x83\x8B\x83\x7C\x83\x82\x83\x5A\x81\x5B\x83\x6F\x81\x5B\x82\xCC\x8F\xEE\x95\xF1";
inline const std::string kFrequencyKeyBytes = "\x8F\x6F\x8C\xBB\x95\x70\x93\x78";

inline std::string SettingsBytes(const std::string& interval, const std::string& frequency) {
  return "[" + kSettingsSectionBytes + "]\r\nINTERVAL=" + interval + "\r\n" + kFrequencyKeyBytes + "=" + frequency +
         "\r\n";
}

}  // namespace rupomo::testing
