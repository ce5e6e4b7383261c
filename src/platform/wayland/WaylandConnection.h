// The backend's connection to the Wayland compositor: connecting and
// probing it, its registry, whose globals go to their keepers (the ones
// bound once in WaylandGlobals, the outputs in WaylandOutputs, the seat in
// WaylandSeat), and reading its socket, for the loop and for the waits. Every
// wait for the compositor has a deadline and also ends when a termination
// signal is caught. Losing the compositor marks the connection lost; the
// loop tells the input target once (LoopConnection).
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "WaylandGlobals.h"
#include "WaylandOutputs.h"
#include "WaylandSeat.h"

namespace rupomo::platform::wayland {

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
  void ReleaseGoneOutputs() { outputs_->ReleaseGone(); }
  bool HasKeyboard() const { return seat_->HasKeyboard(); }

  wl_display* Display() const { return display_; }
  wl_compositor* Compositor() const { return globals_->Compositor(); }
  wl_shm* Shm() const { return globals_->Shm(); }
  zwlr_layer_shell_v1* LayerShell() const { return globals_->LayerShell(); }
  xdg_wm_base* WmBase() const { return globals_->WmBase(); }
  wp_viewporter* Viewporter() const { return globals_->Viewporter(); }
  zwlr_screencopy_manager_v1* Screencopy() const { return globals_->Screencopy(); }
  ext_output_image_capture_source_manager_v1* OutputSources() const { return globals_->OutputSources(); }
  ext_image_copy_capture_manager_v1* ImageCopy() const { return globals_->ImageCopy(); }
  const std::vector<std::unique_ptr<Output>>& Outputs() const { return outputs_->All(); }

  void SetInputTarget(InputTarget* target) { seat_->SetTarget(target); }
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
  void MarkLost();
  bool TargetHasWork() const;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  // Released before the display is disconnected.
  std::unique_ptr<WaylandGlobals> globals_ = std::make_unique<WaylandGlobals>();
  std::unique_ptr<WaylandOutputs> outputs_ = std::make_unique<WaylandOutputs>();
  std::unique_ptr<WaylandSeat> seat_ = std::make_unique<WaylandSeat>();
  bool lost_ = false;
  int interruptFd_ = -1;
  std::string problem_;
};

}  // namespace rupomo::platform::wayland
