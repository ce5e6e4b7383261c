// The offline renderer: the real saver on the headless desktop, run tick by
// tick on the virtual clock, with what it shows written to files.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Image.h"

namespace rupomo {
class TApplication;
class TRupomoSaver;
namespace platform::headless {
class HeadlessPlatform;
class HeadlessSystem;
class HeadlessWindow;
}  // namespace platform::headless
}  // namespace rupomo

namespace rupomo::render {

// One saver run: no settings file (the settings are kept in memory at their
// defaults), no display. Errors the saver shows end the run.
class SaverSession {
 public:
  using Preparation = std::function<void(platform::headless::HeadlessPlatform&)>;

  // Builds and shows the saver over `desktop`, then sets its frequency
  // (directly, so that values below the settings' minimum work too).
  // `prepare` runs on the platform before the saver is made; the platform
  // reports `scale` as the display's. Throws RenderError (kExitSaverError)
  // if the saver reported an error.
  SaverSession(const Image& desktop, std::int32_t frequency, const Preparation& prepare = {},
               std::int32_t scale = 1);
  ~SaverSession();
  SaverSession(const SaverSession&) = delete;
  SaverSession& operator=(const SaverSession&) = delete;

  // One timer period: the saver's tick runs to its end. Throws RenderError
  // (kExitSaverError) if the saver reported an error.
  void Tick();
  // "tick <t>", then "C <X> <Y> <Kind> <Age> <Frame>" per character and
  // "E <X> <Y> <Frame>" per effect, in list order.
  void AppendTrace(std::int32_t tick, std::string& out) const;
  // What the window shows now.
  const Image& Screen();
  // The areas of the window that the last tick showed anew (none when
  // nothing changed).
  const std::vector<ImageArea>& ShownInLastTick() const { return shownInLastTick_; }
  // Every non-key pixel of the character and effect sheets.
  std::vector<std::uint32_t> SpriteColours();
  std::int32_t Interval() const;
  TRupomoSaver& Saver() { return *saver_; }

 private:
  void CheckMessages();

  std::unique_ptr<platform::headless::HeadlessSystem> system_;
  std::unique_ptr<platform::headless::HeadlessPlatform> platform_;
  std::unique_ptr<TApplication> application_;
  TRupomoSaver* saver_ = nullptr;
  platform::headless::HeadlessWindow* window_ = nullptr;
  std::size_t messagesSeen_ = 0;
  Image screen_;
  std::vector<ImageArea> shownInLastTick_;
  std::vector<ImageArea> notInScreen_;  // shown since screen_ was brought up to date
};

// The command-line tool: parses `args` (without the program name), runs and
// writes the outputs. Usage text and a trace to "-" go to `out`, the one-line
// error to `errors`. Returns the exit status.
int RunRenderer(const std::vector<std::string>& args, std::FILE* out, std::FILE* errors);

// Makes SIGINT and SIGTERM end a run cleanly (temporaries removed, status
// 130) instead of killing the process mid-write.
void CatchInterrupts();

// The name a PNG frame gets for a tick: frame-000030.png.
std::string FrameFileName(std::int32_t tick);

}  // namespace rupomo::render
