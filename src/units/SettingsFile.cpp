/*
 * Finds the settings file for a program path and reads and writes the interval and frequency in
 * it. Both readers that touch the file start from ReadBoth, where a missing key gives 0, and then
 * apply their own rule for bad values: the saver's replaces the pair, the dialog's each value by
 * itself. Writes go through Write, which creates the folder first and hands any failure back as a
 * result.
 */
#include "units/SettingsFile.h"

#include <cstdio>

namespace rupomo {

namespace {

bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Index just past the last separator, so for "C:\\dir\\x.scr" it is 7, where "x.scr" begins; 0
// means the path is a bare name.
std::size_t NameStart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsPathSeparator(path[i - 1])) return i;
  return 0;
}

// The folder of a file, without the separator; "" for a bare name.
std::string FolderOf(const std::string& path) {
  // An ordinary path loses its separator: "C:\\dir\\x.scr" gives "C:\\dir". Roots keep theirs,
  // since "C:" without it would mean the drive's current folder and "" would mean a bare name.
  const std::size_t start = NameStart(path);
  if (start == 0) return {};
  // "/rupomosaver" lies in "/", "C:\\x.scr" in "C:\\".
  if (start == 1 || path[start - 1] == ':' || (start >= 2 && path[start - 2] == ':')) return path.substr(0, start);
  return path.substr(0, start - 1);
}

// The per-user file's folder may not exist yet; the program's always does.
platform::FileWriteResult Write(platform::Platform& platform, const std::string& key, const std::string& value,
                                const std::string& iniName) {
  const std::string folder = FolderOf(iniName);
  if (!folder.empty()) {
    platform::FileWriteResult made = platform.CreateFolder(folder);
    if (!made.Written) return made;
  }
  return platform.WritePrivateProfileString(kSettingsSection, key, value, iniName);
}

// Checks lower bounds only: an interval of 250 passes here although the dialog would not accept
// it.
bool NeedsRepair(const TSettings& s) { return s.Interval < kIntervalMin || s.Frequency < kFrequencyMin; }

// The fallback 0 lies below both minimums, so a missing file or key is treated like a bad value by
// the callers.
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
    // A dot before the last separator belongs to a folder: "/opt/v1.2/saver" becomes
    // "/opt/v1.2/saver.INI", not "/opt/v1.INI".
    if (IsPathSeparator(c)) break;
    if (c == '.') {
      dot = i - 1;
      break;
    }
  }
  return (dot == std::string::npos ? exeName : exeName.substr(0, dot)) + ".INI";
}

std::string SettingsPathFor(platform::Platform& platform, const std::string& exeName) {
  const std::string beside = IniNameFor(exeName);
  const std::string folder = FolderOf(exeName);
  // A bare name has no folder part, so the current folder is tested instead.
  if (platform.FolderWritable(folder.empty() ? "." : folder)) return beside;
  const std::string own = platform.UserSettingsFile();
  // When the platform names no file for the user, the path beside the program is returned even
  // though its folder is not writable.
  return own.empty() ? beside : own;
}

TSettings ReadAndRepairSaverSettings(platform::Platform& platform, const std::string& iniName) {
  TSettings s = ReadBoth(platform, iniName);
  if (NeedsRepair(s)) {
    // The saver runs on the standard values either way; a repair that could
    // not be stored is only said, on the error stream.
    platform::FileWriteResult written = Write(platform, kIntervalKey, std::to_string(kDefaultInterval), iniName);
    if (written.Written) written = Write(platform, kFrequencyKey, std::to_string(kDefaultFrequency), iniName);
    if (!written.Written)
      std::fprintf(stderr, "rupomosaver: cannot store the repaired settings in %s: %s\n", iniName.c_str(),
                   written.Reason.c_str());
    // Both values are replaced, even if one was good: 20 and 3 become 30 and 30.
    s = TSettings{};
  }
  return s;
}

TSettings ReadHackSettings(platform::Platform& platform, const std::string& iniName,
                           std::optional<std::int32_t> interval, std::optional<std::int32_t> frequency,
                           bool fromCommandLineOnly) {
  TSettings s;
  if (!fromCommandLineOnly) {
    // With nothing passed, this takes the one route that may write to the file.
    if (!interval && !frequency) return ReadAndRepairSaverSettings(platform, iniName);
    s = ReadBoth(platform, iniName);
    if (NeedsRepair(s)) s = TSettings{};  // what the saver's repair would have left in the file
  }
  // The file's pair has been judged before this point, so a bad file cannot spoil a passed value:
  // file 20 and 3 with a passed interval of 50 gives 50 and 30.
  if (interval) s.Interval = *interval;
  if (frequency) s.Frequency = *frequency;
  // Judges the passed values too: interval 0 with frequency 40 gives 30 and 30.
  return NeedsRepair(s) ? TSettings{} : s;
}

// Unlike the saver's repair, one bad value leaves the other alone: 250 and 40 become 30 and 40.
TSettings ReadDialogSettings(platform::Platform& platform, const std::string& iniName) {
  TSettings s = ReadBoth(platform, iniName);
  if (s.Interval < kIntervalMin || s.Interval > kIntervalMax) s.Interval = kDefaultInterval;
  if (s.Frequency < kFrequencyMin || s.Frequency > kFrequencyMax) s.Frequency = kDefaultFrequency;
  return s;
}

// Values are stored without a range check, so the caller must supply valid ones. If the second
// write fails, the new interval is already in the file.
platform::FileWriteResult WriteDialogSettings(platform::Platform& platform, const std::string& iniName,
                                              std::int32_t interval, std::int32_t frequency) {
  platform::FileWriteResult result = Write(platform, kIntervalKey, std::to_string(interval), iniName);
  if (!result.Written) return result;
  return Write(platform, kFrequencyKey, std::to_string(frequency), iniName);
}

}  // namespace rupomo
