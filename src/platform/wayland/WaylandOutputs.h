// The compositor's outputs, with their modes, scales, transforms and logical
// rectangles (xdg-output, once its manager is there). Outputs come and go
// while the program runs: one that goes is marked Gone (its object stays, so
// that what points at it stays valid) and its proxies are released once
// whoever showed something on it has let go of it (ReleaseGone). The
// listeners only record what the compositor says.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace rupomo::platform::wayland {

struct Output {
  std::uint32_t RegistryId = 0;  // the name the registry gave it
  wl_output* Proxy = nullptr;
  zxdg_output_v1* XdgOutput = nullptr;
  std::int32_t ModeWidth = 0;  // the current mode, as scanned out
  std::int32_t ModeHeight = 0;
  std::int32_t Transform = 0;
  std::int32_t Scale = 1;
  std::int32_t LogicalLeft = 0;
  std::int32_t LogicalTop = 0;
  std::int32_t LogicalWidth = 0;  // 0 until xdg-output tells
  std::int32_t LogicalHeight = 0;
  std::string Connector;  // its name (xdg-output), "" until told
  bool Described = false;  // its first "done" came: mode and scale are known
  bool Gone = false;       // its global was removed; Proxy is null once released
  // The output's pixels in its logical orientation.
  std::int32_t PixelWidth() const { return Transform & 1 ? ModeHeight : ModeWidth; }
  std::int32_t PixelHeight() const { return Transform & 1 ? ModeWidth : ModeHeight; }
};

class WaylandOutputs {
 public:
  WaylandOutputs() = default;
  WaylandOutputs(const WaylandOutputs&) = delete;
  WaylandOutputs& operator=(const WaylandOutputs&) = delete;
  ~WaylandOutputs();

  // A wl_output global came.
  void Add(wl_registry* registry, std::uint32_t name, std::uint32_t version);
  // A global went: when it was an output, that output is marked Gone.
  void MarkGone(std::uint32_t name);
  // xdg-output's manager came: every output, and each that comes later, is
  // asked for its logical rectangle and name.
  void DescribeWith(zxdg_output_manager_v1* manager);
  // Releases the proxies of outputs marked Gone.
  void ReleaseGone();

  const std::vector<std::unique_ptr<Output>>& All() const { return outputs_; }

 private:
  void WatchXdgOutput(Output& output);

  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace rupomo::platform::wayland
