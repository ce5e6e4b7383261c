// XScreenSaver's grabDesktopImages. See XScreenSaverSettings.h.
#include "XScreenSaverSettings.h"

#include <X11/Xresource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "LinuxPlatform.h"

namespace rupomo::platform::x11 {
namespace {

// Text of nothing but blanks gives an empty string. The casts are needed because isspace is
// undefined for negative char values.
std::string Trimmed(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first])) != 0) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])) != 0) --last;
  return text.substr(first, last - first);
}

// A file that cannot be opened reads as empty text, so callers treat a missing file like one
// without settings.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Follows symbolic links, and turns down directories even when they are readable.
bool ReadableFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), R_OK) == 0;
}

// The locale's name as the C library would take it: LC_ALL, LC_CTYPE, LANG.
std::string LocaleName() {
  // A variable that is set but empty counts as unset, and the next one is asked.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

}  // namespace

// Used when XFILESEARCHPATH is not set. ResolveAppDefaults expands %C and %S to nothing, so here
// the entries with %C name the same files as those without. For ja_JP.UTF-8 the first candidate is
// /usr/lib/X11/ja_JP.UTF-8/app-defaults/XScreenSaver.
const char kDefaultFileSearchPath[] =
    "/usr/lib/X11/%L/%T/%N%S:/usr/lib/X11/%l/%T/%N%S:/usr/lib/X11/%T/%N%S:"
    "/etc/X11/%L/%T/%N%C%S:/etc/X11/%l/%T/%N%C%S:/etc/X11/%T/%N%C%S:"
    "/etc/X11/%L/%T/%N%S:/etc/X11/%l/%T/%N%S:/etc/X11/%T/%N%S";

// Ignores case and surrounding blanks. Any other word gives no value rather than false, so that
// callers can fall back to another source.
std::optional<bool> ResourceBoolean(const std::string& value) {
  std::string word = Trimmed(value);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
  if (word == "false" || word == "no" || word == "off" || word == "0") return false;
  return std::nullopt;
}

// Accepts the bare name, or the name after "*" or "xscreensaver.", and compares it with case.
std::optional<bool> GrabDesktopImagesInSettings(const std::string& text) {
  std::istringstream lines(text);
  std::optional<bool> found;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = Trimmed(line.substr(0, colon));
    if (!name.empty() && name[0] == '*') name.erase(0, 1);
    if (name.rfind("xscreensaver.", 0) == 0) name.erase(0, 13);
    if (name != "grabDesktopImages") continue;
    // The last line with a recognised value wins; an unrecognised one does not undo an earlier
    // setting.
    if (const std::optional<bool> value = ResourceBoolean(line.substr(colon + 1))) found = value;
  }
  return found;
}

// Expands one candidate at a time and returns the first that usable accepts, or an empty string if
// none does.
std::string ResolveAppDefaults(const std::string& searchPath, const std::string& locale,
                               const std::function<bool(const std::string&)>& usable) {
  // "ja_JP.UTF-8@euro": language "ja", territory "JP", codeset "UTF-8".
  const std::size_t modifier = locale.find('@');
  const std::string base = locale.substr(0, modifier);
  const std::size_t dot = base.find('.');
  const std::size_t underscore = base.find('_');
  // npos is the largest size, so the minimum works with either mark missing: "C" is all language.
  const std::string language = base.substr(0, std::min(dot, underscore));
  // An underscore after the dot belongs to the codeset: "en.ISO_8859-1" has no territory and the
  // codeset "ISO_8859-1".
  const std::string territory =
      underscore == std::string::npos || (dot != std::string::npos && dot < underscore)
          ? ""
          : base.substr(underscore + 1, dot == std::string::npos ? std::string::npos : dot - underscore - 1);
  const std::string codeset = dot == std::string::npos ? "" : base.substr(dot + 1);

  std::string path;
  // Runs one step past the end, so the last candidate is tried as if a colon followed it.
  for (std::size_t i = 0; i <= searchPath.size(); ++i) {
    if (i == searchPath.size() || searchPath[i] == ':') {
      // An empty entry, as between two colons, is skipped.
      if (!path.empty() && usable(path)) return path;
      path.clear();
      continue;
    }
    if (searchPath[i] != '%' || i + 1 == searchPath.size()) {
      path += searchPath[i];
      continue;
    }
    // Steps over the letter too, so the colon of "%:" joins the path and does not end the
    // candidate.
    switch (searchPath[++i]) {
      case 'N': path += "XScreenSaver"; break;
      case 'T': path += "app-defaults"; break;
      case 'L': path += locale; break;
      case 'l': path += language; break;
      case 't': path += territory; break;
      case 'c': path += codeset; break;
      case 'S':
      case 'C': break;
      default: path += searchPath[i]; break;  // %% and %:
    }
  }
  return "";
}

// A null serverResources means the server has none, and only then is xdefaults read. Without a
// database, an entry or a recognised value the result is empty.
std::optional<bool> GrabDesktopImagesInResources(const std::string& appDefaultsFile, const char* serverResources,
                                                 const std::string& xdefaults) {
  XrmInitialize();
  XrmDatabase database = appDefaultsFile.empty() ? nullptr : XrmGetFileDatabase(appDefaultsFile.c_str());
  // The server's resources, or the user's file without them, go over the
  // app-defaults; merging consumes the source.
  XrmDatabase user = serverResources != nullptr ? XrmGetStringDatabase(serverResources)
                                                : XrmGetFileDatabase(xdefaults.c_str());
  // The user's entries replace equal ones of the app-defaults. With no app-defaults, database is
  // null and simply becomes the user's; either way only database is left to destroy.
  if (user != nullptr) XrmMergeDatabases(user, &database);
  std::optional<bool> found;
  char* type = nullptr;
  XrmValue value{};
  if (database != nullptr &&
      XrmGetResource(database, "xscreensaver.grabDesktopImages", "XScreenSaver.GrabDesktopImages", &type, &value) &&
      value.addr != nullptr)
    found = ResourceBoolean(value.addr);
  // value.addr points into the database, so it had to be converted before this.
  if (database != nullptr) XrmDestroyDatabase(database);
  return found;
}

// The user's own ~/.xscreensaver decides if it holds a usable value; after it come the server's
// resources or ~/.Xdefaults, then the app-defaults. With nothing set anywhere the answer is no.
bool DesktopImagesAllowed(Display* display) {
  const std::string home = linuxdesktop::HomeFolder();
  if (!home.empty())
    if (const std::optional<bool> own = GrabDesktopImagesInSettings(ReadText(home + "/.xscreensaver"))) return *own;
  const char* searchPath = std::getenv("XFILESEARCHPATH");
  const std::string appDefaults =
      ResolveAppDefaults(searchPath != nullptr ? searchPath : kDefaultFileSearchPath, LocaleName(), ReadableFile);
  const char* server = display != nullptr ? XResourceManagerString(display) : nullptr;
  return GrabDesktopImagesInResources(appDefaults, server, home.empty() ? "" : home + "/.Xdefaults").value_or(false);
}

}  // namespace rupomo::platform::x11
