// The Wayland counterpart of BareClient.cpp: the floor a client reaches on a
// compositor. It covers the output with an overlay layer surface, as the
// saver does, and 33 times a second writes one small square into the free
// one of its two shared-memory buffers, damages that square and the one the
// buffer missed, and commits. No toolkit, no main loop, no round trip: it
// reads the socket once a tick and sleeps until the next deadline.
//
//   bench_bare_wayland_client [--interval MS] [--size PIXELS]
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BareTicks.h"
#include "layer-shell-client.h"

namespace {

// Draws straight into shared memory, while the compositor's answers arrive through listener
// callbacks that run inside the round trip and the dispatch calls. Start-up has a fixed order:
// bind the globals, commit the layer surface without a buffer, wait for OnConfigure to deliver the
// size, then create buffers of that size and show the first. After that each tick picks a released
// buffer, updates and commits it, and handles queued events before sleeping. The handlers reach
// main's state through the data pointer given at registration, except for the stop flag, which a
// signal or a closed surface sets to end the loop.
struct Globals {
  wl_compositor* Compositor = nullptr;
  wl_shm* Shm = nullptr;
  zwlr_layer_shell_v1* LayerShell = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto& globals = *static_cast<Globals*>(data);
  // Bound at version 4, the first whose surfaces have damage_buffer, which main relies on.
  if (std::strcmp(interface, wl_compositor_interface.name) == 0)
    globals.Compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  else if (std::strcmp(interface, wl_shm_interface.name) == 0)
    globals.Shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
    globals.LayerShell =
        static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
}

void OnGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

struct Size {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

// A zero Width means "not configured yet" to main's waiting loop. The acknowledgement has to
// precede the commit that first attaches a buffer.
void OnConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                 std::uint32_t height) {
  auto& size = *static_cast<Size*>(data);
  size.Width = static_cast<std::int32_t>(width);
  size.Height = static_cast<std::int32_t>(height);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
}

// Ends the loop through the same flag as SIGTERM, so the normal clean-up still runs.
void OnClosed(void*, zwlr_layer_surface_v1*) { bare::stop = 1; }

struct Buffer {
  wl_buffer* Proxy = nullptr;
  std::uint32_t* Pixels = nullptr;
  // True from the commit until OnRelease; the pixels may be written only while it is false, since
  // the compositor may be reading them.
  bool Busy = false;
  // The square drawn into the other buffer since this one was last shown.
  std::int32_t MissedX = -1;
  // A MissedX of -1 means there is nothing to catch up on; main tests only that coordinate.
  std::int32_t MissedY = -1;
};

void OnRelease(void* data, wl_buffer*) { static_cast<Buffer*>(data)->Busy = false; }

}  // namespace

int main(int argc, char** argv) {
  long interval = 30;
  std::int32_t square = 16;
  // Options are read as name and value pairs, so a last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--interval") == 0) interval = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--size") == 0) square = std::atoi(argv[i + 1]);
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot connect to the compositor\n");
    return 1;
  }
  bare::StopOnSignals();
  Globals globals;
  static const wl_registry_listener registryListener{OnGlobal, OnGlobalRemoved};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, &globals);
  // Blocks until the server has handled the registry request, by which time OnGlobal has seen the
  // globals on offer.
  wl_display_roundtrip(display);
  if (globals.Compositor == nullptr || globals.Shm == nullptr || globals.LayerShell == nullptr) {
    std::fprintf(stderr, "the compositor offers no layer shell\n");
    return 1;
  }

  wl_surface* surface = wl_compositor_create_surface(globals.Compositor);
  zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
      globals.LayerShell, surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "bench");
  Size size;
  static const zwlr_layer_surface_v1_listener layerListener{OnConfigure, OnClosed};
  zwlr_layer_surface_v1_add_listener(layer, &layerListener, &size);
  // No size is requested, which the protocol allows because opposite edges are anchored: the
  // compositor then chooses it.
  zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                              ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // With -1 the surface also covers the space that panels reserve for themselves.
  zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
  // This commit carries no buffer on purpose: it asks for the first configure event, and attaching
  // one earlier is a protocol error.
  wl_surface_commit(surface);
  while (size.Width == 0 && bare::stop == 0) {
    if (wl_display_dispatch(display) < 0) return 1;
  }
  // Keeps both divisors of the position arithmetic below at 1 or more, and the square inside the
  // buffer.
  if (size.Width <= square || size.Height <= square) return 1;

  // Two buffers in one pool, black at first.
  const std::size_t bufferBytes = static_cast<std::size_t>(size.Width) * static_cast<std::size_t>(size.Height) * 4;
  const int fd = memfd_create("bench", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(2 * bufferBytes)) != 0) return 1;
  void* memory = mmap(nullptr, 2 * bufferBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return 1;
  wl_shm_pool* pool = wl_shm_create_pool(globals.Shm, fd, static_cast<std::int32_t>(2 * bufferBytes));
  Buffer buffers[2];
  static const wl_buffer_listener bufferListener{OnRelease};
  for (int i = 0; i < 2; ++i) {
    // The second buffer starts where the first ends: at 1920x1080, 8294400 bytes into the pool.
    buffers[i].Proxy = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(static_cast<std::size_t>(i) * bufferBytes),
                                                 size.Width, size.Height, size.Width * 4, WL_SHM_FORMAT_XRGB8888);
    buffers[i].Pixels = reinterpret_cast<std::uint32_t*>(static_cast<char*>(memory) + static_cast<std::size_t>(i) * bufferBytes);
    wl_buffer_add_listener(buffers[i].Proxy, &bufferListener, &buffers[i]);
  }
  // The buffers keep the pool's memory alive on the server, and the mapping here outlives the
  // descriptor.
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_surface_attach(surface, buffers[0].Proxy, 0, 0);
  wl_surface_damage_buffer(surface, 0, 0, size.Width, size.Height);
  wl_surface_commit(surface);
  buffers[0].Busy = true;
  int shown = 0;

  timespec deadline = bare::Now();
  for (std::uint32_t tick = 0; bare::stop == 0; ++tick) {
    // Prefers the buffer not shown last, and falls back to the shown one if only that may be free.
    // When both are busy the tick draws nothing, yet the count and the deadline move on.
    const int next = buffers[1 - shown].Busy ? shown : 1 - shown;
    Buffer& buffer = buffers[next];
    if (!buffer.Busy) {
      // At width 1920 with a 16 pixel square, tick 300 gives 2100 % 1904 = 196, so the square
      // never crosses the right edge.
      const std::int32_t x = static_cast<std::int32_t>((tick * 7u) % static_cast<std::uint32_t>(size.Width - square));
      const std::int32_t y = static_cast<std::int32_t>((tick * 3u) % static_cast<std::uint32_t>(size.Height - square));
      auto fill = [&](std::int32_t left, std::int32_t top, std::uint32_t colour) {
        for (std::int32_t row = 0; row < square; ++row)
          for (std::int32_t column = 0; column < square; ++column)
            buffer.Pixels[static_cast<std::size_t>(top + row) * static_cast<std::size_t>(size.Width) +
                          static_cast<std::size_t>(left + column)] = colour;
      };
      if (buffer.MissedX >= 0) {
        fill(buffer.MissedX, buffer.MissedY, 0xFF000000u | tick);
        wl_surface_damage_buffer(surface, buffer.MissedX, buffer.MissedY, square, square);
      }
      fill(x, y, 0xFF000000u | (tick * 2654435761u));
      wl_surface_damage_buffer(surface, x, y, square, square);
      // The other buffer lacks this square, so its next turn has to repaint the place.
      buffers[1 - next].MissedX = x;
      buffers[1 - next].MissedY = y;
      buffer.MissedX = -1;
      wl_surface_attach(surface, buffer.Proxy, 0, 0);
      wl_surface_commit(surface);
      buffer.Busy = true;
      shown = next;
    }
    wl_display_flush(display);
    // Events are read only when they are there; nothing is waited for.
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    // The zero timeout makes this a check, not a wait. Each successful prepare_read must be paired
    // with a read or a cancel, hence the two branches.
    pollfd socket{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&socket, 1, 0) > 0) {
      if (wl_display_read_events(display) < 0) break;
    } else {
      wl_display_cancel_read(display);
    }
    // Reading only queues events; the release and close handlers run here.
    if (wl_display_dispatch_pending(display) < 0) break;
    bare::SleepUntilNextTick(deadline, interval);
  }
  // The layer surface goes before the wl_surface whose role it holds, and the connection goes
  // last.
  for (Buffer& buffer : buffers) wl_buffer_destroy(buffer.Proxy);
  munmap(memory, 2 * bufferBytes);
  zwlr_layer_surface_v1_destroy(layer);
  wl_surface_destroy(surface);
  wl_display_disconnect(display);
  return 0;
}
