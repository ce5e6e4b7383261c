#include "platform/Platform.h"

#include "core/IniFile.h"

namespace rupomo::platform {

std::int32_t Platform::GetPrivateProfileInt(const std::string& section, const std::string& key,
                                            std::int32_t fallback, const std::string& path) {
  return ini::ReadInt(path, section, key, fallback);
}

void Platform::WritePrivateProfileString(const std::string& section, const std::string& key,
                                         const std::string& value, const std::string& path) {
  ini::WriteString(path, section, key, value);  // a failed write goes unnoticed, like the system call's
}

}  // namespace rupomo::platform
