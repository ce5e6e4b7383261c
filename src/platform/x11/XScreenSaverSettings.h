// Whether XScreenSaver's settings let a hack show the desktop, decided as
// XScreenSaver's own image-grabbing hacks decide it: grabDesktopImages in the
// user's ~/.xscreensaver; else in the X resource database, the server's
// resources (RESOURCE_MANAGER, or ~/.Xdefaults without them) over
// XScreenSaver's app-defaults file, found on Xt's search path; else False.
// Debian's app-defaults say False: a screen locker's hack would otherwise
// show what was on the screen. Reads only files and the property that Xlib
// read at connection; does not look at per-user app-defaults folders
// (XUSERFILESEARCHPATH, XAPPLRESDIR).
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>

namespace rupomo::platform::x11 {

// A resource's boolean as Xt reads it: true, yes, on, 1 / false, no, off, 0,
// in any case; nothing for other words.
std::optional<bool> ResourceBoolean(const std::string& value);

// The last grabDesktopImages line of a ~/.xscreensaver text (also with a
// leading "*" or "xscreensaver."), or nothing.
std::optional<bool> GrabDesktopImagesInSettings(const std::string& text);

// The first path of an Xt file search path (elements separated by ":") that
// usable() accepts, after the substitutions for the app-defaults of class
// XScreenSaver: %N the class, %T "app-defaults", %S and %C nothing, %L the
// locale name, %l, %t, %c its language, territory and codeset, %% and %:
// themselves. "" when none is.
std::string ResolveAppDefaults(const std::string& searchPath, const std::string& locale,
                               const std::function<bool(const std::string&)>& usable);

// The search path when XFILESEARCHPATH is not set: the one Debian's libXt
// is built with.
extern const char kDefaultFileSearchPath[];

// grabDesktopImages for xscreensaver (class XScreenSaver) in the database of
// the app-defaults file (may be "") under the server's resources (a resource
// text, or null to read the file xdefaults instead), or nothing.
std::optional<bool> GrabDesktopImagesInResources(const std::string& appDefaultsFile, const char* serverResources,
                                                 const std::string& xdefaults);

// The whole decision for the display's user.
bool DesktopImagesAllowed(Display* display);

}  // namespace rupomo::platform::x11
