/*
 * Shared steps of the Wayland tests: pictures to use as backgrounds, pixel comparisons of
 * screenshots, and starting the saver and checking how it ends. CollectFrames gathers the distinct
 * frames of a running saver, and ExpectLaterTicksOfTheRenderer then looks each of them up in a run
 * of the renderer over the same desktop. The fixture methods write the settings file before they
 * start the saver. StartDrawing also needs a sway that is up, since it compares with a screenshot
 * taken before the saver runs.
 */
#include "WaylandProgram.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace rupomo::wltest {

Screenshot FromImage(const render::Image& image) {
  Screenshot shot;
  shot.Width = image.Width;
  shot.Height = image.Height;
  shot.Pixels = image.Pixels;
  return shot;
}

// The shift is added after the division, so left counts squares, not pixels: with block 2 and left
// 0, a width of 1280 uses columns 0 to 639, and a neighbour with left 640 carries the pattern on.
// The mask clears the top byte, which would otherwise count in comparisons of whole pixel values.
render::Image Pattern(int width, int height, int block, int left) {
  render::Image picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.At(x, y) = x11test::DesktopPattern(left + x / block, y / block) & 0xFFFFFFu;
  return picture;
}

std::size_t DifferentPixels(const render::Image& a, const render::Image& b) {
  // An empty screenshot thus counts as wholly different from a picture, never as equal to it.
  if (a.Pixels.size() != b.Pixels.size()) return std::max(a.Pixels.size(), b.Pixels.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.Pixels.size(); ++i) count += a.Pixels[i] != b.Pixels[i] ? 1 : 0;
  return count;
}

namespace {

// For a frame that is no tick's: the tick it is closest to, and where it
// differs from that tick's frame.
std::string Nearest(const std::vector<Screenshot>& rendered, const render::Image& frame) {
  // One more than a frame can differ by, so the first tick is taken even if no pixel matches.
  std::size_t best = 0, fewest = frame.Pixels.size() + 1;
  for (std::size_t t = 0; t < rendered.size(); ++t) {
    std::size_t differ = 0;
    for (std::size_t p = 0; p < frame.Pixels.size() && p < rendered[t].Pixels.size(); ++p)
      differ += frame.Pixels[p] != rendered[t].Pixels[p] ? 1 : 0;
    if (differ < fewest) fewest = differ, best = t;
  }
  // The box starts inside out, so the first differing pixel sets all four edges.
  int left = frame.Width, top = frame.Height, right = -1, bottom = -1;
  for (int y = 0; y < frame.Height; ++y)
    for (int x = 0; x < frame.Width; ++x)
      if (frame.At(x, y) != rendered[best].At(x, y)) {
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
      }
  return "nearest: tick " + std::to_string(best + 1) + ", " + std::to_string(fewest) + " pixels differ within (" +
         std::to_string(left) + "," + std::to_string(top) + ")-(" + std::to_string(right) + "," +
         std::to_string(bottom) + ")";
}

}  // namespace

// A shot is kept only if it differs from the last one kept, so a tick caught twice counts once;
// isFirst is asked only until one is kept. The result is shorter than count if the saver ends or
// time runs out (25 seconds for 10 frames), so callers check its size.
std::vector<render::Image> CollectFrames(const std::function<render::Image()>& shot, const render::Image& before,
                                         const std::function<bool(const render::Image&)>& isFirst, std::size_t count,
                                         Process& saver) {
  std::vector<render::Image> frames;
  render::Image last = before;
  WaitUntil(
      [&] {
        render::Image now = shot();
        if (!now.Pixels.empty() && now.Pixels != last.Pixels && (!frames.empty() || isFirst(now))) {
          frames.push_back(now);
          last = std::move(now);
        }
        return frames.size() >= count || !saver.Running();
      },
      static_cast<int>(count) * 1000 + 15000);
  return frames;
}

void ExpectLaterTicksOfTheRenderer(const std::string& folder, const render::Image& desktop,
                                   const std::vector<render::Image>& frames, long long elapsedMs, int intervalMs,
                                   int scale) {
  // Screenshots may miss ticks (a busy machine takes them slowly), so the
  // renderer runs as many ticks as the timer can have given.
  const int ticks = static_cast<int>(elapsedMs / intervalMs) + 2;
  // For 7300 ms at 500 ms a tick this is 14 + 2 = 16 ticks, which covers the part interval that
  // the division drops.
  const auto rendered = x11test::RenderFrames(folder, FromImage(desktop), 5, ticks, scale);
  ASSERT_EQ(rendered.size(), static_cast<std::size_t>(ticks));
  int previous = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const int tick = x11test::MatchingTick(rendered, FromImage(frames[i]));
    EXPECT_GT(tick, previous) << "frame " << i + 1 << " is no later tick of the renderer's run; "
                              << Nearest(rendered, frames[i]);
    // The maximum keeps a frame that matched no later tick from lowering the bar for the frames
    // after it.
    previous = std::max(previous, tick);
  }
}

std::size_t BlackPixels(const render::Image& image) {
  return static_cast<std::size_t>(std::count(image.Pixels.begin(), image.Pixels.end(), 0u));
}

bool AllBlack(const render::Image& image) {
  // Without this check an empty image would pass, as all_of is true for no pixels.
  return !image.Pixels.empty() &&
         std::all_of(image.Pixels.begin(), image.Pixels.end(), [](std::uint32_t p) { return p == 0; });
}

// No difference means nothing is drawn yet, a tenth or more means something else is shown: for 640
// x 360 pixels, 1 to 23039 may differ. A shot of another pixel count fails too.
bool ShowsCharactersOnItsPicture(const render::Image& shot, const render::Image& picture) {
  const std::size_t differ = DifferentPixels(shot, picture);
  return differ > 0 && differ < picture.Pixels.size() / 10;
}

ProcessOptions WaylandProgramFixture::WaylandOptions(const Compositor& compositor,
                                                     const std::vector<std::string>& args) const {
  const std::string link = folder_ + "/wayland-test";
  // symlink fails on an existing name, and a test may call this more than once.
  unlink(link.c_str());
  EXPECT_EQ(symlink(compositor.SocketPath().c_str(), link.c_str()), 0);
  ProcessOptions options = Options(args);
  options.SetEnv.erase("DISPLAY");
  options.UnsetEnv.push_back("DISPLAY");
  options.SetEnv["WAYLAND_DISPLAY"] = "wayland-test";
  // No desktop's bus but a test's own: a host's GNOME would lend its picture.
  options.UnsetEnv.push_back("DBUS_SESSION_BUS_ADDRESS");
  return options;
}

std::unique_ptr<Process> WaylandProgramFixture::StartSaver(const Compositor& compositor, const std::string& interval,
                                                           const std::string& frequency) {
  WriteBytes(IniPath(), SettingsBytes(interval, frequency));
  ProcessOptions options = WaylandOptions(compositor, {"/s"});
  options.SetEnv["RUPOMOSAVER_SAY_END"] = "1";
  return std::make_unique<Process>(options);
}

void WaylandProgramFixture::ExpectEndsWithError(const ProcessOptions& options, const std::string& line) {
  WriteBytes(IniPath(), SettingsBytes("30", "5"));
  Process saver(options);
  // -1000 stands for a saver still running after the wait, so a timeout fails like a wrong status.
  EXPECT_EQ(saver.Wait(15000).value_or(-1000), 1);
  EXPECT_EQ(saver.Stderr(), "rupomosaver: " + line + "\n");
}

void SwayFixture::SetUp() {
  WaylandProgramFixture::SetUp();
  SwayOutput output;
  output.Width = kOutputWidth;
  output.Height = kOutputHeight;
  output.Picture = Pattern(kOutputWidth, kOutputHeight);
  sway_ = std::make_unique<SwayServer>(std::vector<SwayOutput>{output});
  ASSERT_TRUE(sway_->Ready());
}

std::unique_ptr<Process> SwayFixture::StartDrawing(const std::string& interval, const std::string& frequency) {
  // Taken before the saver starts, so that a pointer drawn into the output belongs to the picture
  // and is not taken for characters.
  const render::Image before = sway_->Screenshot(0);
  auto saver = StartSaver(*sway_, interval, frequency);
  EXPECT_TRUE(
      WaitUntil([&] { return !saver->Running() || ShowsCharactersOnItsPicture(sway_->Screenshot(0), before); }, 15000));
  EXPECT_TRUE(saver->Running()) << saver->Stderr();
  return saver;
}

void SwayFixture::ExpectEndedWithin(Process& saver, int milliseconds) {
  EXPECT_EQ(saver.Wait(milliseconds).value_or(-1000), 0) << saver.Stderr();
  // The exit status covers only the process started here; this also finds any other process of the
  // program left behind.
  EXPECT_EQ(ProgramProcesses(), 0);
}

int WaylandProgramFixture::ProgramProcesses() const {
  int count = 0;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const std::string pid = entry->d_name;
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      char target[4096];
      const ssize_t length = readlink(("/proc/" + pid + "/exe").c_str(), target, sizeof target - 1);
      // readlink adds no terminator, so the length bounds the string; a link that cannot be read
      // gives -1 and is not counted.
      if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == program_) ++count;
    }
    closedir(proc);
  }
  return count;
}

}  // namespace rupomo::wltest
