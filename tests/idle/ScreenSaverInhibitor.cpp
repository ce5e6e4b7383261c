// A program that holds the session awake as a browser playing a video does
// on X11: org.freedesktop.ScreenSaver's Inhibit on the session bus. Says
// "inhibiting" on stderr once it holds a cookie; SIGUSR1 gives it back
// (UnInhibit, "released"); SIGTERM ends it, leaving the bus.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>

namespace {

struct Holder {
  GDBusConnection* Bus = nullptr;
  GMainLoop* Loop = nullptr;
  guint32 Cookie = 0;
};

GVariant* Call(GDBusConnection* bus, const char* method, GVariant* parameters, const char* reply) {
  GError* error = nullptr;
  GVariant* result = g_dbus_connection_call_sync(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                 "org.freedesktop.ScreenSaver", method, parameters,
                                                 reply != nullptr ? G_VARIANT_TYPE(reply) : nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (error != nullptr) {
    std::fprintf(stderr, "inhibitor: %s: %s\n", method, error->message);
    g_error_free(error);
  }
  return result;
}

gboolean OnRelease(gpointer data) {
  auto* holder = static_cast<Holder*>(data);
  if (GVariant* done = Call(holder->Bus, "UnInhibit", g_variant_new("(u)", holder->Cookie), nullptr)) {
    g_variant_unref(done);
    std::fprintf(stderr, "released\n");
  }
  return G_SOURCE_CONTINUE;
}

gboolean OnTerm(gpointer data) {
  g_main_loop_quit(static_cast<Holder*>(data)->Loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  Holder holder;
  holder.Bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (holder.Bus == nullptr) return 1;
  GVariant* cookie = Call(holder.Bus, "Inhibit", g_variant_new("(ss)", "idle-test", "playing a video"), "(u)");
  if (cookie == nullptr) return 1;
  g_variant_get(cookie, "(u)", &holder.Cookie);
  g_variant_unref(cookie);
  std::fprintf(stderr, "inhibiting\n");
  holder.Loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGUSR1, OnRelease, &holder);
  g_unix_signal_add(SIGTERM, OnTerm, &holder);
  g_main_loop_run(holder.Loop);
  return 0;
}
