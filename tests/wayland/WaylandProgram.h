// The real rupomosaver on a Wayland compositor: the program's copy of the
// X11 fixture (its own folder, settings file and instance lock), started
// with only WAYLAND_DISPLAY naming a display. The fixture's Xvfb stays
// unnamed, except where a case asks for X11.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Compositor.h"
#include "HackSupport.h"
#include "ProgramFixture.h"

namespace rupomo::wltest {

using testing::SettingsBytes;
using testing::WriteBytes;
using x11test::Screenshot;
using x11test::WaitUntil;

// The size of the tests' outputs: small, so that screenshots are quick.
constexpr int kOutputWidth = 640;
constexpr int kOutputHeight = 360;

Screenshot FromImage(const render::Image& image);
// The tests' desktop: no two neighbouring pixels alike; with block > 1, in
// squares of block x block pixels; from the pattern's column left on.
render::Image Pattern(int width, int height, int block = 1, int left = 0);
// How many pixels of two pictures of one size differ.
std::size_t DifferentPixels(const render::Image& a, const render::Image& b);
// How many of a picture's pixels are black.
std::size_t BlackPixels(const render::Image& image);
// Whether a picture has pixels and every one is black.
bool AllBlack(const render::Image& image);
// Whether the saver draws on the output: a few characters on the output's
// own picture, the rest of it pixel for pixel as it was. Shown blurred,
// shifted or scaled, nearly every pixel would differ.
bool ShowsCharactersOnItsPicture(const render::Image& shot, const render::Image& picture);

// The first count pictures that shot() gives while the saver runs, each
// unlike the one before (the first unlike before and accepted by isFirst);
// fewer when the saver ended or the time ran out.
std::vector<render::Image> CollectFrames(const std::function<render::Image()>& shot, const render::Image& before,
                                         const std::function<bool(const render::Image&)>& isFirst, std::size_t count,
                                         Process& saver);

// Expects every frame to be the renderer's frame (frequency 5, characters at
// scale) of a later tick over desktop than the frame before, for a saver
// that ran elapsedMs with a timer of intervalMs.
void ExpectLaterTicksOfTheRenderer(const std::string& folder, const render::Image& desktop,
                                   const std::vector<render::Image>& frames, long long elapsedMs, int intervalMs,
                                   int scale = 1);

class WaylandProgramFixture : public x11test::ProgramFixture {
 protected:
  WaylandProgramFixture() : ProgramFixture(320, 240) {}

  // The program on the compositor: WAYLAND_DISPLAY names its socket, through
  // a link in the program's own runtime folder; DISPLAY is unset.
  ProcessOptions WaylandOptions(const Compositor& compositor, const std::vector<std::string>& args) const;
  // The saver (/s) with these settings; it says which input closed it
  // (RUPOMOSAVER_SAY_END).
  std::unique_ptr<Process> StartSaver(const Compositor& compositor, const std::string& interval,
                                      const std::string& frequency);
  // How many processes run this test's copy of the program.
  int ProgramProcesses() const;
  // The saver with these options ends with status 1 and this one line.
  void ExpectEndsWithError(const ProcessOptions& options, const std::string& line);
};

// The saver on a headless sway with one output that shows the pattern.
class SwayFixture : public WaylandProgramFixture {
 protected:
  void SetUp() override;
  // The saver, once it draws characters over the desktop. Screenshots show
  // the pointer (sway draws it in), so they are compared with one taken
  // before with the pointer where it is.
  std::unique_ptr<Process> StartDrawing(const std::string& interval = "30", const std::string& frequency = "5");
  // It ended with status 0 within the time, and no copy of it runs.
  void ExpectEndedWithin(Process& saver, int milliseconds);

  std::unique_ptr<SwayServer> sway_;
};

}  // namespace rupomo::wltest
