// A stand-in for gnome-session's idle inhibitors, on the test's own session
// bus (gnome-session does not run headless): it owns org.gnome.SessionManager
// and answers IsInhibited for the idle flag (8) with "inhibited" until
// SIGUSR1, which releases the inhibitor and says so (InhibitorRemoved), as
// gnome-session does when a video player lets go. Says "standing in" on
// stderr once it owns the name; SIGTERM ends it. Only what the watcher asks.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>

namespace {

constexpr char kIntrospection[] =
    "<node><interface name='org.gnome.SessionManager'>"
    "<method name='IsInhibited'><arg type='u' direction='in'/><arg type='b' direction='out'/></method>"
    "<signal name='InhibitorRemoved'><arg type='o'/></signal>"
    "</interface></node>";

struct StandIn {
  GDBusConnection* Bus = nullptr;
  GMainLoop* Loop = nullptr;
  bool Inhibited = true;
};

void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer data) {
  auto* standIn = static_cast<StandIn*>(data);
  guint32 flags = 0;
  g_variant_get(parameters, "(u)", &flags);
  (void)method;
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", standIn->Inhibited && (flags & 8) != 0));
}

void OnAcquired(GDBusConnection*, const gchar*, gpointer) { std::fprintf(stderr, "standing in\n"); }

gboolean OnRelease(gpointer data) {
  auto* standIn = static_cast<StandIn*>(data);
  standIn->Inhibited = false;
  g_dbus_connection_emit_signal(standIn->Bus, nullptr, "/org/gnome/SessionManager", "org.gnome.SessionManager",
                                "InhibitorRemoved", g_variant_new("(o)", "/org/gnome/SessionManager/Inhibitor1"),
                                nullptr);
  g_dbus_connection_flush_sync(standIn->Bus, nullptr, nullptr);
  std::fprintf(stderr, "released\n");
  return G_SOURCE_CONTINUE;
}

gboolean OnTerm(gpointer data) {
  g_main_loop_quit(static_cast<StandIn*>(data)->Loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  StandIn standIn;
  GError* error = nullptr;
  standIn.Bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (standIn.Bus == nullptr) {
    std::fprintf(stderr, "stand-in: no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  const GDBusInterfaceVTable table = {OnCall, nullptr, nullptr, {}};
  g_dbus_connection_register_object(standIn.Bus, "/org/gnome/SessionManager", node->interfaces[0], &table, &standIn,
                                    nullptr, nullptr);
  g_bus_own_name_on_connection(standIn.Bus, "org.gnome.SessionManager", G_BUS_NAME_OWNER_FLAGS_NONE, OnAcquired,
                               nullptr, nullptr, nullptr);
  standIn.Loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGUSR1, OnRelease, &standIn);
  g_unix_signal_add(SIGTERM, OnTerm, &standIn);
  g_main_loop_run(standIn.Loop);
  g_dbus_node_info_unref(node);
  return 0;
}
