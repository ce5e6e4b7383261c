// A small Wayland compositor of ours for the cases headless sway cannot make:
//   TestCompositor SOCKET bare        wl_compositor and wl_shm and nothing
//                                     else: no output, no shell, no input.
//   TestCompositor SOCKET outputs N   N outputs of 320 x 240 at scale 1 and
//                                     xdg-shell; SIGUSR1 adds an output,
//                                     SIGUSR2 removes the newest.
//                                     SIGWINCH turns the outputs off (frame
//                                     callbacks are held) and on again (the
//                                     held ones are done).
// The socket is made in $XDG_RUNTIME_DIR. Surfaces are "shown" at once: a
// committed buffer is released and frame callbacks are done at the commit.
// What clients do with the outputs goes to stderr, a line each:
//   output N added | output N removed | fullscreen on output N |
//   shown on output N | toplevel on output N gone | outputs off | outputs on
// It runs until it is killed.
#include <signal.h>
// An implementation is "struct NAME_interface": the variable of that name
// (the interface's description) hides the bare type name.
#include <wayland-server.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "xdg-shell-server.h"

namespace {

// This size serves both as the mode of an output and as the size sent in a toplevel's configure,
// so a window that takes the offered size covers its output exactly.
constexpr std::int32_t kWidth = 320;
constexpr std::int32_t kHeight = 240;

// Owned by Compositor::Outputs. Global is kept because withdrawing the output from the clients
// needs it.
struct Output {
  int Number = 0;
  wl_global* Global = nullptr;
};

// What is known of one wl_surface. The surface's resource owns it as user data: it is made in
// create_surface and deleted in SurfaceGone. The xdg_surface and toplevel resources carry the
// wl_surface resource instead, and reach this state through it.
struct SurfaceState {
  int OutputNumber = 0;  // 0: none named
  // Set by the first configure sent. Until then a commit is answered with a configure attempt and
  // does nothing else.
  bool Configured = false;
  // Set by the first commit that shows a buffer and not cleared again, so a surface is reported as
  // shown at most once.
  bool Shown = false;
  wl_resource* Pending = nullptr;  // the buffer attached since the last commit
  std::vector<wl_resource*> FrameCallbacks;
  wl_resource* XdgSurface = nullptr;
  wl_resource* Toplevel = nullptr;
};

struct Compositor {
  wl_display* Display = nullptr;
  std::vector<std::unique_ptr<Output>> Outputs;
  // Starts at 1 because 0 stands for no output, and only grows: when output 2 is removed, the next
  // one added is 3, so a number in the log means one output.
  int NextNumber = 1;
  std::uint32_t Serial = 1;
  bool Off = false;
  // Callbacks of surfaces committed while the outputs are off. A callback destroyed in the
  // meantime must leave this list, which OnCallbackGone sees to.
  std::vector<wl_resource*> HeldCallbacks;  // while Off
};

Compositor compositor;

// Flushed line by line, so that whoever reads stderr sees an event when it happens.
void Say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Only for wl_surface resources: the user data of the other resources here is something else, such
// as a surface or an output's number.
SurfaceState* StateOf(wl_resource* resource) { return static_cast<SurfaceState*>(wl_resource_get_user_data(resource)); }

// The destroy request shared by several tables below. What has to be tidied up is left to the
// destructor set with each resource.
void Destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// A held callback whose client went.
void OnCallbackGone(wl_resource* callback) {
  // This also runs for callbacks that were done and never held; then nothing matches and the list
  // stays as it is.
  auto& held = compositor.HeldCallbacks;
  held.erase(std::remove(held.begin(), held.end(), callback), held.end());
}

// Needs both roles, so a surface without a toplevel stays unconfigured. The toplevel's event goes
// first because the xdg_surface's configure closes the sequence and carries the serial. The array
// of states is empty: the client is told a size, but not that it is fullscreen.
void Configure(SurfaceState& state) {
  if (state.Toplevel == nullptr || state.XdgSurface == nullptr) return;
  wl_array states;
  wl_array_init(&states);
  xdg_toplevel_send_configure(state.Toplevel, kWidth, kHeight, &states);
  wl_array_release(&states);
  xdg_surface_send_configure(state.XdgSurface, compositor.Serial++);
  state.Configured = true;
}

// libwayland picks the entry by the request's number, so the entries must keep the protocol's
// order. The empty ones accept a request and ignore it.
const struct wl_surface_interface surfaceImplementation = {
    Destroy,
    [](wl_client*, wl_resource* resource, wl_resource* buffer, std::int32_t, std::int32_t) {
      // Only remembered here; the commit acts on it. A second attach before the commit replaces
      // the first, and a null buffer leaves nothing to show.
      StateOf(resource)->Pending = buffer;
    },
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](wl_client* client, wl_resource* resource, std::uint32_t id) {
      wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
      if (callback == nullptr) return wl_client_post_no_memory(client);
      // A callback has no requests, hence no table; only the destructor matters.
      wl_resource_set_implementation(callback, nullptr, nullptr, OnCallbackGone);
      StateOf(resource)->FrameCallbacks.push_back(callback);
    },
    [](wl_client*, wl_resource*, wl_resource*) {},
    [](wl_client*, wl_resource*, wl_resource*) {},
    [](wl_client*, wl_resource* resource) {
      SurfaceState& state = *StateOf(resource);
      // In xdg-shell a client commits once without a buffer and waits for the configure before it
      // draws. Frame callbacks asked for by then stay queued for the next commit.
      if (!state.Configured) return Configure(state);
      if (state.Pending != nullptr) {
        // Nothing here reads the pixels, so the client can have its buffer back at once.
        wl_buffer_send_release(state.Pending);
        state.Pending = nullptr;
        if (!state.Shown && state.OutputNumber != 0) Say("shown on output " + std::to_string(state.OutputNumber));
        state.Shown = true;
      }
      for (wl_resource* callback : state.FrameCallbacks) {
        if (compositor.Off) {
          // From here on HeldCallbacks has the callback, until the outputs are turned on or the
          // callback is destroyed.
          compositor.HeldCallbacks.push_back(callback);
          continue;
        }
        wl_callback_send_done(callback, 0);
        wl_resource_destroy(callback);
      }
      // Each callback is now either destroyed or held, so SurfaceGone must not find it here again.
      state.FrameCallbacks.clear();
    },
    [](wl_client*, wl_resource*, std::int32_t) {},
    [](wl_client*, wl_resource*, std::int32_t) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
};

// Only callbacks not yet committed are destroyed with the surface; held ones are no longer in its
// list.
void SurfaceGone(wl_resource* resource) {
  SurfaceState* state = StateOf(resource);
  for (wl_resource* callback : state->FrameCallbacks) wl_resource_destroy(callback);
  delete state;
}

// Surfaces take the version the client bound. The second entry, create_region, is refused with a
// no-memory error, which is fatal to the client's connection.
const struct wl_compositor_interface compositorImplementation = {
    [](wl_client* client, wl_resource* resource, std::uint32_t id) {
      wl_resource* surface = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
      if (surface == nullptr) return wl_client_post_no_memory(client);
      wl_resource_set_implementation(surface, &surfaceImplementation, new SurfaceState, SurfaceGone);
    },
    [](wl_client* client, wl_resource*, std::uint32_t) { wl_client_post_no_memory(client); },
};

void BindCompositor(wl_client* client, void* offersSurfaces, std::uint32_t version, std::uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
  if (resource == nullptr) return wl_client_post_no_memory(client);
  // Bare, the clients send none of its requests.
  if (offersSurfaces != nullptr) wl_resource_set_implementation(resource, &compositorImplementation, nullptr, nullptr);
}

// Of these requests only destroy and set_fullscreen have an effect.
const struct xdg_toplevel_interface toplevelImplementation = {
    Destroy,
    [](wl_client*, wl_resource*, wl_resource*) {},
    [](wl_client*, wl_resource*, const char*) {},
    [](wl_client*, wl_resource*, const char*) {},
    [](wl_client*, wl_resource*, wl_resource*, std::uint32_t, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, wl_resource*, std::uint32_t) {},
    [](wl_client*, wl_resource*, wl_resource*, std::uint32_t, std::uint32_t) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*) {},
    [](wl_client*, wl_resource*) {},
    [](wl_client*, wl_resource* resource, wl_resource* output) {
      // A client may leave the choice of output to the compositor. No number is recorded then, so
      // no line about this surface follows.
      if (output == nullptr) return;
      auto* surface = static_cast<wl_resource*>(wl_resource_get_user_data(resource));
      SurfaceState& state = *StateOf(surface);
      // The user data is the number itself, cast to a pointer, so it can still be read after the
      // output was removed and its Output freed.
      state.OutputNumber = static_cast<int>(reinterpret_cast<std::intptr_t>(wl_resource_get_user_data(output)));
      Say("fullscreen on output " + std::to_string(state.OutputNumber));
    },
    [](wl_client*, wl_resource*) {},
    [](wl_client*, wl_resource*) {},
};

void ToplevelGone(wl_resource* resource) {
  auto* surface = static_cast<wl_resource*>(wl_resource_get_user_data(resource));
  SurfaceState& state = *StateOf(surface);
  state.Toplevel = nullptr;
  if (state.OutputNumber != 0) Say("toplevel on output " + std::to_string(state.OutputNumber) + " gone");
}

const struct xdg_surface_interface xdgSurfaceImplementation = {
    Destroy,
    [](wl_client* client, wl_resource* resource, std::uint32_t id) {
      auto* surface = static_cast<wl_resource*>(wl_resource_get_user_data(resource));
      wl_resource* toplevel = wl_resource_create(client, &xdg_toplevel_interface, 1, id);
      if (toplevel == nullptr) return wl_client_post_no_memory(client);
      // The toplevel carries the wl_surface, not the xdg_surface, since the surface is where the
      // state hangs.
      wl_resource_set_implementation(toplevel, &toplevelImplementation, surface, ToplevelGone);
      StateOf(surface)->Toplevel = toplevel;
    },
    [](wl_client* client, wl_resource*, std::uint32_t, wl_resource*, wl_resource*) { wl_client_post_no_memory(client); },
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, std::uint32_t) {},
};

// Positioners are refused like popups, with a no-memory error. The pong entry is empty because no
// ping is sent.
const struct xdg_wm_base_interface wmBaseImplementation = {
    Destroy,
    [](wl_client* client, wl_resource*, std::uint32_t) { wl_client_post_no_memory(client); },
    [](wl_client* client, wl_resource*, std::uint32_t id, wl_resource* surface) {
      wl_resource* xdgSurface = wl_resource_create(client, &xdg_surface_interface, 1, id);
      if (xdgSurface == nullptr) return wl_client_post_no_memory(client);
      wl_resource_set_implementation(xdgSurface, &xdgSurfaceImplementation, surface, [](wl_resource* r) {
        StateOf(static_cast<wl_resource*>(wl_resource_get_user_data(r)))->XdgSurface = nullptr;
      });
      StateOf(surface)->XdgSurface = xdgSurface;
    },
    [](wl_client*, wl_resource*, std::uint32_t) {},
};

void BindWmBase(wl_client* client, void*, std::uint32_t, std::uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &xdg_wm_base_interface, 1, id);
  if (resource == nullptr) return wl_client_post_no_memory(client);
  wl_resource_set_implementation(resource, &wmBaseImplementation, nullptr, nullptr);
}

const struct wl_output_interface outputImplementation = {Destroy};

void BindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
  if (resource == nullptr) return wl_client_post_no_memory(client);
  // The output's number is what a resource of it carries.
  wl_resource_set_implementation(resource, &outputImplementation, data, nullptr);
  // Every output claims position 0,0 and no physical size, so clients cannot tell them apart by
  // geometry.
  wl_output_send_geometry(resource, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "test",
                          WL_OUTPUT_TRANSFORM_NORMAL);
  // The refresh rate is in thousandths of a hertz: 60000 is 60 Hz.
  wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, kWidth, kHeight, 60000);
  // Scale and done came with version 2 of wl_output; a client bound at version 1 must not be sent
  // them.
  if (version >= 2) {
    wl_output_send_scale(resource, 1);
    wl_output_send_done(resource);
  }
}

void AddOutput() {
  auto output = std::make_unique<Output>();
  output->Number = compositor.NextNumber++;
  // Creating the global also announces it to clients already connected, which is how an output
  // added by a signal reaches them.
  output->Global = wl_global_create(compositor.Display, &wl_output_interface, 3,
                                    reinterpret_cast<void*>(static_cast<std::intptr_t>(output->Number)), BindOutput);
  Say("output " + std::to_string(output->Number) + " added");
  compositor.Outputs.push_back(std::move(output));
}

// Called from the event loop rather than as a raw signal handler, so it may allocate, print and
// send events.
int OnSignal(int signal, void*) {
  if (signal == SIGWINCH) {
    compositor.Off = !compositor.Off;
    if (!compositor.Off) {
      std::vector<wl_resource*> held;
      // Emptied before the loop: each destroy below calls OnCallbackGone, which erases from
      // HeldCallbacks and would upset a loop running over it.
      held.swap(compositor.HeldCallbacks);
      for (wl_resource* callback : held) {
        wl_callback_send_done(callback, 0);
        wl_resource_destroy(callback);
      }
    }
    Say(compositor.Off ? "outputs off" : "outputs on");
  } else if (signal == SIGUSR1) {
    AddOutput();
  } else if (!compositor.Outputs.empty()) {
    wl_global_destroy(compositor.Outputs.back()->Global);
    Say("output " + std::to_string(compositor.Outputs.back()->Number) + " removed");
    compositor.Outputs.pop_back();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool bare = std::strcmp(argv[2], "bare") == 0;
  compositor.Display = wl_display_create();
  if (compositor.Display == nullptr || wl_display_add_socket(compositor.Display, argv[1]) != 0) return 1;
  // Any non-null pointer: the compositor makes surfaces.
  void* offersSurfaces = bare ? nullptr : &compositor;
  if (wl_global_create(compositor.Display, &wl_compositor_interface, 4, offersSurfaces, BindCompositor) == nullptr)
    return 1;
  if (wl_display_init_shm(compositor.Display) != 0) return 1;
  if (!bare) {
    if (wl_global_create(compositor.Display, &xdg_wm_base_interface, 1, nullptr, BindWmBase) == nullptr) return 1;
    // One output if no count is given. A count of 0, or a word that is no number, starts with
    // none, and SIGUSR1 can still add some.
    const int outputs = argc > 3 ? std::atoi(argv[3]) : 1;
    for (int i = 0; i < outputs; ++i) AddOutput();
    wl_event_loop* loop = wl_display_get_event_loop(compositor.Display);
    wl_event_loop_add_signal(loop, SIGUSR1, OnSignal, nullptr);
    wl_event_loop_add_signal(loop, SIGUSR2, OnSignal, nullptr);
    wl_event_loop_add_signal(loop, SIGWINCH, OnSignal, nullptr);
  }
  wl_display_run(compositor.Display);
  wl_display_destroy(compositor.Display);
  return 0;
}
