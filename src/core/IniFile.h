// The program's own INI files, the same on every platform.
//
// Section and key names are byte strings (the settings file keeps code page
// 932 names) and are matched without regard to the case of ASCII letters.
// Reading accepts CRLF or LF line ends (a CR that ends the file counts as
// one), blanks around "=", comment lines starting with ";" or "#", and a
// UTF-8 byte-order mark. Writing keeps every other section, key, comment and
// line end of the file as it was, and every other value as it reads. The
// calls on files are in platform/IniFileOnDisk.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rupomo::ini {

// The value of a key in INI text, or nothing when the section or key is missing.
std::optional<std::string> FindValue(const std::string& contents, const std::string& section,
                                     const std::string& key);

// INI text with the key set to value, creating the section or the key where
// they are missing. A new file uses CRLF line ends; an existing one keeps its own.
std::string WithValue(const std::string& contents, const std::string& section,
                      const std::string& key, const std::string& value);

// An integer value: an optional sign and decimal digits at the start of the
// text (blanks before them are skipped, anything after them is ignored). Text
// that does not start with a number reads as 0; an empty value reads as
// fallback; numbers beyond the 32-bit range saturate.
//
// The program reads integers in four places, each by the rules of what it
// stands for; they differ on purpose and are kept apart:
//
//   where                         accepts                      other text       beyond 32 bits
//   INI value (ParseInt, here)    blanks, sign, digits, then   0 (empty: the    saturates
//                                 anything                     fallback)
//   dialog box (StrToIntDef,      blanks, sign, digits or "$"  the fallback     the fallback
//   vcl/StdCtrls.h)               and hex digits, nothing else
//   hack command line             sign and digits only         refused (error)  saturates
//   (SettingValue, core/           (--interval, --frequency);
//   CommandLine.cpp)              window ids: decimal or 0x hex, 1 to 2^31-1
//   renderer options (ParseCount, digits only, with a minimum  refused (usage)  refused (usage)
//   tools/render/Options.cpp)
std::int32_t ParseInt(const std::string& value, std::int32_t fallback);

}  // namespace rupomo::ini
