// The Wayland idle source. See WaylandIdleSource.h.
#include "WaylandIdleSource.h"

#include <glib-unix.h>
#include <glib.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

#include <ext-idle-notify-client.h>
#include <kde-idle-client.h>

namespace rupomo::platform::idle {

// Connects to the compositor, collects the seat and an idle protocol from its registry, and turns
// the protocol's idle event into a call of onIdle_. Connect fills this struct during one
// roundtrip, then hands it with the display to the source, which owns both. The protocol listeners
// get a pointer to the struct and reach the callback through OnIdle. After that the GLib loop
// drives everything: a readable socket leads to dispatch, and dispatch to the listeners. Requests
// are only buffered by libwayland, so they need a flush to leave.
struct WaylandIdleSource::Globals {
  wl_registry* Registry = nullptr;
  wl_seat* Seat = nullptr;
  ext_idle_notifier_v1* Notifier = nullptr;
  org_kde_kwin_idle* KdeIdle = nullptr;
  ext_idle_notification_v1* Notification = nullptr;
  org_kde_kwin_idle_timeout* KdeTimeout = nullptr;
  std::function<void()>* OnIdle = nullptr;
};

namespace {

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto* globals = static_cast<WaylandIdleSource::Globals*>(data);
  // The first seat announced is kept and later ones are ignored, so idleness is that of a single
  // seat.
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->Seat == nullptr) {
    globals->Seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
    globals->Notifier =
        static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
  } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
    globals->KdeIdle = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
  }
}

// libwayland needs a handler for each event that can arrive, so the empty ones here and below must
// stay.
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// OnIdle is null until the source is constructed, and the function it points to is empty until
// Start.
void CallIdle(void* data) {
  auto* globals = static_cast<WaylandIdleSource::Globals*>(data);
  if (globals->OnIdle != nullptr && *globals->OnIdle) (*globals->OnIdle)();
}

void OnIdled(void* data, ext_idle_notification_v1*) { CallIdle(data); }
void OnResumed(void*, ext_idle_notification_v1*) {}
const ext_idle_notification_v1_listener kNotificationListener = {OnIdled, OnResumed};

void OnKdeIdle(void* data, org_kde_kwin_idle_timeout*) { CallIdle(data); }
void OnKdeResumed(void*, org_kde_kwin_idle_timeout*) {}
const org_kde_kwin_idle_timeout_listener kKdeTimeoutListener = {OnKdeIdle, OnKdeResumed};

}  // namespace

std::unique_ptr<WaylandIdleSource> WaylandIdleSource::Connect(std::function<void()> onLost, std::string& missing,
                                                              bool& answered) {
  answered = false;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    missing = "no Wayland compositor";
    return nullptr;
  }
  auto globals = std::make_unique<Globals>();
  globals->Registry = wl_display_get_registry(display);
  // The listener keeps this raw pointer. Moving the unique_ptr into the source later does not move
  // the struct, so it stays valid.
  wl_registry_add_listener(globals->Registry, &kRegistryListener, globals.get());
  // The registry's globals arrive before the roundtrip ends, so the fields can be judged right
  // after it.
  answered = wl_display_roundtrip(display) >= 0;
  if (!answered) {
    missing = "no Wayland compositor";
    wl_display_disconnect(display);
    return nullptr;
  }
  if (globals->Seat == nullptr ||
      (globals->Notifier == nullptr && globals->KdeIdle == nullptr)) {
    // From here on answered stays true: a compositor is there but lacks something. A missing seat
    // is named first when both are missing.
    missing = globals->Seat == nullptr
                  ? "a Wayland compositor without a seat"
                  : "a Wayland compositor without an idle protocol (ext-idle-notify-v1 or org_kde_kwin_idle)";
    // The connection goes with everything bound on it.
    wl_display_disconnect(display);
    return nullptr;
  }
  return std::unique_ptr<WaylandIdleSource>(new WaylandIdleSource(display, std::move(globals), std::move(onLost)));
}

WaylandIdleSource::WaylandIdleSource(wl_display* display, std::unique_ptr<Globals> globals,
                                     std::function<void()> onLost)
    : display_(display), globals_(std::move(globals)), onLost_(std::move(onLost)) {
  // A pointer to the member, not a copy, so that the function Start assigns later is the one
  // called.
  globals_->OnIdle = &onIdle_;
  watch_ = g_unix_fd_add(wl_display_get_fd(display_), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                         reinterpret_cast<GUnixFDSourceFunc>(&WaylandIdleSource::OnReadable), this);
}

// The socket's source goes first, so nothing is dispatched into a half-destroyed object. The flush
// sends the destroy requests, which a plain disconnect would drop.
WaylandIdleSource::~WaylandIdleSource() {
  if (watch_ != 0) g_source_remove(watch_);
  Disarm();
  if (globals_->Notifier != nullptr) ext_idle_notifier_v1_destroy(globals_->Notifier);
  if (globals_->KdeIdle != nullptr) org_kde_kwin_idle_destroy(globals_->KdeIdle);
  if (globals_->Seat != nullptr) wl_seat_destroy(globals_->Seat);
  wl_registry_destroy(globals_->Registry);
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

std::string WaylandIdleSource::Name() const {
  // The same preference as in Arm: with both protocols bound, ext-idle-notify is the one used.
  return globals_->Notifier != nullptr ? "Wayland ext-idle-notify-v1" : "Wayland org_kde_kwin_idle";
}

void WaylandIdleSource::Start(std::uint32_t waitMs, std::function<void()> onIdle) {
  waitMs_ = waitMs;
  onIdle_ = std::move(onIdle);
  Arm();
}

// A new notification counts its timeout from its creation, so replacing the object gives the full
// wait even when the seat has long been idle.
void WaylandIdleSource::Restart() {
  Disarm();
  Arm();
}

// Overwrites the stored object, so an earlier one must have gone through Disarm. The two protocols
// take the seat and the timeout in opposite order.
void WaylandIdleSource::Arm() {
  if (globals_->Notifier != nullptr) {
    globals_->Notification = ext_idle_notifier_v1_get_idle_notification(globals_->Notifier, waitMs_, globals_->Seat);
    ext_idle_notification_v1_add_listener(globals_->Notification, &kNotificationListener, globals_.get());
  } else {
    globals_->KdeTimeout = org_kde_kwin_idle_get_idle_timeout(globals_->KdeIdle, globals_->Seat, waitMs_);
    org_kde_kwin_idle_timeout_add_listener(globals_->KdeTimeout, &kKdeTimeoutListener, globals_.get());
  }
  // The loop wakes only for incoming data; an unsent request would bring no event and could wait
  // forever.
  Flush();
}

void WaylandIdleSource::Disarm() {
  if (globals_->Notification != nullptr) ext_idle_notification_v1_destroy(globals_->Notification);
  if (globals_->KdeTimeout != nullptr) org_kde_kwin_idle_timeout_release(globals_->KdeTimeout);
  // Cleared so that a second Disarm, as in the destructor, does not destroy an object twice.
  globals_->Notification = nullptr;
  globals_->KdeTimeout = nullptr;
}

void WaylandIdleSource::Flush() {
  // Our few requests fit the socket's buffer; a compositor that stopped
  // reading shows as lost at the next read.
  wl_display_flush(display_);
}

int WaylandIdleSource::OnReadable(int, unsigned, void* data) {
  auto* self = static_cast<WaylandIdleSource*>(data);
  // Dispatching can run onIdle_, and self is used again below, so that callback must not destroy
  // the source.
  if (wl_display_dispatch(self->display_) < 0) {
    // The return value removes the GLib source, so the destructor must not do it again. Nothing
    // touches self after onLost_.
    self->watch_ = 0;
    if (self->onLost_) self->onLost_();
    return G_SOURCE_REMOVE;
  }
  // Sends whatever the handlers requested during the dispatch.
  self->Flush();
  return G_SOURCE_CONTINUE;
}

}  // namespace rupomo::platform::idle
