// A pointer of the tests' own on a wlroots compositor's default seat
// (zwlr_virtual_pointer_manager_v1): no Debian tool moves or clicks the
// pointer of a headless seat.
#pragma once

#include <string>

struct wl_display;
struct wl_registry;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace rupomo::wltest {

class VirtualPointer {
 public:
  // socketPath: the compositor's socket, a full path.
  explicit VirtualPointer(const std::string& socketPath);
  ~VirtualPointer();
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;

  // Whether the compositor offers it and it is on the seat.
  bool Ready() const { return pointer_ != nullptr; }
  // Each returns once the compositor has handled it (a round trip).
  bool Move(double dx, double dy);
  // To (x, y) of the whole layout, which spans width x height.
  bool MoveTo(int x, int y, int width, int height);
  bool Click(unsigned button = kLeftButton);

  static constexpr unsigned kLeftButton = 0x110;  // BTN_LEFT

  // For the registry listener.
  void Offer(wl_registry* registry, unsigned name, const char* interface);

 private:
  bool Finish();
  static unsigned Now();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

}  // namespace rupomo::wltest
