// The renderer's command line: what to render and where the pictures go.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rupomo::render {

// Exit statuses of the tool.
constexpr int kExitOk = 0;
constexpr int kExitSaverError = 1;  // the saver showed an error message
constexpr int kExitUsage = 2;       // bad options, unreadable input, unwritable output
constexpr int kExitInterrupted = 130;

// Anything that ends a run early. The message is one line, without the
// program name.
class RenderError : public std::runtime_error {
 public:
  RenderError(const std::string& message, int status) : std::runtime_error(message), Status(status) {}
  int Status;
};

// Largest desktop we agree to build: per side, and in all (8K UHD fits).
constexpr std::int32_t kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 25;

struct RenderOptions {
  bool Help = false;
  std::int32_t Width = 1280;   // the sample desktop's size, unless DesktopFile
  std::int32_t Height = 720;
  std::string DesktopFile;     // a PNG whose pixels are the snapshot
  std::int32_t Frequency = 30;
  std::int32_t Scale = 1;      // the display's scale: characters drawn that many times as large
  std::int32_t Ticks = 300;
  std::string TraceFile;       // "-" is standard output
  std::string PngDir;
  std::int32_t Every = 1;
  std::string GifFile;
  std::int32_t MemoryEvery = 0;  // 0: no memory lines
};

// Reads the arguments after the program name. Throws RenderError (status
// kExitUsage) naming the first problem. Files are not touched here.
RenderOptions ParseOptions(const std::vector<std::string>& args);

// Checks a desktop size against the limits above; throws RenderError with
// `what` (e.g. "--size '0x5'") leading the message.
void CheckDesktopSize(std::int64_t width, std::int64_t height, const std::string& what);

const char* UsageText();

}  // namespace rupomo::render
