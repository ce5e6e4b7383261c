// The compositor's globals the backend binds once each: the compositor,
// shared memory, the shells, the viewporter, the screen-copy managers and
// xdg-output's manager. Each is bound at the version the backend speaks
// (at most), the first one offered; they are destroyed with this object.
#pragma once

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>

struct zxdg_output_manager_v1;
struct zwlr_layer_shell_v1;
struct xdg_wm_base;
struct wp_viewporter;
struct zwlr_screencopy_manager_v1;
struct ext_output_image_capture_source_manager_v1;
struct ext_image_copy_capture_manager_v1;

namespace rupomo::platform::wayland {

// Binds a global at the lower of the offered version and the one wanted.
template <class Interface>
Interface* BindGlobal(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
                      std::uint32_t wanted) {
  return static_cast<Interface*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

class WaylandGlobals {
 public:
  WaylandGlobals() = default;
  WaylandGlobals(const WaylandGlobals&) = delete;
  WaylandGlobals& operator=(const WaylandGlobals&) = delete;
  ~WaylandGlobals();

  // Binds the global when it is one of these and none is bound yet; returns
  // whether it was one of these (bound now or before).
  bool Take(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);

  wl_compositor* Compositor() const { return compositor_; }  // version 4 or later, else none
  wl_shm* Shm() const { return shm_; }
  zxdg_output_manager_v1* XdgOutputs() const { return xdgOutputs_; }
  zwlr_layer_shell_v1* LayerShell() const { return layerShell_; }
  xdg_wm_base* WmBase() const { return wmBase_; }  // answers the compositor's pings itself
  wp_viewporter* Viewporter() const { return viewporter_; }
  zwlr_screencopy_manager_v1* Screencopy() const { return screencopy_; }
  ext_output_image_capture_source_manager_v1* OutputSources() const { return outputSources_; }
  ext_image_copy_capture_manager_v1* ImageCopy() const { return imageCopy_; }

 private:
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  ext_output_image_capture_source_manager_v1* outputSources_ = nullptr;
  ext_image_copy_capture_manager_v1* imageCopy_ = nullptr;
};

}  // namespace rupomo::platform::wayland
