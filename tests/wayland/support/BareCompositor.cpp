// A Wayland compositor that offers wl_compositor and wl_shm and nothing else:
// no output, no shell, no input. It answers everything a client asks of the
// display. argv[1] names its socket in $XDG_RUNTIME_DIR; it runs until it is
// killed.
#include <wayland-server.h>

#include <cstdint>

namespace {

void BindCompositor(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  // The clients this serves send none of its requests.
  if (wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id) == nullptr)
    wl_client_post_no_memory(client);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  wl_display* display = wl_display_create();
  if (display == nullptr || wl_display_add_socket(display, argv[1]) != 0) return 1;
  if (wl_global_create(display, &wl_compositor_interface, 4, nullptr, BindCompositor) == nullptr) return 1;
  if (wl_display_init_shm(display) != 0) return 1;
  wl_display_run(display);
  wl_display_destroy(display);
  return 0;
}
