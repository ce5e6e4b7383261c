#include "units/RupomoSaver.h"

#include "core/CommandLine.h"
#include "units/RupomoSaverF.h"
#include "units/SettingF.h"
#include "vcl/Forms.h"

namespace rupomo {

int RunRupomoSaver(platform::Platform& platform, const std::vector<std::string>& params) {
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
  TApplication application(platform);
  application.Initialize();
  application.Title = platform.Translate("RupomoSaver");
  TSaverPlacement placement;
  placement.GivenWindow = hack.Window;
  placement.Interval = hack.Interval;
  placement.Frequency = hack.Frequency;
  placement.NoSettingsFile = hack.NoSettingsFile;
  application.CreateForm<TRupomoSaver>(placement);
  application.Run();
  return 0;
}

}  // namespace rupomo
