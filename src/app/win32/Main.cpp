// The program's entry on Windows: the backend, the command line as the system
// passed it, and the run. The command line is read in UTF-16 so that a path
// with characters outside the ANSI code page survives.
#include <exception>
#include <string>

#include "core/CommandLine.h"
#include "units/RupomoSaver.h"
#include "Win32Platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace rupomo::platform::win32;
  try {
    Win32Platform platform(instance);
    const std::string commandLine = Utf8FromWide(GetCommandLineW());
    return rupomo::RunRupomoSaver(platform, rupomo::ParametersFromCommandLine(commandLine));
  } catch (const std::exception& error) {
    // Only an error outside every event handler gets here (a window that
    // cannot be made); the application object shows those inside, in the
    // same kind of box.
    MessageBoxW(nullptr, WideFromUtf8(error.what()).c_str(), L"ルポモセーバー",
                MB_OK | MB_ICONERROR);
    return 1;
  }
}
