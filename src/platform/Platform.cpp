#include "platform/Platform.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/IniFileOnDisk.h"

namespace rupomo::platform {

std::string Platform::Translate(const std::string& english) { return english; }

std::int32_t Platform::GetPrivateProfileInt(const std::string& section, const std::string& key,
                                            std::int32_t fallback, const std::string& path) {
  return ini::ReadInt(path, section, key, fallback);
}

FileWriteResult Platform::WritePrivateProfileString(const std::string& section, const std::string& key,
                                                    const std::string& value, const std::string& path) {
  std::error_code error;
  if (ini::WriteString(path, section, key, value, error)) return {};
  return {false, error.message()};
}

FileWriteResult Platform::CreateFolder(const std::string& folder) {
  // Only the folders made here get owner-only access: a folder that holds
  // one user's settings is that user's.
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path path = std::filesystem::u8path(folder); !path.empty(); path = path.parent_path()) {
    if (std::filesystem::exists(path, error) || error) break;
    missing.push_back(path);
    if (path == path.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Its reason, not that of the write into a folder that is missing.
    if (!std::filesystem::create_directory(*it, error) && error) return {false, error.message()};
    std::filesystem::permissions(*it, std::filesystem::perms::owner_all, error);
  }
  return {};
}

FileWriteResult Platform::WriteIdleStart(const IdleStart&) { return {}; }

bool Platform::GivenDesktopPicture(WndHandle, PixelBuffer) { return false; }

bool Platform::CanPreviewIn(WndHandle) { return false; }

std::int32_t Platform::DisplayScale() { return 1; }

std::int32_t ScaleForDpi(double dpi) {
  constexpr double kDesignDpi = 96.0;
  constexpr double kLargest = 1000.0;  // far beyond any screen; keeps the cast in range
  if (!(dpi > 0)) return 1;
  return static_cast<std::int32_t>(std::max(1.0, std::floor(std::min(dpi / kDesignDpi, kLargest) + 0.5)));
}

}  // namespace rupomo::platform
