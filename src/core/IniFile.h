// The program's own INI files, the same on every platform.
//
// Section and key names are byte strings (the settings file keeps code page
// 932 names) and are matched without regard to the case of ASCII letters.
// Reading accepts CRLF or LF line ends, blanks around "=", comment lines
// starting with ";" or "#", and a UTF-8 byte-order mark. Writing keeps every
// other section, key, comment and line end of the file as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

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
std::int32_t ParseInt(const std::string& value, std::int32_t fallback);

// The file on disk. A missing file, section or key reads as fallback. Only a
// regular file is read: a folder, FIFO, device or socket reads as missing,
// and the read never waits for another process (a FIFO's writer, say).
std::int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                     std::int32_t fallback);
// Writes through a temporary file beside the target that is flushed to disk
// and renamed over it, so no failure or crash leaves a truncated file; a
// failed write removes its temporary file. A path that is there but is not a
// readable regular file is never replaced. Returns false on failure, with
// the system's reason in error.
bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value, std::error_code& error);
bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value);

// The reason given for a settings path that is there but is not a regular
// file (a FIFO, a device or a socket; a folder gives EISDIR).
std::error_code NotARegularFile();

}  // namespace rupomo::ini
