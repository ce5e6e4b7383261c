// The seat's keyboard and pointer, which follow the seat's capabilities for
// as long as the program runs (a headless seat gets its keyboard with the
// first virtual one). The listeners pass input to the one InputTarget set
// (the saver's window), which records it and acts on it when the loop
// dispatches the connection (InputTarget::Deliver), never inside a
// listener.
#pragma once

#include <wayland-client.h>

#include <cstdint>

namespace rupomo::platform::wayland {

class InputTarget {
 public:
  virtual bool OwnsSurface(wl_surface* surface) const = 0;
  virtual void PointerEntered(wl_pointer* pointer, std::uint32_t serial) = 0;
  virtual void PointerMoved(wl_surface* surface, double x, double y) = 0;
  virtual void ButtonPressed() = 0;
  virtual void KeyPressed() = 0;
  virtual void KeyboardEntered(wl_surface* surface) = 0;
  virtual void ConnectionLost() = 0;
  // Whether recorded work waits for Deliver; nested: the loop runs inside a
  // dispatch (a message box's loop, ProcessMessages).
  virtual bool HasPending(bool nested) const = 0;
  // From the loop, after the connection's events were dispatched: acts on
  // what the listeners recorded.
  virtual void Deliver(bool nested) = 0;

 protected:
  ~InputTarget() = default;
};

class WaylandSeat {
 public:
  WaylandSeat() = default;
  WaylandSeat(const WaylandSeat&) = delete;
  WaylandSeat& operator=(const WaylandSeat&) = delete;
  ~WaylandSeat();

  // A wl_seat global came: the first one is the seat used.
  void Bind(wl_registry* registry, std::uint32_t name, std::uint32_t version);
  bool HasKeyboard() const { return keyboard_ != nullptr; }

  void SetTarget(InputTarget* target) { target_ = target; }
  InputTarget* Target() const { return target_; }

 private:
  void FollowCapabilities(std::uint32_t capabilities);
  void ReleaseKeyboard();
  void ReleasePointer();

  wl_seat* seat_ = nullptr;
  std::uint32_t version_ = 0;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  wl_surface* pointerSurface_ = nullptr;  // where the pointer is
  InputTarget* target_ = nullptr;

  friend struct SeatListeners;
};

}  // namespace rupomo::platform::wayland
