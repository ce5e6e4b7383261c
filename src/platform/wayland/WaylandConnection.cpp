// See WaylandConnection.h.
#include "WaylandConnection.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include <layer-shell-client.h>
#include <image-copy-capture-client.h>
#include <screencopy-client.h>
#include <viewporter-client.h>
#include <xdg-output-client.h>
#include <xdg-shell-client.h>

namespace rupomo::platform::wayland {
namespace {

template <class Interface>
Interface* Bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
                std::uint32_t wanted) {
  return static_cast<Interface*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

Output* OutputOf(void* data) { return static_cast<Output*>(data); }

const wl_output_listener* OutputListener() {
  static const wl_output_listener listener = [] {
    wl_output_listener l{};
    l.geometry = [](void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t transform) { OutputOf(data)->Transform = transform & 7; };
    l.mode = [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
      if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
      OutputOf(data)->ModeWidth = width;
      OutputOf(data)->ModeHeight = height;
    };
    l.done = [](void* data, wl_output*) { OutputOf(data)->Described = true; };
    l.scale = [](void* data, wl_output*, std::int32_t factor) { OutputOf(data)->Scale = std::max(1, factor); };
    l.name = [](void*, wl_output*, const char*) {};
    l.description = [](void*, wl_output*, const char*) {};
    return l;
  }();
  return &listener;
}

const zxdg_output_v1_listener* XdgOutputListener() {
  static const zxdg_output_v1_listener listener = [] {
    zxdg_output_v1_listener l{};
    l.logical_position = [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
      OutputOf(data)->LogicalLeft = x;
      OutputOf(data)->LogicalTop = y;
    };
    l.logical_size = [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
      OutputOf(data)->LogicalWidth = width;
      OutputOf(data)->LogicalHeight = height;
    };
    l.done = [](void*, zxdg_output_v1*) {};
    l.name = [](void* data, zxdg_output_v1*, const char* name) { OutputOf(data)->Connector = name; };
    l.description = [](void*, zxdg_output_v1*, const char*) {};
    return l;
  }();
  return &listener;
}

const xdg_wm_base_listener* WmBaseListener() {
  static const xdg_wm_base_listener listener = [] {
    xdg_wm_base_listener l{};
    l.ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); };
    return l;
  }();
  return &listener;
}

}  // namespace

struct SeatListeners {
  static WaylandConnection* Self(void* data) { return static_cast<WaylandConnection*>(data); }

  static const wl_pointer_listener* Pointer() {
    static const wl_pointer_listener listener = [] {
      wl_pointer_listener l{};
      l.enter = [](void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t,
                   wl_fixed_t) {
        InputTarget* target = Self(data)->target_;
        if (target != nullptr && surface != nullptr && target->OwnsSurface(surface))
          target->PointerEntered(pointer, serial);
        Self(data)->pointerSurface_ = surface;
      };
      l.leave = [](void* data, wl_pointer*, std::uint32_t, wl_surface*) { Self(data)->pointerSurface_ = nullptr; };
      l.motion = [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        InputTarget* target = Self(data)->target_;
        wl_surface* surface = Self(data)->pointerSurface_;
        if (target != nullptr && surface != nullptr && target->OwnsSurface(surface))
          target->PointerMoved(surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
      };
      l.button = [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
        InputTarget* target = Self(data)->target_;
        if (target != nullptr && state == WL_POINTER_BUTTON_STATE_PRESSED) target->ButtonPressed();
      };
      l.axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {};
      l.frame = [](void*, wl_pointer*) {};
      l.axis_source = [](void*, wl_pointer*, std::uint32_t) {};
      l.axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {};
      l.axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {};
      l.axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {};
      return l;
    }();
    return &listener;
  }

  static const wl_keyboard_listener* Keyboard() {
    static const wl_keyboard_listener listener = [] {
      wl_keyboard_listener l{};
      // The key map is not needed: any key ends the saver.
      l.keymap = [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); };
      // Keys already down when the focus comes are not presses.
      l.enter = [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
        InputTarget* target = Self(data)->target_;
        if (target != nullptr && surface != nullptr) target->KeyboardEntered(surface);
      };
      l.leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {};
      l.key = [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
        InputTarget* target = Self(data)->target_;
        if (target != nullptr && state == WL_KEYBOARD_KEY_STATE_PRESSED) target->KeyPressed();
      };
      l.modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t) {};
      l.repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {};
      return l;
    }();
    return &listener;
  }
};

WaylandConnection::~WaylandConnection() {
  if (display_ == nullptr) return;
  if (keyboard_ != nullptr) seatVersion_ >= 3 ? wl_keyboard_release(keyboard_) : wl_keyboard_destroy(keyboard_);
  if (pointer_ != nullptr) seatVersion_ >= 3 ? wl_pointer_release(pointer_) : wl_pointer_destroy(pointer_);
  for (auto& output : outputs_) output->Gone = true;
  ReleaseGoneOutputs();
  if (imageCopy_ != nullptr) ext_image_copy_capture_manager_v1_destroy(imageCopy_);
  if (outputSources_ != nullptr) ext_output_image_capture_source_manager_v1_destroy(outputSources_);
  if (screencopy_ != nullptr) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
  if (wmBase_ != nullptr) xdg_wm_base_destroy(wmBase_);
  if (layerShell_ != nullptr) zwlr_layer_shell_v1_destroy(layerShell_);
  if (xdgOutputs_ != nullptr) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (!lost_) wl_display_flush(display_);
  wl_display_disconnect(display_);
}

WaylandConnection::OpenResult WaylandConnection::Open(Probe probe, int timeoutMilliseconds) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || name[0] == '\0') return OpenResult::NobodyListens;
  // Fails at once when no socket is there or nobody listens on it.
  display_ = wl_display_connect(nullptr);
  if (display_ == nullptr) return OpenResult::NobodyListens;
  if (probe == Probe::Connect) return OpenResult::Usable;
  const std::string compositor = std::string("the Wayland compositor on WAYLAND_DISPLAY=") + name;
  if (probe == Probe::Answer) {
    if (Roundtrip(timeoutMilliseconds)) return OpenResult::Usable;
    problem_ = lost_ ? compositor + " closed the connection"
                     : compositor + " did not answer within " + std::to_string(timeoutMilliseconds) + " ms";
    return OpenResult::Unusable;
  }
  static const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, this);
  // The globals, then what the outputs tell about themselves.
  const auto start = std::chrono::steady_clock::now();
  auto left = [&] {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return std::max<int>(0, timeoutMilliseconds - static_cast<int>(spent));
  };
  if (!Roundtrip(left()) || !Roundtrip(left())) {
    problem_ = lost_ ? compositor + " closed the connection"
                     : compositor + " did not answer within " + std::to_string(timeoutMilliseconds) + " ms";
    return OpenResult::Unusable;
  }
  std::vector<std::string> missing;
  if (compositor_ == nullptr) missing.push_back("wl_compositor version 4");
  if (shm_ == nullptr) missing.push_back("wl_shm");
  if (outputs_.empty()) missing.push_back("wl_output");
  if (layerShell_ == nullptr && wmBase_ == nullptr) missing.push_back("shell (wlr-layer-shell or xdg-shell)");
  if (missing.empty()) return OpenResult::Usable;
  problem_ = compositor + " offers no ";
  for (std::size_t i = 0; i < missing.size(); ++i) problem_ += (i == 0 ? "" : ", no ") + missing[i];
  return OpenResult::Unusable;
}

void WaylandConnection::OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                                 std::uint32_t version) {
  auto* self = static_cast<WaylandConnection*>(data);
  const std::string which = interface;
  if (which == wl_compositor_interface.name && self->compositor_ == nullptr) {
    if (version >= 4) self->compositor_ = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
  } else if (which == wl_shm_interface.name && self->shm_ == nullptr) {
    self->shm_ = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
  } else if (which == wl_seat_interface.name && self->seat_ == nullptr) {
    self->seatVersion_ = std::min(version, 5u);
    self->seat_ = Bind<wl_seat>(registry, name, &wl_seat_interface, version, 5);
    static const wl_seat_listener seatListener = {OnSeatCapabilities, [](void*, wl_seat*, const char*) {}};
    wl_seat_add_listener(self->seat_, &seatListener, self);
  } else if (which == wl_output_interface.name) {
    self->AddOutput(name, version);
  } else if (which == zxdg_output_manager_v1_interface.name && self->xdgOutputs_ == nullptr) {
    self->xdgOutputs_ = Bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 2);
    for (auto& output : self->outputs_) self->WatchXdgOutput(*output);
  } else if (which == zwlr_layer_shell_v1_interface.name && self->layerShell_ == nullptr) {
    self->layerShell_ = Bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 4);
  } else if (which == xdg_wm_base_interface.name && self->wmBase_ == nullptr) {
    self->wmBase_ = Bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 1);
    xdg_wm_base_add_listener(self->wmBase_, WmBaseListener(), self);
  } else if (which == wp_viewporter_interface.name && self->viewporter_ == nullptr) {
    self->viewporter_ = Bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
  } else if (which == zwlr_screencopy_manager_v1_interface.name && self->screencopy_ == nullptr) {
    self->screencopy_ =
        Bind<zwlr_screencopy_manager_v1>(registry, name, &zwlr_screencopy_manager_v1_interface, version, 3);
  } else if (which == ext_output_image_capture_source_manager_v1_interface.name &&
             self->outputSources_ == nullptr) {
    self->outputSources_ = Bind<ext_output_image_capture_source_manager_v1>(
        registry, name, &ext_output_image_capture_source_manager_v1_interface, version, 1);
  } else if (which == ext_image_copy_capture_manager_v1_interface.name && self->imageCopy_ == nullptr) {
    self->imageCopy_ = Bind<ext_image_copy_capture_manager_v1>(registry, name,
                                                               &ext_image_copy_capture_manager_v1_interface, version,
                                                               1);
  }
}

void WaylandConnection::OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  // An output that goes keeps its place in the desktop: the saver's window
  // only stops showing there. Its proxies go once the window let go of it.
  auto* self = static_cast<WaylandConnection*>(data);
  for (auto& output : self->outputs_) {
    if (output->RegistryId == name && !output->Gone) {
      output->Gone = true;
      output->ModeWidth = output->ModeHeight = 0;
    }
  }
}

void WaylandConnection::ReleaseGoneOutputs() {
  for (auto& output : outputs_) {
    if (!output->Gone || output->Proxy == nullptr) continue;
    if (output->XdgOutput != nullptr) zxdg_output_v1_destroy(output->XdgOutput);
    output->XdgOutput = nullptr;
    if (wl_output_get_version(output->Proxy) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
      wl_output_release(output->Proxy);
    else
      wl_output_destroy(output->Proxy);
    output->Proxy = nullptr;
  }
}

void WaylandConnection::AddOutput(std::uint32_t name, std::uint32_t version) {
  auto output = std::make_unique<Output>();
  output->RegistryId = name;
  output->Proxy = Bind<wl_output>(registry_, name, &wl_output_interface, version, 3);
  wl_output_add_listener(output->Proxy, OutputListener(), output.get());
  if (xdgOutputs_ != nullptr) WatchXdgOutput(*output);
  outputs_.push_back(std::move(output));
}

void WaylandConnection::WatchXdgOutput(Output& output) {
  if (output.XdgOutput != nullptr) return;
  output.XdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.Proxy);
  zxdg_output_v1_add_listener(output.XdgOutput, XdgOutputListener(), &output);
}

void WaylandConnection::OnSeatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  // A keyboard or pointer may come and go while the saver runs (a headless
  // seat gets its keyboard with the first virtual one).
  auto* self = static_cast<WaylandConnection*>(data);
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (keyboard && self->keyboard_ == nullptr) {
    self->keyboard_ = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(self->keyboard_, SeatListeners::Keyboard(), self);
  } else if (!keyboard && self->keyboard_ != nullptr) {
    self->seatVersion_ >= 3 ? wl_keyboard_release(self->keyboard_) : wl_keyboard_destroy(self->keyboard_);
    self->keyboard_ = nullptr;
  }
  if (pointer && self->pointer_ == nullptr) {
    self->pointer_ = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(self->pointer_, SeatListeners::Pointer(), self);
  } else if (!pointer && self->pointer_ != nullptr) {
    self->seatVersion_ >= 3 ? wl_pointer_release(self->pointer_) : wl_pointer_destroy(self->pointer_);
    self->pointer_ = nullptr;
    self->pointerSurface_ = nullptr;
  }
}

bool WaylandConnection::Roundtrip(int timeoutMilliseconds) {
  if (lost_ || display_ == nullptr) return false;
  bool answered = false;
  wl_callback* callback = wl_display_sync(display_);
  static const wl_callback_listener listener = {
      [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(callback, &listener, &answered);
  const bool done = DispatchUntil([&answered] { return answered; }, timeoutMilliseconds);
  wl_callback_destroy(callback);
  return done;
}

// A compositor that stops answering must not hold the program: every wait
// for it has a deadline.
bool WaylandConnection::DispatchUntil(const std::function<bool()>& done, int timeoutMilliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (!lost_) {
    if (wl_display_dispatch_pending(display_) < 0) {
      MarkLost();
      break;
    }
    if (done()) return true;
    Flush();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || lost_) break;
    if (wl_display_prepare_read(display_) != 0) continue;
    // A caught termination signal stays in its pipe for the loop to read.
    pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {interruptFd_, POLLIN, 0}};
    const int ready = poll(fds, interruptFd_ >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready > 0 && (fds[1].revents & POLLIN) != 0 && interruptFd_ >= 0) {
      wl_display_cancel_read(display_);
      break;
    }
    if (ready <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      wl_display_cancel_read(display_);
      continue;
    }
    if (wl_display_read_events(display_) < 0) MarkLost();
  }
  return done();
}

void WaylandConnection::Flush() {
  if (lost_ || display_ == nullptr) return;
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) MarkLost();
}

int WaylandConnection::Fd() const { return display_ != nullptr ? wl_display_get_fd(display_) : -1; }

// Inside a dispatch the loop is a nested one.
bool WaylandConnection::TargetHasWork() const { return target_ != nullptr && target_->HasPending(g_main_depth() > 0); }

bool WaylandConnection::FlushAndCheckWork() {
  if (display_ == nullptr || lost_) return false;
  if (TargetHasWork()) return true;
  // Events already queued are work.
  if (wl_display_prepare_read(display_) != 0) return true;
  wl_display_cancel_read(display_);
  Flush();
  return false;
}

bool WaylandConnection::ReadAndCheckWork() {
  if (display_ == nullptr || lost_) return false;
  if (TargetHasWork()) return true;
  if (wl_display_prepare_read(display_) != 0) return true;
  // The read does not wait: a socket that holds nothing reads as no events.
  if (wl_display_read_events(display_) < 0) {
    MarkLost();
    return false;
  }
  if (wl_display_prepare_read(display_) != 0) return true;
  wl_display_cancel_read(display_);
  return false;
}

void WaylandConnection::DispatchPending() {
  if (display_ == nullptr || lost_) return;
  if (wl_display_dispatch_pending(display_) < 0) MarkLost();
  // Called from the loop's dispatch: deeper than one, the loop is nested.
  if (!lost_ && target_ != nullptr) target_->Deliver(g_main_depth() > 1);
  Flush();
}

void WaylandConnection::ReportLost() {
  if (target_ != nullptr) target_->ConnectionLost();
}

void WaylandConnection::MarkLost() { lost_ = true; }

}  // namespace rupomo::platform::wayland
