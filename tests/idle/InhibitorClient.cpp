// A Wayland client for the tests that holds the session awake as a video
// player does: a small toplevel window with an idle inhibitor on its
// surface (zwp_idle_inhibit_manager_v1). It prints "inhibiting" once the
// compositor has shown the window (on stderr), and holds until it is ended.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <idle-inhibit-client.h>
#include <xdg-shell-client.h>

namespace {

// Filled in by the listeners while main dispatches events. A pointer that stays null means the
// compositor did not announce that interface.
struct Globals {
  wl_compositor* Compositor = nullptr;
  wl_shm* Shm = nullptr;
  xdg_wm_base* WmBase = nullptr;
  zwp_idle_inhibit_manager_v1* Inhibit = nullptr;
  bool Configured = false;
};

// Runs once for each global announced, during main's first roundtrip. Interfaces are matched by
// name, others are ignored, and each is bound at version 1, so only that version's events can
// arrive.
void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0)
    g->Compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
  else if (std::strcmp(interface, wl_shm_interface.name) == 0)
    g->Shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
    g->WmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0)
    g->Inhibit = static_cast<zwp_idle_inhibit_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

// A client that leaves pings unanswered may be treated as hung, so main has to keep dispatching.
void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase = {OnPing};

// The acknowledgement has to go out before the commit that brings the first buffer; the flag then
// lets main leave its waiting loop.
void OnSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  static_cast<Globals*>(data)->Configured = true;
}
const xdg_surface_listener kSurface = {OnSurfaceConfigure};

void OnToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
// A close request is ignored, so the window and its inhibitor stay until the process is ended or
// the connection breaks.
void OnToplevelClose(void*, xdg_toplevel*) {}
// Bound at version 1: the later events never come.
const xdg_toplevel_listener kToplevel = {OnToplevelConfigure, OnToplevelClose, nullptr, nullptr};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return 1;
  Globals g;
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &g);
  // The globals are announced in answer to the registry request; after this roundtrip the initial
  // ones have all reached OnGlobal.
  wl_display_roundtrip(display);
  if (g.Compositor == nullptr || g.Shm == nullptr || g.WmBase == nullptr || g.Inhibit == nullptr) {
    std::fprintf(stderr, "inhibitor client: the compositor lacks a global it needs\n");
    return 1;
  }
  xdg_wm_base_add_listener(g.WmBase, &kWmBase, nullptr);
  wl_surface* surface = wl_compositor_create_surface(g.Compositor);
  xdg_surface* shell = xdg_wm_base_get_xdg_surface(g.WmBase, surface);
  xdg_surface_add_listener(shell, &kSurface, &g);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell);
  xdg_toplevel_add_listener(toplevel, &kToplevel, nullptr);
  xdg_toplevel_set_title(toplevel, "inhibitor");
  // This first commit carries no buffer on purpose: xdg-shell wants it to ask for the first
  // configure, and attaching a buffer before that is a protocol error.
  wl_surface_commit(surface);
  // The body is empty because the work happens in the listeners called by dispatch; a broken
  // connection ends the loop too.
  while (!g.Configured && wl_display_dispatch(display) >= 0) {
  }
  // One small grey buffer: the window is shown, so its inhibitor counts.
  const int width = 64, height = 64, stride = width * 4, size = stride * height;
  const int fd = memfd_create("inhibitor", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) return 1;
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Each pixel becomes 0x80808080; XRGB ignores the top byte, which leaves red, green and blue at
  // 0x80.
  std::memset(pixels, 0x80, size);
  wl_shm_pool* pool = wl_shm_create_pool(g.Shm, fd, size);
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  zwp_idle_inhibit_manager_v1_create_inhibitor(g.Inhibit, surface);
  wl_surface_attach(surface, buffer, 0, 0);
  wl_surface_damage(surface, 0, 0, width, height);
  wl_surface_commit(surface);
  // Waits until the compositor has handled the requests above, since the tests take the word
  // printed next as their cue to start timing.
  wl_display_roundtrip(display);
  std::fprintf(stderr, "inhibiting\n");
  // Keeps the connection, and with it the inhibitor, and goes on answering pings until dispatch
  // fails.
  while (wl_display_dispatch(display) >= 0) {
  }
  return 0;
}
