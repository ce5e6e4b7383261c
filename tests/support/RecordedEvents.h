// What a window and its controls reported to their owner, for the tests of
// every backend.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace rupomo::testing {

struct RecordedEvents final : platform::WindowEvents {
  int Paints = 0;
  int Activations = 0;
  std::vector<std::uint16_t> Keys;
  int Clicks = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> Moves;
  int CloseRequests = 0;
  std::function<void()> OnKey;  // after the key is recorded

  void WindowPaint() override { ++Paints; }
  void WindowActivate() override { ++Activations; }
  void WindowKeyDown(std::uint16_t key) override {
    Keys.push_back(key);
    if (OnKey) OnKey();
  }
  void WindowClick() override { ++Clicks; }
  void WindowMouseMove(std::int32_t x, std::int32_t y) override { Moves.emplace_back(x, y); }
  void WindowCloseRequest() override { ++CloseRequests; }
};

struct RecordedControl final : platform::ControlEvents {
  std::vector<std::string> Texts;
  std::vector<std::int32_t> Positions;
  int Clicks = 0;
  std::function<void()> OnText;  // after the text is recorded

  void PeerTextChanged(const std::string& text) override {
    Texts.push_back(text);
    if (OnText) OnText();
  }
  void PeerPositionChanged(std::int32_t position) override { Positions.push_back(position); }
  void PeerClicked() override { ++Clicks; }
};

}  // namespace rupomo::testing
