// The backend's connection to the Wayland compositor: the globals it uses,
// the outputs with their modes, scales, transforms and logical rectangles
// (xdg-output), and the seat's keyboard and pointer, which follow the seat's
// capabilities for as long as the program runs. Outputs come and go while it
// runs: one that goes is marked Gone (its object stays, so that what points
// at it stays valid) and its proxies are released once the target has let
// go of it. The listeners only record what the compositor says and pass
// input to the one InputTarget set (the saver's window), which records it
// too; the target acts on it when the loop dispatches the connection
// (InputTarget::Deliver), never inside a listener. Losing the compositor
// marks the connection lost; the target is told once. Every wait for the
// compositor also ends when a termination signal is caught.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventLoop.h"

struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwlr_layer_shell_v1;
struct xdg_wm_base;
struct wp_viewporter;
struct zwlr_screencopy_manager_v1;
struct ext_output_image_capture_source_manager_v1;
struct ext_image_copy_capture_manager_v1;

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

class WaylandConnection final : public linuxdesktop::LoopConnection {
 public:
  WaylandConnection() = default;
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;
  ~WaylandConnection();

  enum class OpenResult {
    Usable,
    NobodyListens,  // WAYLAND_DISPLAY unset, or no compositor on its socket
    Unusable,       // a compositor that did not answer in time or lacks what is needed (Problem())
  };
  // How much Open asks of the compositor.
  enum class Probe {
    Connect,  // that it listens
    Answer,   // that it answers a round trip
    Saver,    // the globals and outputs, and that it offers what a saver needs
              // (a compositor, shared memory, an output, a shell)
  };
  // Connects to $WAYLAND_DISPLAY and probes it, waiting at most
  // timeoutMilliseconds for answers. Unless Usable, the object is only to
  // be destroyed.
  OpenResult Open(Probe probe, int timeoutMilliseconds);
  // Why Open found the compositor unusable, in a few words.
  const std::string& Problem() const { return problem_; }
  // Every wait for the compositor also ends once this descriptor is
  // readable (the termination signals' pipe); -1 for none.
  void SetInterruptFd(int fd) { interruptFd_ = fd; }
  // Releases the proxies of outputs marked Gone.
  void ReleaseGoneOutputs();
  bool HasKeyboard() const { return keyboard_ != nullptr; }

  wl_display* Display() const { return display_; }
  wl_compositor* Compositor() const { return compositor_; }
  wl_shm* Shm() const { return shm_; }
  zwlr_layer_shell_v1* LayerShell() const { return layerShell_; }
  xdg_wm_base* WmBase() const { return wmBase_; }
  wp_viewporter* Viewporter() const { return viewporter_; }
  zwlr_screencopy_manager_v1* Screencopy() const { return screencopy_; }
  ext_output_image_capture_source_manager_v1* OutputSources() const { return outputSources_; }
  ext_image_copy_capture_manager_v1* ImageCopy() const { return imageCopy_; }
  const std::vector<std::unique_ptr<Output>>& Outputs() const { return outputs_; }

  void SetInputTarget(InputTarget* target) { target_ = target; }
  // Waits at most timeoutMilliseconds for the compositor to answer
  // everything sent so far; false when it did not or the connection is lost.
  bool Roundtrip(int timeoutMilliseconds = 2000);
  // Dispatches events until done(), the time is up or a termination signal
  // is caught; returns done().
  bool DispatchUntil(const std::function<bool()>& done, int timeoutMilliseconds);
  void Flush();

  // LoopConnection: the target's recorded work counts too, and is
  // delivered after the events; the loss is told to the target.
  int Fd() const override;
  bool FlushAndCheckWork() override;
  bool ReadAndCheckWork() override;
  void DispatchPending() override;
  bool Lost() const override { return lost_; }
  void ReportLost() override;

 private:
  static void OnGlobal(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
  static void OnGlobalRemove(void* self, wl_registry* registry, std::uint32_t name);
  static void OnSeatCapabilities(void* self, wl_seat* seat, std::uint32_t capabilities);
  void AddOutput(std::uint32_t name, std::uint32_t version);
  void WatchXdgOutput(Output& output);
  void MarkLost();
  bool TargetHasWork() const;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  std::uint32_t seatVersion_ = 0;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  wl_surface* pointerSurface_ = nullptr;  // where the pointer is
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  ext_output_image_capture_source_manager_v1* outputSources_ = nullptr;
  ext_image_copy_capture_manager_v1* imageCopy_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;
  InputTarget* target_ = nullptr;
  bool lost_ = false;
  int interruptFd_ = -1;
  std::string problem_;

  friend struct SeatListeners;
};

}  // namespace rupomo::platform::wayland
