// GNOME's way to the outputs' pictures (see DesktopCapture.h): a Mutter
// screen cast session records each monitor without the pointer; one frame
// of each stream comes through PipeWire.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DesktopBus.h"
#include "DesktopCapture.h"
#include "PipeWireFrames.h"

namespace rupomo::platform::wayland {
namespace {

constexpr char kScreenCast[] = "org.gnome.Mutter.ScreenCast";
constexpr char kScreenCastPath[] = "/org/gnome/Mutter/ScreenCast";
constexpr char kCastSession[] = "org.gnome.Mutter.ScreenCast.Session";
constexpr char kCastStream[] = "org.gnome.Mutter.ScreenCast.Stream";
constexpr std::uint32_t kCursorHidden = 0;

struct MonitorCast {
  std::size_t Output = 0;
  std::string StreamPath;  // from RecordMonitor's reply
  bool Taking = false;     // its frame is on the way
  bool Done = false;       // the frame is in, or will not come
};

GVariant* NoOptions() {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  return g_variant_builder_end(&options);
}

}  // namespace

bool CaptureWithMutter(DesktopBus& bus, PipeWireFrames& frames, bool pipewire,
                       const std::vector<std::string>& connectors, DesktopCaptureResult& result) {
  const std::string owner = bus.OwnerOf(kScreenCast);
  if (owner.empty()) return false;

  std::string session;
  bool created = false;
  bus.Call(owner, kScreenCastPath, kScreenCast, "CreateSession", g_variant_new("(@a{sv})", NoOptions()),
           [&](const DesktopBus::Reply& reply) {
             created = true;
             const gchar* path = nullptr;
             if (reply.Body != nullptr && g_variant_is_of_type(reply.Body, G_VARIANT_TYPE("(o)"))) {
               g_variant_get(reply.Body, "(&o)", &path);
               session = path;
             }
           });
  if (!bus.WaitUntil([&] { return created; }) || session.empty()) return true;
  // However it ends from here, the session ends with it.
  auto stop = [&bus, &owner, &session](void*) { bus.Tell(owner, session, kCastSession, "Stop", nullptr); };
  std::unique_ptr<void, decltype(stop)> stopAtEnd(&session, stop);
  if (!pipewire) return true;

  std::vector<MonitorCast> casts;
  for (std::size_t i = 0; i < connectors.size(); ++i) {
    // An empty name records the primary monitor: right only for the one.
    if (connectors[i].empty() && connectors.size() != 1) continue;
    casts.push_back(MonitorCast{i, {}, false, false});
  }
  // Each stream tells its PipeWire node once the cast has started. Mutter
  // answers in order, so its path is known by then; a node that comes
  // first all the same waits for it.
  std::map<std::string, std::uint32_t> nodes;
  auto take = [&nodes, &frames, &result](MonitorCast& cast) {
    const auto node = nodes.find(cast.StreamPath);
    if (node == nodes.end() || cast.Taking || cast.Done) return;
    cast.Taking = true;
    frames.Take(node->second, result.Pictures[cast.Output], cast.Done);
  };
  bus.OnSignal(owner, "", kCastStream, "PipeWireStreamAdded",
               [&casts, &nodes, &take](const std::string& path, GVariant* parameters) {
                 if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
                 g_variant_get(parameters, "(u)", &nodes[path]);
                 for (MonitorCast& cast : casts)
                   if (cast.StreamPath == path) take(cast);
               });
  for (MonitorCast& cast : casts) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "cursor-mode", g_variant_new_uint32(kCursorHidden));
    // GNOME Shell marks a recording with its recording icon for as long as
    // it lasts; any other cast gets the screen-sharing indicator, kept for
    // at least 5 s. Both tell the user the screen was read.
    g_variant_builder_add(&options, "{sv}", "is-recording", g_variant_new_boolean(TRUE));
    bus.Call(owner, session, kCastSession, "RecordMonitor",
             g_variant_new("(sa{sv})", connectors[cast.Output].c_str(), &options),
             [&cast, &take](const DesktopBus::Reply& reply) {
               const gchar* path = nullptr;
               if (reply.Body == nullptr || !g_variant_is_of_type(reply.Body, G_VARIANT_TYPE("(o)"))) {
                 cast.Done = true;
                 return;
               }
               g_variant_get(reply.Body, "(&o)", &path);
               cast.StreamPath = path;
               take(cast);
             });
  }
  bool started = false;
  bus.Call(owner, session, kCastSession, "Start", nullptr, [&](const DesktopBus::Reply& reply) {
    started = true;
    if (reply.Body == nullptr)
      for (MonitorCast& cast : casts) cast.Done = true;
  });
  bus.WaitUntil([&] {
    if (!started) return false;
    for (const MonitorCast& cast : casts)
      if (!cast.Done) return false;
    return true;
  });
  return true;
}

}  // namespace rupomo::platform::wayland
