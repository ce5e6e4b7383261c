// The watcher's D-Bus side. See SessionBus.h.
#include "SessionBus.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "InstanceLock.h"
#include "SessionBusAddress.h"

namespace rupomo::platform::idle {
namespace {

// Opens a private session bus connection and builds on it an idle source, an inhibitor service and
// the checks of the session's state. Questions go out as blocking calls with a short timeout, and
// a failed one reads as "no" or 0. News comes back as signals and name watches on the GLib main
// loop. Those callbacks carry a raw pointer to their object, so each destructor takes back what
// its object registered. The shared connection closes when its last holder lets go.
constexpr const char* kMutter = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMutterPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kSessionManager = "org.gnome.SessionManager";
constexpr const char* kSessionManagerPath = "/org/gnome/SessionManager";
constexpr std::uint32_t kInhibitIdle = 8;  // gnome-session's flag for "the session is not idle"
// Blocking calls hold up the main loop for at most this long each; Locked can make two in a row.
constexpr int kCallTimeoutMs = 1000;

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// Returns null on any failure, a timeout or a reply of another type than replyType included.
// Callers can therefore unpack a non-null reply with the matching format unchecked. A floating
// parameters variant is consumed by the call. The flag keeps a mere question from launching the
// service asked.
VariantPtr Call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
                GVariant* parameters, const char* replyType) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters,
                                                replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return VariantPtr(reply);
}

bool HasOwner(GDBusConnection* bus, const char* name) {
  VariantPtr reply = Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", g_variant_new("(s)", name), "(b)");
  // A gboolean, not a bool: g_variant_get writes a whole int through the pointer.
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

}  // namespace

// The connection is made from an address instead of taken from GIO's shared one, so both flags are
// needed: one for the client's side of the authentication, the other for the Hello that gets a
// unique name from the bus. The deleter can close it because nobody outside shares it.
std::shared_ptr<GDBusConnection> OpenSessionBus() {
  const std::string address = linuxdesktop::SessionBusAddress();
  if (address.empty()) return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (bus == nullptr) return nullptr;
  // The bus going away is the session's end, seen by the sources; not a
  // reason for GIO to end the process.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  return std::shared_ptr<GDBusConnection>(bus, [](GDBusConnection* c) {
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  });
}

// --- GNOME's idle monitor --------------------------------------------------

std::unique_ptr<MutterIdleSource> MutterIdleSource::Connect(std::shared_ptr<GDBusConnection> bus,
                                                            std::function<void()> onLost) {
  // Asked before the object exists: a name watch reports an unowned name as vanished straight
  // away, which would call onLost for a monitor that was never there.
  if (!bus || !HasOwner(bus.get(), kMutter)) return nullptr;
  return std::unique_ptr<MutterIdleSource>(new MutterIdleSource(std::move(bus), std::move(onLost)));
}

MutterIdleSource::MutterIdleSource(std::shared_ptr<GDBusConnection> bus, std::function<void()> onLost)
    : bus_(std::move(bus)), onLost_(std::move(onLost)) {
  subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), nullptr, kMutter, "WatchFired", kMutterPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE,
                                                     reinterpret_cast<GDBusSignalCallback>(&MutterIdleSource::OnSignal),
                                                     this, nullptr);
  nameWatch_ = g_bus_watch_name_on_connection(bus_.get(), kMutter, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                              reinterpret_cast<GBusNameVanishedCallback>(&MutterIdleSource::OnVanished),
                                              this, nullptr);
}

// The timer goes first, since it would call into this object. RemoveWatch passes no reply
// callback, so nothing comes back here after the destructor.
MutterIdleSource::~MutterIdleSource() {
  if (restartTimer_ != 0) g_source_remove(restartTimer_);
  RemoveWatch(idleWatch_);
  RemoveWatch(activeWatch_);
  g_bus_unwatch_name(nameWatch_);
  g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

// Returns the monitor's id for the new watch, or 0 when the call failed; the id fields use 0 for
// "no watch" too. The idle watch takes its interval as a 64-bit number of milliseconds, hence the
// cast for the variadic call; the user-active watch takes no argument.
std::uint32_t MutterIdleSource::AddWatch(const char* method, bool withInterval) {
  VariantPtr reply = Call(bus_.get(), kMutter, kMutterPath, kMutter, method,
                          withInterval ? g_variant_new("(t)", static_cast<guint64>(waitMs_)) : nullptr, "(u)");
  guint32 id = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &id);
  return id;
}

void MutterIdleSource::RemoveWatch(std::uint32_t& id) {
  if (id == 0) return;
  // Not waited for: the reply says nothing we need.
  g_dbus_connection_call(bus_.get(), kMutter, kMutterPath, kMutter, "RemoveWatch", g_variant_new("(u)", id), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr, nullptr);
  id = 0;
}

// The wait has to be stored before AddWatch, which reads it from the field.
void MutterIdleSource::Start(std::uint32_t waitMs, std::function<void()> onIdle) {
  waitMs_ = waitMs;
  onIdle_ = std::move(onIdle);
  // The watch stays: Mutter fires it each time the idle time reaches the wait.
  idleWatch_ = AddWatch("AddIdleWatch", true);
}

void MutterIdleSource::Restart() {
  // An idle watch added now would fire at once when the session has been
  // idle longer already: a timer of our own gives the full wait, and input
  // (the user-active watch, which Mutter removes once fired) cancels it.
  if (restartTimer_ != 0) g_source_remove(restartTimer_);
  // With a wait of 300000 ms and a session already idle for 400000 ms, onIdle_ comes at 700000 ms
  // of idle time. If input comes first, the timer is dropped and the standing idle watch counts
  // again.
  restartTimer_ = g_timeout_add(waitMs_, &MutterIdleSource::OnRestartTimer, this);
  // A pending active watch is kept, so repeated restarts do not pile up watches in Mutter.
  if (activeWatch_ == 0) activeWatch_ = AddWatch("AddUserActiveWatch", false);
}

int MutterIdleSource::OnRestartTimer(void* data) {
  auto* self = static_cast<MutterIdleSource*>(data);
  // Cleared first: this source ends with the return below, and onIdle_ may call Restart, which
  // would otherwise try to remove it and whose new timer id must survive.
  self->restartTimer_ = 0;
  self->RemoveWatch(self->activeWatch_);
  if (self->onIdle_) self->onIdle_();
  return G_SOURCE_REMOVE;
}

// An id of 0 matches nothing, since the fields hold 0 while unset. The idle watch is ignored while
// a restarted wait runs, because then the timer alone decides when the wait is over.
void MutterIdleSource::OnWatchFired(std::uint32_t id) {
  if (id == activeWatch_ && id != 0) {
    activeWatch_ = 0;
    if (restartTimer_ != 0) g_source_remove(restartTimer_);
    restartTimer_ = 0;
  } else if (id == idleWatch_ && id != 0 && restartTimer_ == 0 && onIdle_) {
    onIdle_();
  }
}

void MutterIdleSource::OnSignal(GDBusConnection*, const char*, const char*, const char*, const char*, void* parameters,
                                void* data) {
  auto* variant = static_cast<GVariant*>(parameters);
  // The signal's body comes from another process; g_variant_get needs the type to match its
  // format.
  if (!g_variant_is_of_type(variant, G_VARIANT_TYPE("(u)"))) return;
  guint32 id = 0;
  g_variant_get(variant, "(u)", &id);
  static_cast<MutterIdleSource*>(data)->OnWatchFired(id);
}

void MutterIdleSource::OnVanished(GDBusConnection*, const char*, void* data) {
  auto* self = static_cast<MutterIdleSource*>(data);
  if (self->onLost_) self->onLost_();
}

// --- org.freedesktop.ScreenSaver --------------------------------------------

namespace {

// GDBus checks calls against this description and answers unknown methods or wrong argument types
// itself. OnCall relies on that: whatever is not Inhibit is UnInhibit with one u. A method added
// here needs its own branch there.
constexpr char kScreenSaverInterface[] =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
    "</interface></node>";

}  // namespace

std::unique_ptr<ScreenSaverService> ScreenSaverService::Offer(std::shared_ptr<GDBusConnection> bus,
                                                              std::function<void()> onReleased) {
  if (!bus || HasOwner(bus.get(), "org.freedesktop.ScreenSaver")) return nullptr;
  return std::unique_ptr<ScreenSaverService>(new ScreenSaverService(std::move(bus), std::move(onReleased)));
}

ScreenSaverService::ScreenSaverService(std::shared_ptr<GDBusConnection> bus, std::function<void()> onReleased)
    : bus_(std::move(bus)), onReleased_(std::move(onReleased)) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kScreenSaverInterface, nullptr);
  static const GDBusInterfaceVTable table = {reinterpret_cast<GDBusInterfaceMethodCallFunc>(&ScreenSaverService::OnCall),
                                             nullptr, nullptr, {}};
  // Applications use either path.
  for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
    // An id of 0 means the path could not be registered; only real ids are kept for the destructor
    // to unregister.
    const guint id = g_dbus_connection_register_object(bus_.get(), path, node->interfaces[0], &table, this, nullptr, nullptr);
    if (id != 0) objects_.push_back(id);
  }
  g_dbus_node_info_unref(node);
  // The name is requested after the objects are in place, so a caller who finds the name finds
  // them too. Without queueing, a name that someone else took in the meantime stays theirs.
  owner_ = g_bus_own_name_on_connection(bus_.get(), "org.freedesktop.ScreenSaver", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                        nullptr, nullptr, nullptr, nullptr);
}

// Every cookie's name watch points at this object and has to go with it. onReleased_ is not called
// for cookies still held.
ScreenSaverService::~ScreenSaverService() {
  for (const Cookie& cookie : cookies_) g_bus_unwatch_name(cookie.Watch);
  g_bus_unown_name(owner_);
  for (guint id : objects_) g_dbus_connection_unregister_object(bus_.get(), id);
}

void ScreenSaverService::OnCall(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
                                void* parameters, void* invocation, void* data) {
  auto* self = static_cast<ScreenSaverService*>(data);
  auto* call = static_cast<GDBusMethodInvocation*>(invocation);
  if (std::string(method) == "Inhibit") {
    // Cookies start at 1 and skip 0 when the counter wraps: after 4294967295 the increment gives
    // 0, and the second one gives 1.
    const std::uint32_t id = ++self->lastCookie_ == 0 ? ++self->lastCookie_ : self->lastCookie_;
    // Each cookie has a watch of its own, even when one caller holds several, so Release can drop
    // it without counting.
    const guint watch = g_bus_watch_name_on_connection(
        bus, sender, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        reinterpret_cast<GBusNameVanishedCallback>(&ScreenSaverService::OnHolderVanished), self, nullptr);
    self->cookies_.push_back({id, sender, watch});
    g_dbus_method_invocation_return_value(call, g_variant_new("(u)", id));
    return;
  }
  guint32 id = 0;
  g_variant_get(static_cast<GVariant*>(parameters), "(u)", &id);
  // The reply goes out before the release, so the caller has its answer whatever onReleased_ does.
  // An unknown cookie gets the same empty reply.
  g_dbus_method_invocation_return_value(call, nullptr);
  self->Release(id);
}

void ScreenSaverService::OnHolderVanished(GDBusConnection*, const char* name, void* data) {
  auto* self = static_cast<ScreenSaverService*>(data);
  // The ids are gathered first because Release erases from cookies_, which would invalidate a
  // running iteration. A holder of cookies 1 and 3 loses both on the first report, and their
  // watches go with them.
  std::vector<std::uint32_t> held;
  for (const Cookie& cookie : self->cookies_)
    if (cookie.Holder == name) held.push_back(cookie.Id);
  for (std::uint32_t id : held) self->Release(id);
}

// The cookie is erased before onReleased_ runs, so the callback sees the new state through
// Inhibited. It runs for each cookie released, even while others remain, and not at all for an
// unknown id. The iterator is invalid after the erase, hence the return.
void ScreenSaverService::Release(std::uint32_t id) {
  for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
    if (it->Id != id) continue;
    g_bus_unwatch_name(it->Watch);
    cookies_.erase(it);
    if (onReleased_) onReleased_();
    return;
  }
}

// --- The checks ------------------------------------------------------------

DesktopChecks::DesktopChecks(std::shared_ptr<GDBusConnection> sessionBus) : sessionBus_(std::move(sessionBus)) {}

DesktopChecks::~DesktopChecks() {
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(sessionBus_.get(), subscription_);
}

// Every failure on the way reads as "not locked": no system bus, no session found, no hint or one
// that is not a boolean.
bool DesktopChecks::Locked() {
  // Asked only when the session turns idle, so a connection is not kept.
  GError* error = nullptr;
  GDBusConnection* system = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (system == nullptr) return false;
  bool locked = false;
  const char* sessionId = std::getenv("XDG_SESSION_ID");
  // The session named by the environment is preferred; without one, logind looks up the session
  // that this process belongs to.
  VariantPtr session =
      sessionId != nullptr && sessionId[0] != '\0'
          ? Call(system, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                 "GetSession", g_variant_new("(s)", sessionId), "(o)")
          : Call(system, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                 "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())), "(o)");
  if (session) {
    const gchar* path = nullptr;
    // "&o" borrows the string from the reply, so session must outlive the use of path, and path is
    // not freed.
    g_variant_get(session.get(), "(&o)", &path);
    VariantPtr hint = Call(system, "org.freedesktop.login1", path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), "(v)");
    if (hint) {
      GVariant* value = nullptr;
      // Properties.Get wraps its result in a variant. Unpacking it gives a new reference, which is
      // released below.
      g_variant_get(hint.get(), "(v)", &value);
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) locked = g_variant_get_boolean(value);
      g_variant_unref(value);
    }
  }
  g_object_unref(system);
  return locked;
}

bool DesktopChecks::OtherSaverRunning() {
  // The program's instance lock (linuxdesktop::InstanceLocks): held by a
  // saver, a dialog or a notice of ours. Taken and let go at once.
  linuxdesktop::InstanceLocks probe;
  return probe.Acquire("RUPOMO_SAVER");
}

void DesktopChecks::OfferScreenSaverService() {
  // The lambda reads onInhibitorsChanged_ when an inhibitor goes, so this may be called before or
  // after WatchInhibitors.
  screenSaver_ = ScreenSaverService::Offer(sessionBus_, [this] {
    if (onInhibitorsChanged_) onInhibitorsChanged_();
  });
}

// Our own cookies are looked at first, which spares a bus call. A session manager that is absent
// or does not answer counts as no inhibitor.
bool DesktopChecks::Inhibited() {
  if (screenSaver_ && screenSaver_->Inhibited()) return true;
  if (!sessionBus_) return false;
  VariantPtr reply = Call(sessionBus_.get(), kSessionManager, kSessionManagerPath, kSessionManager, "IsInhibited",
                          g_variant_new("(u)", kInhibitIdle), "(b)");
  gboolean inhibited = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &inhibited);
  return inhibited;
}

void DesktopChecks::WatchInhibitors(std::function<void()> onEnded) {
  // Stored even without a bus. The subscription field holds a single id, so this is meant to be
  // called once.
  onInhibitorsChanged_ = std::move(onEnded);
  if (!sessionBus_) return;
  // gnome-session says when an inhibitor goes (its owner released it or left).
  subscription_ = g_dbus_connection_signal_subscribe(
      sessionBus_.get(), nullptr, kSessionManager, "InhibitorRemoved", kSessionManagerPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, reinterpret_cast<GDBusSignalCallback>(&DesktopChecks::OnInhibitorSignal), this, nullptr);
}

// The signal's arguments are not read: it is only a cue that Inhibited may now answer differently,
// since the inhibitor that went need not have been one for idleness or the last.
void DesktopChecks::OnInhibitorSignal(GDBusConnection*, const char*, const char*, const char*, const char*, void*,
                                      void* data) {
  auto* self = static_cast<DesktopChecks*>(data);
  if (self->onInhibitorsChanged_) self->onInhibitorsChanged_();
}

}  // namespace rupomo::platform::idle
