// The INI calls on files on disk, over the text rules of core/IniFile.h.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace rupomo::ini {

// The file on disk. A missing file, section or key reads as fallback. Only a
// regular file is read: a folder, FIFO, device or socket reads as missing,
// and the read never waits for another process (a FIFO's writer, say).
std::int32_t ReadInt(const std::string& path, const std::string& section, const std::string& key,
                     std::int32_t fallback);
// Writes through a temporary file beside the target, made for this write
// alone (so writers at the same moment each end with a whole file), flushed
// to disk and renamed over it: no failure or crash leaves a truncated file;
// a failed write removes its temporary file. The new file keeps the old
// one's permissions; a target that is a link stays one and the file it names
// is replaced. A path that is there but is not a readable regular file is
// never replaced. Returns false on failure, with the system's reason in
// error.
bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value, std::error_code& error);
bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value);

// Replaces the file at path with bytes, or makes it, by the same temporary
// file and rename as WriteString (a link stays one). False on failure, with
// the system's reason in error.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::error_code& error);

// The reason given for a settings path that is there but is not a regular
// file (a FIFO, a device or a socket; a folder gives EISDIR).
std::error_code NotARegularFile();

}  // namespace rupomo::ini
