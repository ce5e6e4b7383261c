// See DesktopBus.h.
#include "DesktopBus.h"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>

#include <algorithm>
#include <cstdlib>

#include "SessionBusAddress.h"

namespace rupomo::platform::wayland {
namespace {

// How long the end of a capture may wait for cancelled calls to come back.
constexpr guint kDrainMilliseconds = 200;

// A file descriptor source calls its callback as a GUnixFDSourceFunc.
GSourceFunc AsSourceFunc(GUnixFDSourceFunc callback) {
  // Going through void (*)() tells GCC's -Wcast-function-type that the mismatch is meant. GLib
  // still calls the function with its real signature.
  return reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(callback));
}

// Used by the deadline, the interrupt and the drain timer. Returning G_SOURCE_REMOVE makes each
// fire once; for the interrupt this matters, as its descriptor is left unread and would otherwise
// wake the loop over and over.
gboolean SetFlag(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

// One call in flight. GIO holds its raw address as user data, so the record lives on the heap,
// owned by pending_, until OnCallDone removes it.
struct DesktopBus::Pending {
  DesktopBus* Bus = nullptr;
  ReplyHandler OnReply;
  bool Done = false;
};

// On the heap as well: the signal callback holds its address, which must not change as more
// subscriptions are added.
struct DesktopBus::Subscription {
  guint Id = 0;
  std::function<void(const std::string&, GVariant*)> OnSignal;
};

struct DesktopBus::FdWatch {
  std::function<bool()> OnReadable;
  bool Active = true;
};

// As the thread's default context, context_ receives the callbacks of the GIO calls started on
// this thread. The destructor pops it, so the object must be destroyed on the thread that made it.
DesktopBus::DesktopBus(int interruptFd, Clock::time_point deadline)
    : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
  // Every callback of the capture comes through this context alone.
  g_main_context_push_thread_default(context_);
  // A deadline already past becomes 0 and fires on the first turn. Unclamped, 30 ms late would
  // turn from -30 into 4294967266 ms, a wait of some 49 days.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  Attach(g_timeout_source_new(static_cast<guint>(std::max<long long>(0, left))), SetFlag, &timedOut_);
  if (interruptFd >= 0) {
    // Not read here: the program's loop reads the signal afterwards.
    GUnixFDSourceFunc interrupted = [](gint, GIOCondition, gpointer flag) { return SetFlag(flag); };
    Attach(g_unix_fd_source_new(interruptFd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)),
           AsSourceFunc(interrupted), &interrupted_);
  }
}

DesktopBus::~DesktopBus() {
  // What the callers' callbacks refer to is gone: their sources go first.
  for (GSource* source : sources_) {
    // Destroying a source that has already removed itself does nothing; the unref gives back the
    // reference kept since Attach.
    g_source_destroy(source);
    g_source_unref(source);
  }
  sources_.clear();
  for (auto& s : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, s->Id);
  // The cancelled calls do not vanish: each still comes back through OnCallDone, which then skips
  // the handler and drops the record. The loop below turns the context for that.
  g_cancellable_cancel(cancellable_);
  // Closing flushes what was told (a cast's Stop) before the socket goes.
  bool closed = connection_ == nullptr;
  if (connection_ != nullptr)
    g_dbus_connection_close(
        connection_, nullptr,
        [](GObject* connection, GAsyncResult* result, gpointer flag) {
          g_dbus_connection_close_finish(G_DBUS_CONNECTION(connection), result, nullptr);
          *static_cast<bool*>(flag) = true;
        },
        &closed);
  bool drainOver = false;
  GSource* drain = g_timeout_source_new(kDrainMilliseconds);
  g_source_set_callback(drain, SetFlag, &drainOver, nullptr);
  g_source_attach(drain, context_);
  while (!drainOver && (!closed || !pending_.empty())) g_main_context_iteration(context_, TRUE);
  // Destroyed even if it never fired, since it points at the local drainOver.
  g_source_destroy(drain);
  g_source_unref(drain);
  // A call still out after that comes back only through this context,
  // which nobody runs again: its record can go.
  if (connection_ != nullptr) g_object_unref(connection_);
  g_object_unref(cancellable_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

// Takes over the caller's reference to the source and keeps it in sources_ until the destructor.
// What data points at must last as long as the source can fire.
GSource* DesktopBus::Attach(GSource* source, GSourceFunc callback, gpointer data) {
  g_source_set_callback(source, callback, data, nullptr);
  g_source_attach(source, context_);
  sources_.push_back(source);
  return source;
}

// Starts the connection without blocking, runs meanwhile while it is under way, then waits. False
// comes back for an empty address, a failure, the deadline or an interrupt.
bool DesktopBus::Connect(const std::function<void()>& meanwhile) {
  const std::string address = linuxdesktop::SessionBusAddress();
  if (address.empty()) return false;
  struct Connecting {
    GDBusConnection* Connection = nullptr;
    bool Done = false;
  };
  auto connecting = std::make_unique<Connecting>();
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable_,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Connecting*>(data);
        c->Connection = g_dbus_connection_new_for_address_finish(result, nullptr);
        c->Done = true;
      },
      connecting.get());
  if (meanwhile) meanwhile();
  Connecting* state = connecting.get();
  WaitUntil([state] { return state->Done; });
  // Not connected in time: the callback only comes through this context,
  // which nobody runs again.
  connection_ = state->Connection;
  // With exit-on-close set, GDBus would end the whole process when the bus goes away.
  if (connection_ != nullptr) g_dbus_connection_set_exit_on_close(connection_, FALSE);
  return connection_ != nullptr;
}

// Gives the unique name behind a well-known one, or an empty string if nobody owns it, the call
// fails or the wait is cut short.
std::string DesktopBus::OwnerOf(const std::string& name) {
  std::string owner;
  bool answered = false;
  // The handler writes to locals of this function. If the wait is cut short, timedOut_ or
  // interrupted_ stays set, so no later WaitUntil turns the context, and the destructor cancels
  // before it does.
  Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
       g_variant_new("(s)", name.c_str()), [&](const Reply& reply) {
         answered = true;
         if (reply.Body == nullptr) return;
         const gchar* unique = nullptr;
         g_variant_get(reply.Body, "(&s)", &unique);
         // The "&s" format only lends a pointer into the body, which OnCallDone releases after the
         // handler, so the text is copied here.
         owner = unique;
       });
  WaitUntil([&] { return answered; });
  return owner;
}

void DesktopBus::OnCallDone(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  Reply reply;
  reply.Body = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &reply.Fds, result, &error);
  if (error != nullptr) {
    gchar* remote = g_dbus_error_get_remote_error(error);
    // An error the peer sent keeps its D-Bus name; one raised on this side, such as a cancel, has
    // none and becomes "local", the same word Call uses without a connection.
    reply.ErrorName = remote != nullptr ? remote : "local";
    g_free(remote);
    g_error_free(error);
  }
  // After the cancel of the bus's end, the record is only dropped.
  DesktopBus* bus = pending->Bus;
  // The body and the descriptor list are lent for the length of the handler; one that wants them
  // longer must take its own reference.
  if (!g_cancellable_is_cancelled(bus->cancellable_) && pending->OnReply) pending->OnReply(reply);
  if (reply.Body != nullptr) g_variant_unref(reply.Body);
  if (reply.Fds != nullptr) g_object_unref(reply.Fds);
  // Last, because it frees pending; bus was copied out of it beforehand.
  bus->pending_.remove_if([pending](const std::unique_ptr<Pending>& p) { return p.get() == pending; });
}

// With a connection, onReply runs later, while the context is turned. Without one it runs before
// Call returns, so callers must have its state ready first.
void DesktopBus::Call(const std::string& destination, const std::string& path, const std::string& interface,
                      const std::string& method, GVariant* args, ReplyHandler onReply, GUnixFDList* fds) {
  if (connection_ == nullptr) {
    // Sinking and then releasing frees a floating args, which a real call would have consumed.
    if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
    Reply failed;
    failed.ErrorName = "local";
    onReply(failed);
    return;
  }
  pending_.push_back(std::make_unique<Pending>());
  Pending* pending = pending_.back().get();
  pending->Bus = this;
  pending->OnReply = std::move(onReply);
  // No auto-start: a desktop that is not running is not started for this.
  g_dbus_connection_call_with_unix_fd_list(connection_, destination.c_str(), path.c_str(), interface.c_str(),
                                           method.c_str(), args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, fds,
                                           cancellable_, OnCallDone, pending);
}

// Sends without a Pending record or any report of failure, so nothing here can be waited for. The
// destructor's close flushes what is still queued.
void DesktopBus::Tell(const std::string& destination, const std::string& path, const std::string& interface,
                      const std::string& method, GVariant* args) {
  if (connection_ == nullptr) {
    if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
    return;
  }
  GDBusMessage* message =
      g_dbus_message_new_method_call(destination.c_str(), path.c_str(), interface.c_str(), method.c_str());
  g_dbus_message_set_body(message, args);
  g_dbus_message_set_flags(message, static_cast<GDBusMessageFlags>(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED |
                                                                   G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
  g_dbus_connection_send_message(connection_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(message);
}

// An empty path matches every object, which is why the handler is told the path the signal came
// from.
void DesktopBus::OnSignal(const std::string& sender, const std::string& path, const std::string& interface,
                          const std::string& member,
                          std::function<void(const std::string& path, GVariant* parameters)> onSignal) {
  if (connection_ == nullptr) return;
  subscriptions_.push_back(std::make_unique<Subscription>());
  Subscription* s = subscriptions_.back().get();
  s->OnSignal = std::move(onSignal);
  s->Id = g_dbus_connection_signal_subscribe(
      connection_, sender.c_str(), interface.c_str(), member.c_str(), path.empty() ? nullptr : path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* objectPath, const gchar*, const gchar*, GVariant* parameters,
         gpointer data) { static_cast<Subscription*>(data)->OnSignal(objectPath, parameters); },
      s, nullptr);
}

// The watch lasts until onReadable returns false. It must read what is there: the source fires
// again as long as the descriptor stays readable. The descriptor itself is not closed here.
void DesktopBus::WatchFd(int fd, std::function<bool()> onReadable) {
  fdWatches_.push_back(std::make_unique<FdWatch>());
  FdWatch* watch = fdWatches_.back().get();
  watch->OnReadable = std::move(onReadable);
  GUnixFDSourceFunc readable = [](gint, GIOCondition, gpointer data) -> gboolean {
    auto* w = static_cast<FdWatch*>(data);
    w->Active = w->Active && w->OnReadable();
    return w->Active ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  };
  Attach(g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)), AsSourceFunc(readable),
         watch);
}

// Each turn sleeps until some source is ready, so the deadline's source also serves to wake it.
// Asking done() again at the end lets a result that arrives in the same turn as the deadline still
// count.
bool DesktopBus::WaitUntil(const std::function<bool()>& done) {
  while (!done() && !timedOut_ && !interrupted_) g_main_context_iteration(context_, TRUE);
  return done();
}

}  // namespace rupomo::platform::wayland
