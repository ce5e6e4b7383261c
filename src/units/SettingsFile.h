// The settings file: where it lives, its names, and the ways the program
// reads and writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace rupomo {

// "ルポモセーバーの情報", "INTERVAL" and "出現頻度" as the code page 932
// bytes the file keeps.
inline constexpr char kSettingsSection[] =
    "\x83\x8B\x83\x7C\x83\x82\x83\x5A\x81\x5B\x83\x6F\x81\x5B\x82\xCC\x8F\xEE\x95\xF1";
inline constexpr char kIntervalKey[] = "INTERVAL";
inline constexpr char kFrequencyKey[] = "\x8F\x6F\x8C\xBB\x95\x70\x93\x78";

// The settings' one source of their defaults and ranges: the saver accepts
// from the minimum up, the dialog from the minimum to the maximum. The
// XScreenSaver description (packaging/rupomosaver.xml) is checked against
// these lines by tests/package/check_package.sh.
constexpr std::int32_t kDefaultInterval = 30;
constexpr std::int32_t kIntervalMin = 1;
constexpr std::int32_t kIntervalMax = 100;
constexpr std::int32_t kDefaultFrequency = 30;
constexpr std::int32_t kFrequencyMin = 5;
constexpr std::int32_t kFrequencyMax = 100;

struct TSettings {
  std::int32_t Interval = kDefaultInterval;
  std::int32_t Frequency = kDefaultFrequency;
};

// The program file's path with its extension replaced by ".INI". The
// extension starts at the last "." after the last "\", "/" or ":"; without
// one, ".INI" is appended. The whole path is kept, however long.
std::string IniNameFor(const std::string& exeName);

// The settings file of a program file: beside it (IniNameFor) while the
// user may write its folder, so a copy of the program keeps its settings
// with it; otherwise the user's own file that the platform names, since an
// installed program's folder belongs to the system.
std::string SettingsPathFor(platform::Platform& platform, const std::string& exeName);

// The saver's read: an interval below 1 or a frequency below 5 rewrites both
// keys to 30 and gives 30 and 30; larger values are used as they are.
TSettings ReadAndRepairSaverSettings(platform::Platform& platform, const std::string& iniName);

// A hack's read: the values a screen-saver daemon passed on the command line
// replace those of the file, each source judged by the saver's repair rule
// (an interval below 1 or a frequency below 5 makes both 30). With no value
// passed it is the saver's read and repair; with one, nothing is written.
// With fromCommandLineOnly the file is not read: a value not passed is its
// default.
TSettings ReadHackSettings(platform::Platform& platform, const std::string& iniName,
                           std::optional<std::int32_t> interval, std::optional<std::int32_t> frequency,
                           bool fromCommandLineOnly = false);

// The dialog's read: each value outside its range (1..100, 5..100) becomes
// 30. Nothing is written.
TSettings ReadDialogSettings(platform::Platform& platform, const std::string& iniName);

// The dialog's write on OK: INTERVAL, then 出現頻度, as plain decimal text.
// Stops at the first write that fails and returns its result.
platform::FileWriteResult WriteDialogSettings(platform::Platform& platform, const std::string& iniName,
                                              std::int32_t interval, std::int32_t frequency);

}  // namespace rupomo
