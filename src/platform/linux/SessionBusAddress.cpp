// See SessionBusAddress.h.
#include "SessionBusAddress.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>

namespace rupomo::platform::linuxdesktop {

std::string SessionBusAddress() {
  const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (named != nullptr && named[0] != '\0') return named;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative runtime folder counts as no session bus.
  if (runtime == nullptr || runtime[0] != '/') return {};
  const std::string socket = std::string(runtime) + "/bus";
  struct stat status {};
  if (stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return {};
  // Some bytes have a meaning of their own in a D-Bus address, so a socket at /tmp/my dir/bus
  // becomes unix:path=/tmp/my%20dir/bus. The escaped copy is ours to free.
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

}  // namespace rupomo::platform::linuxdesktop
