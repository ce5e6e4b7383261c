/*
 * Runs the saver on a headless platform for a set number of ticks and writes a trace, PNG frames,
 * a GIF and memory lines as the options ask. RunRenderer parses the arguments, hands them to Run
 * and turns exceptions into a message and an exit status. Run opens the outputs and builds a
 * SaverSession, then calls Tick before it reads that tick's trace, screen or shown areas. Staged
 * files get their final names after the last tick, so an exception on the way leaves them to be
 * removed.
 */
#include "Render.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>

#include "GifAnimation.h"
#include "Options.h"
#include "OutputFiles.h"
#include "PngFiles.h"
#include "SampleDesktop.h"
#include "units/SettingsFile.h"
#include "platform/headless/HeadlessPlatform.h"
#include "units/RupomoSaverF.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"

namespace rupomo::render {

using platform::headless::HeadlessPlatform;
using platform::headless::HeadlessSystem;

namespace {

// Written by the signal handler, hence volatile sig_atomic_t. Run looks at it before each tick and
// cleans up through an exception, which a handler could not do.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

}  // namespace

// The order matters: the platform is built on the system, the profile must hold its settings
// before the form is created, and `prepare` follows the defaults so that it can replace them.
// Messages are checked after creation and again once the window is shown, so an error is reported
// by its own text rather than as a missing window.
SaverSession::SaverSession(const Image& desktop, std::int32_t frequency, const Preparation& prepare,
                           std::int32_t scale)
    : system_(std::make_unique<HeadlessSystem>()) {
  HeadlessPlatform::Options options;
  options.DisplayScale = scale;
  options.DesktopWidth = desktop.Width;
  options.DesktopHeight = desktop.Height;
  options.InMemoryProfile = true;
  platform_ = std::make_unique<HeadlessPlatform>(*system_, options);
  platform_->Desktop = desktop.Pixels;
  // The defaults, stated, so that the saver neither repairs nor writes them.
  platform_->SetProfileString(kSettingsSection, kIntervalKey, std::to_string(kDefaultInterval));
  platform_->SetProfileString(kSettingsSection, kFrequencyKey, std::to_string(kDefaultFrequency));
  if (prepare) prepare(*platform_);

  application_ = std::make_unique<TApplication>(*platform_);
  saver_ = &application_->CreateForm<TRupomoSaver>();
  CheckMessages();
  saver_->Frequency = frequency;
  saver_->Show();
  platform_->ProcessMessages();
  CheckMessages();
  for (auto* window : platform_->OwnWindows()) {
    if (window->Handle() == saver_->Handle()) window_ = window;
  }
  if (!window_ || !saver_->Chars || !saver_->Effects) {
    throw RenderError("the saver did not open its window", kExitSaverError);
  }
}

SaverSession::~SaverSession() = default;

// Throws with the first message not yet seen and marks the later ones as seen too: with three
// boxes and messagesSeen_ at 1, boxes[1] is reported and the count goes to 3.
void SaverSession::CheckMessages() {
  const auto& boxes = platform_->MessageBoxes;
  if (boxes.size() > messagesSeen_) {
    std::string text = boxes[messagesSeen_].Text;
    messagesSeen_ = boxes.size();
    throw RenderError("the saver reported an error: " + OneLine(text), kExitSaverError);
  }
}

std::int32_t SaverSession::Interval() const { return saver_->Interval; }

void SaverSession::Tick() {
  const int presented = window_->PresentCount;
  // Every tick draws from the generator at least once.
  const std::uint32_t seed = saver_->Generator.Seed();
  // At least 1, so that an Interval of 0 still moves the clock.
  platform_->AdvanceTime(static_cast<std::uint64_t>(std::max<std::int32_t>(saver_->Interval, 1)));
  // Comes before the check for a closed window, so that an error which also closes the window is
  // reported by its text.
  CheckMessages();
  if (saver_->Closed()) throw RenderError("the saver closed its window", kExitSaverError);
  if (saver_->Generator.Seed() == seed) throw RenderError("the saver's timer did not run", kExitSaverError);
  // Cleared before the early return, so a tick without a new picture leaves the list empty instead
  // of holding the areas of the tick before.
  shownInLastTick_.clear();
  if (window_->PresentCount == presented) return;  // nothing changed
  for (const auto& area : window_->LastPresented) {
    shownInLastTick_.push_back({area.Left, area.Top, area.Right, area.Bottom});
  }
  // Before the first Screen() there is nothing to bring up to date.
  if (!screen_.Pixels.empty()) notInScreen_.insert(notInScreen_.end(), shownInLastTick_.begin(), shownInLastTick_.end());
}

void SaverSession::AppendTrace(std::int32_t tick, std::string& out) const {
  out += "tick " + std::to_string(tick) + "\n";
  const TShotList& chars = *saver_->Chars;
  // Shots are numbered from 1; one without an Anm is written with frame 0.
  for (std::int32_t i = 1; i <= chars.ShotCount(); ++i) {
    const auto shot = chars.GetShot(i);
    out += "C " + std::to_string(shot->X) + " " + std::to_string(shot->Y) + " " + std::to_string(shot->Kind) + " " +
           std::to_string(shot->Age) + " " + std::to_string(shot->Anm ? shot->Anm->Frame : 0) + "\n";
  }
  const TShotList& effects = *saver_->Effects;
  for (std::int32_t i = 1; i <= effects.ShotCount(); ++i) {
    const auto shot = effects.GetShot(i);
    out += "E " + std::to_string(shot->X) + " " + std::to_string(shot->Y) + " " +
           std::to_string(shot->Anm ? shot->Anm->Frame : 0) + "\n";
  }
}

// Keeps a copy of the window's pixels and patches it. The first call, or a change of size, copies
// the whole picture; later calls copy the areas gathered by Tick, right and bottom edges excluded.
// Without a tick in between the list is empty, so the PNG and the GIF can both ask in one tick and
// the second gets the copy as it is. The returned reference shows new pixels after a later call.
const Image& SaverSession::Screen() {
  const auto& bounds = window_->Bounds;
  const std::int32_t width = bounds.Right - bounds.Left;
  const std::int32_t height = bounds.Bottom - bounds.Top;
  if (screen_.Width != width || screen_.Height != height || screen_.Pixels.size() != window_->Screen.size()) {
    screen_.Width = width;
    screen_.Height = height;
    screen_.Pixels = window_->Screen;
  } else {
    // Only the areas shown since the last call can differ.
    for (const ImageArea& area : notInScreen_) {
      for (std::int32_t y = area.Top; y < area.Bottom; ++y) {
        const auto row = static_cast<std::ptrdiff_t>(y) * width;
        std::copy(window_->Screen.begin() + row + area.Left, window_->Screen.begin() + row + area.Right,
                  screen_.Pixels.begin() + row + area.Left);
      }
    }
  }
  notInScreen_.clear();
  return screen_;
}

// Colours are compared and returned without their top byte. Repeats are kept: a colour used by 50
// pixels is in the result 50 times.
std::vector<std::uint32_t> SaverSession::SpriteColours() {
  std::vector<std::uint32_t> colours;
  for (const char* name : {"RUPOMOSAVER", "EFFECT"}) {
    TBitmap sheet;
    sheet.LoadFromBmp(platform_->BitmapResource(name));
    // An empty sheet has no top-left pixel to take the key from.
    if (sheet.Width() == 0 || sheet.Height() == 0) continue;
    const auto pixels = sheet.Pixels();
    // Every frame of a sheet keeps its key colour in the top-left pixel.
    const std::uint32_t key = pixels.Bits[0] & 0xFFFFFFu;
    for (std::int32_t y = 0; y < pixels.Height; ++y) {
      const std::uint32_t* row = pixels.Bits + static_cast<std::ptrdiff_t>(y) * pixels.Stride;
      for (std::int32_t x = 0; x < pixels.Width; ++x) {
        if ((row[x] & 0xFFFFFFu) != key) colours.push_back(row[x] & 0xFFFFFFu);
      }
    }
  }
  return colours;
}

// Six digits at least, so that names sort in tick order up to 999999; tick 1000000 simply gets
// seven.
std::string FrameFileName(std::int32_t tick) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06d.png", static_cast<int>(tick));
  return name;
}

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

namespace {

// Runs `step`, turning a file problem into a usage error that names the
// option and the file.
template <class Step>
auto ForFile(const char* flag, const std::string& path, Step step) -> decltype(step()) {
  // A RenderError thrown by the step is not a FileError and passes through unchanged.
  try {
    return step();
  } catch (const FileError& error) {
    throw RenderError(std::string(flag) + " '" + path + "': " + error.what(), kExitUsage);
  }
}

// "memory <tick> VmHWM <kB> VmRSS <kB>": the peak and the current resident
// memory of this process, as the kernel counts them.
std::string MemoryLine(std::int32_t tick) {
  std::ifstream status("/proc/self/status");
  std::string hwm = "?", rss = "?";
  for (std::string line; std::getline(status, line);) {
    // Takes the first run of characters from a digit up to a space: "VmHWM:    5120 kB" gives
    // "5120".
    auto valueOf = [&line] {
      const std::size_t digits = line.find_first_of("0123456789");
      return digits == std::string::npos ? std::string("?") : line.substr(digits, line.find(' ', digits) - digits);
    };
    if (line.rfind("VmHWM:", 0) == 0) hwm = valueOf();
    if (line.rfind("VmRSS:", 0) == 0) rss = valueOf();
  }
  if (hwm == "?" || rss == "?") {
    throw RenderError("--memory-every: /proc/self/status gives no VmHWM or VmRSS", kExitUsage);
  }
  return "memory " + std::to_string(tick) + " VmHWM " + hwm + " VmRSS " + rss + "\n";
}

void Run(const RenderOptions& options, std::FILE* out) {
  const Image desktop = options.DesktopFile.empty()
                            ? DrawSampleDesktop(options.Width, options.Height)
                            : ForFile("--desktop", options.DesktopFile, [&] { return ReadPng(options.DesktopFile); });

  // Every output is opened before the first tick, so that a bad path stops
  // the run before any work.
  StagedOutputs outputs;
  // A trace to "-" goes straight to `out`, so unlike the staged files it cannot be withdrawn when
  // the run fails later.
  std::FILE* trace = nullptr;
  if (options.TraceFile == "-") {
    trace = out;
  } else if (!options.TraceFile.empty()) {
    trace = ForFile("--trace", options.TraceFile, [&] { return outputs.Add(options.TraceFile).Stream(); });
  }
  if (!options.PngDir.empty()) ForFile("--png", options.PngDir, [&] { outputs.PrepareFolder(options.PngDir); });
  StagedFile* gifFile = nullptr;
  if (!options.GifFile.empty()) gifFile = ForFile("--gif", options.GifFile, [&] { return &outputs.Add(options.GifFile); });

  SaverSession session(desktop, options.Frequency, {}, options.Scale);
  // Declared after `outputs`, whose stream it is given, so that it is destroyed while that stream
  // still exists.
  std::optional<GifAnimation> gif;
  if (gifFile) {
    // The timer's pace in the GIF's centiseconds.
    const int delay = std::max(1, (session.Interval() + 5) / 10);
    ForFile("--gif", options.GifFile, [&] {
      gif.emplace(gifFile->Stream(), desktop.Width, desktop.Height, session.SpriteColours(), delay);
    });
  }

  std::string traceText;
  for (std::int32_t tick = 1; tick <= options.Ticks; ++tick) {
    if (interrupted) throw RenderError("interrupted", kExitInterrupted);
    session.Tick();
    if (trace) {
      traceText.clear();
      session.AppendTrace(tick, traceText);
      if (std::fwrite(traceText.data(), 1, traceText.size(), trace) != traceText.size()) {
        throw RenderError("--trace '" + options.TraceFile + "': cannot write: " + std::strerror(errno), kExitUsage);
      }
    }
    // Ticks count from 1, so with Every at 10 the first frame is that of tick 10.
    if (!options.PngDir.empty() && tick % options.Every == 0) {
      const std::string path = options.PngDir + "/" + FrameFileName(tick);
      ForFile("--png", path, [&] {
        StagedFile& frame = outputs.Add(path);
        WritePng(frame.Stream(), session.Screen());
        // Closing the temporary now keeps a long run from holding one open file per frame; the
        // renaming waits for CommitAll.
        frame.Finish();
      });
    }
    // Called on every tick, because the areas passed along cover just the last one.
    if (gif) ForFile("--gif", options.GifFile, [&] { gif->AddFrame(session.Screen(), &session.ShownInLastTick()); });
    if (options.MemoryEvery > 0 && tick % options.MemoryEvery == 0) {
      const std::string line = MemoryLine(tick);
      if (std::fputs(line.c_str(), out) < 0 || std::fflush(out) != 0) {
        throw RenderError("--memory-every: cannot write: " + std::string(std::strerror(errno)), kExitUsage);
      }
    }
  }
  // Must come before CommitAll, which closes the stream.
  if (gif) ForFile("--gif", options.GifFile, [&] { gif->Finish(); });
  // Checked before CommitAll, so a trace that did not get through keeps the staged files from
  // their final names.
  if (trace == out && (std::fflush(out) != 0 || std::ferror(out))) {
    throw RenderError("--trace '-': cannot write: " + std::string(std::strerror(errno)), kExitUsage);
  }
  try {
    outputs.CommitAll();
  } catch (const FileError& error) {
    throw RenderError(error.what(), kExitUsage);
  }
}

}  // namespace

int RunRenderer(const std::vector<std::string>& args, std::FILE* out, std::FILE* errors) {
  try {
    const RenderOptions options = ParseOptions(args);
    if (options.Help) {
      std::fputs(UsageText(), out);
      return kExitOk;
    }
    Run(options, out);
    return kExitOk;
  } catch (const RenderError& error) {
    // This handler has to stay ahead of the one for std::exception, which would also catch a
    // RenderError and lose its status.
    std::fprintf(errors, "rupomosaver-render: %s\n", error.what());
    return error.Status;
  } catch (const std::exception& error) {
    std::fprintf(errors, "rupomosaver-render: %s\n", OneLine(error.what()).c_str());
    return kExitSaverError;
  }
}

}  // namespace rupomo::render
