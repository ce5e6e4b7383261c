// How a saver window's input reaches its owner on both Linux backends: the
// owner's event, with the input named to the host while the handler runs
// (which says what closed the saver) and no longer after, even when the
// handler throws.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "WindowInput.h"

namespace rupomo::platform::linuxdesktop {
namespace {

// A host that keeps what it was told is in hand.
class InputHost final : public WindowHost {
 public:
  EventLoop& Loop() override { throw std::logic_error("no loop"); }
  int CursorCount() const override { return 0; }
  void AddWindow(HostedWindow&) override {}
  void RemoveWindow(HostedWindow&) override {}
  void WindowShown() override {}
  void EndWithError(const std::string&) override {}
  bool Ending() const override { return false; }
  void HandlingInput(const char* input) override { InHand = input; }
  void WindowHiding() override {}

  const char* InHand = nullptr;
};

// Each event as "what (in hand)".
class InputEvents final : public WindowEvents {
 public:
  explicit InputEvents(const InputHost& host) : host_(host) {}
  void WindowPaint() override { Note("paint"); }
  void WindowActivate() override { Note("activate"); }
  void WindowKeyDown(std::uint16_t virtualKey) override {
    Note("key " + std::to_string(virtualKey));
    if (ThrowOnKey) throw std::runtime_error("from a key handler");
  }
  void WindowClick() override { Note("click"); }
  void WindowMouseMove(std::int32_t x, std::int32_t y) override {
    Note("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void WindowCloseRequest() override { Note("close"); }

  std::vector<std::string> Seen;
  bool ThrowOnKey = false;

 private:
  void Note(const std::string& what) {
    Seen.push_back(what + " (" + (host_.InHand != nullptr ? host_.InHand : "nothing") + ")");
  }
  const InputHost& host_;
};

TEST(WindowInput, EachKindBecomesItsEventWithItsNameInHandWhileItRuns) {
  struct Case {
    WindowInput input;
    const char* expected;
  };
  const Case cases[] = {
      {{WindowInput::Kind::Key}, "key 0 (a key)"},  // not named: any key ends the saver
      {{WindowInput::Kind::Button}, "click (a click)"},
      {{WindowInput::Kind::Motion, 640, -3}, "move 640,-3 (a pointer motion)"},
  };
  for (const Case& c : cases) {
    InputHost host;
    InputEvents events(host);
    ReportInput(host, events, c.input);
    EXPECT_EQ(events.Seen, std::vector<std::string>{c.expected});
    EXPECT_EQ(host.InHand, nullptr) << c.expected << ": still in hand after its handler";
  }
}

TEST(WindowInput, AHandlersErrorLeavesNothingInHand) {
  InputHost host;
  InputEvents events(host);
  events.ThrowOnKey = true;
  EXPECT_THROW(ReportInput(host, events, {WindowInput::Kind::Key}), std::runtime_error);
  EXPECT_EQ(host.InHand, nullptr);
}

}  // namespace
}  // namespace rupomo::platform::linuxdesktop
