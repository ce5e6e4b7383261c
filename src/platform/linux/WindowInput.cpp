// See WindowInput.h.
#include "WindowInput.h"

namespace rupomo::platform::linuxdesktop {
namespace {

// Marks an input's handler while it runs. It holds the host only, which
// outlives the window.
class InputInHand {
 public:
  InputInHand(WindowHost& host, const char* input) : host_(host) { host_.HandlingInput(input); }
  // Runs on every way out of the handler, an exception included, so that a window hidden later for
  // another reason is not put down to this input.
  ~InputInHand() { host_.HandlingInput(nullptr); }
  InputInHand(const InputInHand&) = delete;
  InputInHand& operator=(const InputInHand&) = delete;

 private:
  WindowHost& host_;
};

}  // namespace

// Returns string literals, which live as long as the program: LinuxPlatform keeps the bare pointer
// without copying the text.
const char* InputName(WindowInput::Kind kind) {
  switch (kind) {
    case WindowInput::Kind::Key: return "a key";
    case WindowInput::Kind::Button: return "a click";
    case WindowInput::Kind::Motion: return "a pointer motion";
  }
  return "input";
}

void ReportInput(WindowHost& host, WindowEvents& events, const WindowInput& input) {
  // Must stand before the switch: a window hidden inside the handler reaches WindowHiding() while
  // the mark is still set.
  InputInHand hand(host, InputName(input.What));
  switch (input.What) {
    case WindowInput::Kind::Key: events.WindowKeyDown(0); return;
    case WindowInput::Kind::Button: events.WindowClick(); return;
    case WindowInput::Kind::Motion: events.WindowMouseMove(input.X, input.Y); return;
  }
}

}  // namespace rupomo::platform::linuxdesktop
