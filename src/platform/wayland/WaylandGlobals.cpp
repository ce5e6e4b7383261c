// See WaylandGlobals.h.
#include "WaylandGlobals.h"

#include <cstring>

#include <image-copy-capture-client.h>
#include <layer-shell-client.h>
#include <screencopy-client.h>
#include <viewporter-client.h>
#include <xdg-output-client.h>
#include <xdg-shell-client.h>

namespace rupomo::platform::wayland {
namespace {

// Binds the globals needed once each as the registry announces them, and destroys them at the end.
// Take matches the announced interface name against the known ones: wl_compositor and xdg_wm_base
// have branches of their own, the rest go through TakeInto, and a filled slot is left alone. The
// listener here answers a ping at once with its serial, since a compositor may take a client that
// stays silent for a hung one; it needs no state and so ignores its data.
const xdg_wm_base_listener* WmBaseListener() {
  static const xdg_wm_base_listener listener = [] {
    xdg_wm_base_listener l{};
    l.ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); };
    return l;
  }();
  return &listener;
}

// Binds into slot unless it holds one already; true when the interface is
// the slot's.
template <class Interface>
bool TakeInto(Interface*& slot, wl_registry* registry, std::uint32_t name, const char* offered,
              const wl_interface& interface, std::uint32_t version, std::uint32_t wanted) {
  if (std::strcmp(offered, interface.name) != 0) return false;
  // The version bound can be lower than wanted: a manager offered at version 1 with 3 wanted is
  // bound at 1, and requests added later must not be sent on it.
  if (slot == nullptr) slot = BindGlobal<Interface>(registry, name, &interface, version, wanted);
  return true;
}

}  // namespace

// Must run while the display is still connected. A slot stays null when its global was not
// offered, and the destroy calls do not take null, hence the checks.
WaylandGlobals::~WaylandGlobals() {
  if (imageCopy_ != nullptr) ext_image_copy_capture_manager_v1_destroy(imageCopy_);
  if (outputSources_ != nullptr) ext_output_image_capture_source_manager_v1_destroy(outputSources_);
  if (screencopy_ != nullptr) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
  if (wmBase_ != nullptr) xdg_wm_base_destroy(wmBase_);
  if (layerShell_ != nullptr) zwlr_layer_shell_v1_destroy(layerShell_);
  if (xdgOutputs_ != nullptr) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
}

bool WaylandGlobals::Take(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    // Older compositors lack what the saver's surfaces need (damage in
    // buffer pixels): as if none were offered.
    if (compositor_ == nullptr && version >= 4)
      compositor_ = BindGlobal<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    // True even when the version was too low: the interface was recognised, the slot stays null,
    // and WaylandConnection::Open then reports the compositor global as missing.
    return true;
  }
  if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    if (wmBase_ == nullptr) {
      wmBase_ = BindGlobal<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 1);
      // Added right after the bind, before any event for the new proxy can be dispatched, so no
      // ping is missed.
      xdg_wm_base_add_listener(wmBase_, WmBaseListener(), nullptr);
    }
    return true;
  }
  // The chain stops at the first matching name, so one announcement fills at most one slot. False
  // means the interface is none of these, and the caller ignores it.
  return TakeInto(shm_, registry, name, interface, wl_shm_interface, version, 1) ||
         TakeInto(xdgOutputs_, registry, name, interface, zxdg_output_manager_v1_interface, version, 2) ||
         TakeInto(layerShell_, registry, name, interface, zwlr_layer_shell_v1_interface, version, 4) ||
         TakeInto(viewporter_, registry, name, interface, wp_viewporter_interface, version, 1) ||
         TakeInto(screencopy_, registry, name, interface, zwlr_screencopy_manager_v1_interface, version, 3) ||
         TakeInto(outputSources_, registry, name, interface, ext_output_image_capture_source_manager_v1_interface,
                  version, 1) ||
         TakeInto(imageCopy_, registry, name, interface, ext_image_copy_capture_manager_v1_interface, version, 1);
}

}  // namespace rupomo::platform::wayland
