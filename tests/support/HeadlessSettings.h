// The saver's two settings in the headless platform's in-memory profile.
#pragma once

#include <cstdint>
#include <string>

#include "HeadlessPlatform.h"
#include "units/SettingsFile.h"

namespace rupomo::testing {

inline void SetSettings(platform::headless::HeadlessPlatform& platform, std::int32_t interval,
                        std::int32_t frequency) {
  platform.SetProfileString(kSettingsSection, kIntervalKey, std::to_string(interval));
  platform.SetProfileString(kSettingsSection, kFrequencyKey, std::to_string(frequency));
}

}  // namespace rupomo::testing
