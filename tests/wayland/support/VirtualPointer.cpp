/*
 * Connects to a compositor as an ordinary Wayland client and feeds it pointer motion and clicks
 * through the virtual pointer protocol. The constructor's round trip brings in the registry's
 * globals, from which Offer binds the manager that the pointer is then made from. If any step
 * fails, pointer_ stays null and each action returns false. Every action ends in Finish, which
 * waits for the compositor.
 */
#include "VirtualPointer.h"

#include <time.h>
#include <wayland-client.h>

#include <cstring>

#include "virtual-pointer-client.h"

namespace rupomo::wltest {
namespace {

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  static_cast<VirtualPointer*>(data)->Offer(registry, name, interface);
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

VirtualPointer::VirtualPointer(const std::string& socketPath) {
  display_ = wl_display_connect(socketPath.c_str());
  if (display_ == nullptr) return;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // The globals arrive during this round trip, so manager_ can only be judged after it.
  if (wl_display_roundtrip(display_) < 0 || manager_ == nullptr) return;
  // No seat named: the compositor's default one.
  pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, nullptr);
  if (!Finish()) pointer_ = nullptr;
}

VirtualPointer::~VirtualPointer() {
  // Objects go before the connection they live on, and the last round trip makes sure the
  // compositor has seen the destroy requests before the disconnect.
  if (pointer_ != nullptr) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (manager_ != nullptr) zwlr_virtual_pointer_manager_v1_destroy(manager_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (display_ != nullptr) {
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
  }
}

void VirtualPointer::Offer(wl_registry* registry, unsigned name, const char* interface) {
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  }
}

bool VirtualPointer::Move(double dx, double dy) {
  if (pointer_ == nullptr) return false;
  // Sent as fixed point in steps of 1/256: a dx of 1.5 travels as 384. The frame marks the event
  // as complete.
  zwlr_virtual_pointer_v1_motion(pointer_, Now(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
  zwlr_virtual_pointer_v1_frame(pointer_);
  return Finish();
}

bool VirtualPointer::MoveTo(int x, int y, int width, int height) {
  if (pointer_ == nullptr) return false;
  // The position counts as a share of the extent: x 50 of width 200 is a quarter of the way
  // across.
  zwlr_virtual_pointer_v1_motion_absolute(pointer_, Now(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                          static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  zwlr_virtual_pointer_v1_frame(pointer_);
  return Finish();
}

bool VirtualPointer::Click(unsigned button) {
  if (pointer_ == nullptr) return false;
  zwlr_virtual_pointer_v1_button(pointer_, Now(), button, WL_POINTER_BUTTON_STATE_PRESSED);
  // Press and release each get a frame of their own, so they arrive as two separate events.
  zwlr_virtual_pointer_v1_frame(pointer_);
  zwlr_virtual_pointer_v1_button(pointer_, Now(), button, WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_);
  return Finish();
}

bool VirtualPointer::Finish() { return wl_display_roundtrip(display_) >= 0; }

unsigned VirtualPointer::Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Milliseconds, as the protocol wants: 12 s and 345678901 ns give 12345. The value wraps after
  // about 49 days of uptime.
  return static_cast<unsigned>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}  // namespace rupomo::wltest
