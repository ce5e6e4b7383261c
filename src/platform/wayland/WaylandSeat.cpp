// See WaylandSeat.h.
#include "WaylandSeat.h"

#include <unistd.h>

#include <algorithm>

#include "WaylandGlobals.h"

namespace rupomo::platform::wayland {

// The wl_* callbacks, kept apart as a friend so that they can reach the seat's private state. Each
// gets its WaylandSeat as data. The tables are static because libwayland keeps the pointer it is
// given, not a copy.
struct SeatListeners {
  static WaylandSeat* Self(void* data) { return static_cast<WaylandSeat*>(data); }

  static const wl_seat_listener* Seat() {
    static const wl_seat_listener listener = {
        [](void* data, wl_seat*, std::uint32_t capabilities) { Self(data)->FollowCapabilities(capabilities); },
        [](void*, wl_seat*, const char*) {}};
    return &listener;
  }

  static const wl_pointer_listener* Pointer() {
    static const wl_pointer_listener listener = [] {
      wl_pointer_listener l{};
      l.enter = [](void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t,
                   wl_fixed_t) {
        InputTarget* target = Self(data)->target_;
        // The surface is null when it was destroyed while the event was on its way. The serial
        // goes along because wl_pointer.set_cursor wants that of the latest enter.
        if (target != nullptr && surface != nullptr && target->OwnsSurface(surface))
          target->PointerEntered(pointer, serial);
        Self(data)->pointerSurface_ = surface;
      };
      l.leave = [](void* data, wl_pointer*, std::uint32_t, wl_surface*) { Self(data)->pointerSurface_ = nullptr; };
      // A motion event names no surface, so the one remembered from enter is used. Ownership is
      // asked again each time, since the target may have changed in between. Positions are 24.8
      // fixed point: 2560 means 10.0.
      l.motion = [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        InputTarget* target = Self(data)->target_;
        wl_surface* surface = Self(data)->pointerSurface_;
        if (target != nullptr && surface != nullptr && target->OwnsSurface(surface))
          target->PointerMoved(surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
      };
      // Presses count wherever the pointer is, with no surface test; releases are dropped.
      l.button = [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
        InputTarget* target = Self(data)->target_;
        if (target != nullptr && state == WL_POINTER_BUTTON_STATE_PRESSED) target->ButtonPressed();
      };
      // Handlers with nothing to do must still be there: libwayland aborts the program when an
      // event arrives for a null one.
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

// Keyboard and pointer go before the seat they came from. The connection must still be open here,
// as the calls use its proxies.
WaylandSeat::~WaylandSeat() {
  ReleaseKeyboard();
  ReleasePointer();
  if (seat_ != nullptr) wl_seat_destroy(seat_);
}

void WaylandSeat::Bind(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
  if (seat_ != nullptr) return;
  // Keyboard and pointer inherit the seat's version, so this also decides how they are released. A
  // compositor offering 9 gives 5, one offering 2 gives 2.
  version_ = std::min(version, 5u);
  seat_ = BindGlobal<wl_seat>(registry, name, &wl_seat_interface, version, 5);
  wl_seat_add_listener(seat_, SeatListeners::Seat(), this);
}

// The event carries the full set, not a change, so it is compared with what is held and a repeated
// set does nothing. Going from 3 (pointer 1, keyboard 2) to 1 releases the keyboard and leaves the
// pointer alone.
void WaylandSeat::FollowCapabilities(std::uint32_t capabilities) {
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (keyboard && keyboard_ == nullptr) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    // The listener is attached at once, before any further dispatch, so that the new keyboard's
    // first events are not lost.
    wl_keyboard_add_listener(keyboard_, SeatListeners::Keyboard(), this);
  } else if (!keyboard) {
    ReleaseKeyboard();
  }
  if (pointer && pointer_ == nullptr) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, SeatListeners::Pointer(), this);
  } else if (!pointer) {
    ReleasePointer();
  }
}

void WaylandSeat::ReleaseKeyboard() {
  if (keyboard_ == nullptr) return;
  // The release request exists from version 3 on; an older keyboard can only have its proxy
  // destroyed on this side.
  version_ >= WL_KEYBOARD_RELEASE_SINCE_VERSION ? wl_keyboard_release(keyboard_) : wl_keyboard_destroy(keyboard_);
  // Makes a second call harmless, as when the destructor runs after the capability went, and turns
  // HasKeyboard() false.
  keyboard_ = nullptr;
}

void WaylandSeat::ReleasePointer() {
  if (pointer_ == nullptr) return;
  version_ >= WL_POINTER_RELEASE_SINCE_VERSION ? wl_pointer_release(pointer_) : wl_pointer_destroy(pointer_);
  pointer_ = nullptr;
  // A released pointer sends no leave, so its surface is forgotten here; otherwise a later pointer
  // would start with a stale one.
  pointerSurface_ = nullptr;
}

}  // namespace rupomo::platform::wayland
