#include "units/RupomoSaver.h"

#include <optional>

#include "core/CommandLine.h"
#include "units/RupomoSaverF.h"
#include "units/SettingF.h"
#include "vcl/Forms.h"

namespace rupomo {
namespace {

// The saver in a window it was given, until that window's owner ends it.
int RunInGivenWindow(platform::Platform& platform, const TSaverPlacement& placement) {
  TApplication application(platform);
  application.Initialize();
  application.Title = platform.Translate("RupomoSaver");
  TRupomoSaver& saver = application.CreateForm<TRupomoSaver>(placement);
  if (saver.Handle() == 0) return 0;  // the window went before ours was made in it
  application.Run();
  return 0;
}

}  // namespace

int RunRupomoSaver(platform::Platform& platform, const std::vector<std::string>& params) {
  // The settings' preview runs beside the saver and the dialog that the same
  // settings page starts, so it takes no instance lock.
  if (const std::optional<platform::WndHandle> parent = PreviewWindowFor(params)) {
    if (platform.CanPreviewIn(*parent)) {
      TSaverPlacement placement;
      placement.GivenWindow = *parent;
      return RunInGivenWindow(platform, placement);
    }
  }
  // Another instance holds the mutex: end at once, silently, in every mode.
  if (platform.CreateInstanceMutex("RUPOMO_SAVER")) return 0;

  switch (RunModeFor(params)) {
    case TRunMode::Password:
      platform.MessageBox(platform.Translate("Passwords are not supported."), platform.Translate("RupomoSaver"),
                          platform::MessageBoxStyle::Ok);
      return 0;
    case TRunMode::Preview:
      return 0;
    case TRunMode::Saver: {
      TApplication application(platform);
      application.Initialize();
      application.Title = platform.Translate("RupomoSaver");
      // No taskbar button for the saver.
      const platform::WndHandle handle = application.Handle();
      platform.SetWindowLong(handle, platform::WindowLongIndex::ExStyle,
                             platform.GetWindowLong(handle, platform::WindowLongIndex::ExStyle) | platform::ExStyle::ToolWindow);
      application.CreateForm<TRupomoSaver>();
      application.Run();
      return 0;
    }
    case TRunMode::Settings: {
      TApplication application(platform);
      application.Initialize();
      application.Title = platform.Translate("RupomoSaver");
      // The system's settings window, when it asked, owns the dialog.
      application.CreateForm<TSetting>(SettingsOwnerFor(params));
      application.Run();
      return 0;
    }
  }
  return 0;
}

int RunRupomoHack(platform::Platform& platform, const THackCommandLine& hack) {
  TSaverPlacement placement;
  placement.GivenWindow = hack.Window;
  placement.Interval = hack.Interval;
  placement.Frequency = hack.Frequency;
  placement.NoSettingsFile = hack.NoSettingsFile;
  placement.Scale = hack.Scale;
  return RunInGivenWindow(platform, placement);
}

}  // namespace rupomo
