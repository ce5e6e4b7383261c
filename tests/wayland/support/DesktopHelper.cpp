// The tests' own client of the desktops' interfaces, run as the test user in
// the compositor's session:
//   shot FILE.png   the first output's picture through the same capture the
//                   saver uses (Mutter's screen cast, KWin's ScreenShot2),
//                   with a generous deadline; status 1 when none came
//   keys READY      a Mutter remote desktop session whose keyboard exists
//                   from the start (READY is written then); each SIGUSR1
//                   types a space, SIGTERM ends it
//   silent CALLED   owns org.gnome.Mutter.ScreenCast and answers no call to
//                   it (CALLED is written at the first), until SIGTERM
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DesktopCapture.h"
#include "Image.h"
#include "PngFiles.h"
#include "WaylandConnection.h"

namespace {

using namespace rupomo::platform::wayland;

int Shot(const std::string& file) {
  WaylandConnection connection;
  if (connection.Open(WaylandConnection::Probe::Saver, 5000) != WaylandConnection::OpenResult::Usable) return 2;
  std::vector<std::string> connectors;
  for (const auto& output : connection.Outputs()) connectors.push_back(output->Connector);
  DesktopCaptureResult result = CaptureFromDesktop(connectors, -1, 10000);
  if (!result.Advice.empty()) std::fprintf(stderr, "%s\n", result.Advice.c_str());
  if (result.Pictures.empty() || !result.Pictures[0].Taken) return 1;
  const OutputPicture& picture = result.Pictures[0];
  rupomo::render::Image image(picture.Width, picture.Height);
  image.Pixels = picture.Pixels;
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return 2;
  rupomo::render::WritePng(out, image);
  std::fclose(out);
  return 0;
}

GVariant* CallOrDie(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                    GVariant* args) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.gnome.Mutter.RemoteDesktop", path, interface, method, args,
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) {
    std::fprintf(stderr, "%s: %s\n", method, error->message);
    std::exit(2);
  }
  return reply;
}

struct Keyboard {
  GDBusConnection* Bus = nullptr;
  std::string Session;

  // A press and a release of the key (an evdev code).
  void Type(std::uint32_t key) const {
    for (bool pressed : {true, false})
      g_variant_unref(CallOrDie(Bus, Session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                                "NotifyKeyboardKeycode", g_variant_new("(ub)", key, pressed ? TRUE : FALSE)));
  }
};

// Dispatches the default context's sources until SIGTERM.
void RunUntilSigterm() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(
      SIGTERM,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

constexpr std::uint32_t kLeftShift = 42;
constexpr std::uint32_t kSpace = 57;

int Keys(const std::string& ready) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return 2;
  GVariant* created = CallOrDie(bus, "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                                "CreateSession", nullptr);
  const gchar* path = nullptr;
  g_variant_get(created, "(&o)", &path);
  Keyboard keyboard{bus, path};
  g_variant_unref(created);
  g_variant_unref(CallOrDie(bus, keyboard.Session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr));
  // The virtual keyboard exists once it has been used: a shift, which ends
  // nothing.
  keyboard.Type(kLeftShift);
  if (std::FILE* file = std::fopen(ready.c_str(), "w")) std::fclose(file);
  g_unix_signal_add(
      SIGUSR1,
      [](gpointer data) -> gboolean {
        static_cast<Keyboard*>(data)->Type(kSpace);
        return G_SOURCE_CONTINUE;
      },
      &keyboard);
  RunUntilSigterm();
  g_object_unref(bus);
  return 0;
}

// Drops every call to the screen cast (from the bus's worker thread).
GDBusMessage* SwallowCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer called) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_interface(message), "org.gnome.Mutter.ScreenCast") != 0)
    return message;
  if (std::FILE* file = std::fopen(static_cast<const char*>(called), "w")) std::fclose(file);
  g_object_unref(message);
  return nullptr;
}

int Silent(const std::string& called) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 2;
  g_dbus_connection_add_filter(bus, SwallowCalls, const_cast<char*>(called.c_str()), nullptr);
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.gnome.Mutter.ScreenCast", 0u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (owned == nullptr) return 2;
  g_variant_unref(owned);
  RunUntilSigterm();
  g_object_unref(bus);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "shot") return Shot(args[1]);
  if (args.size() == 2 && args[0] == "keys") return Keys(args[1]);
  if (args.size() == 2 && args[0] == "silent") return Silent(args[1]);
  std::fprintf(stderr, "usage: wayland_desktop_helper shot FILE.png | keys READY | silent CALLED\n");
  return 2;
}
