// See WaylandOutputs.h.
#include "WaylandOutputs.h"

#include <algorithm>

#include <xdg-output-client.h>

#include "WaylandGlobals.h"

namespace rupomo::platform::wayland {
namespace {

// Keeps a record of each output, filled in by wl_output and xdg-output events as they are
// dispatched. The record's address is the listener data of both proxies, so records are held by
// pointer and stay put when the list grows. Outputs and xdg-output's manager may come in either
// order: Add watches a new output if the manager is known, and DescribeWith catches up on earlier
// ones. An output leaves in two steps: MarkGone flags it, and ReleaseGone later destroys its
// proxies but keeps the record.
Output* OutputOf(void* data) { return static_cast<Output*>(data); }

const wl_output_listener* OutputListener() {
  static const wl_output_listener listener = [] {
    wl_output_listener l{};
    // The mask keeps the value within wl_output's eight transforms, 0 to 7.
    l.geometry = [](void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t transform) { OutputOf(data)->Transform = transform & 7; };
    l.mode = [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
      // A compositor may list modes that are not in use; only the current one gives the size.
      if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
      OutputOf(data)->ModeWidth = width;
      OutputOf(data)->ModeHeight = height;
    };
    l.done = [](void* data, wl_output*) { OutputOf(data)->Described = true; };
    // A factor of 0 or less is stored as 1.
    l.scale = [](void* data, wl_output*, std::int32_t factor) { OutputOf(data)->Scale = std::max(1, factor); };
    // Outputs are bound at version 3 at most, and these two events came with version 4. They are
    // filled in all the same, as libwayland aborts on an event whose handler is null.
    l.name = [](void*, wl_output*, const char*) {};
    l.description = [](void*, wl_output*, const char*) {};
    return l;
  }();
  return &listener;
}

const zxdg_output_v1_listener* XdgOutputListener() {
  static const zxdg_output_v1_listener listener = [] {
    zxdg_output_v1_listener l{};
    l.logical_position = [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
      OutputOf(data)->LogicalLeft = x;
      OutputOf(data)->LogicalTop = y;
    };
    l.logical_size = [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
      OutputOf(data)->LogicalWidth = width;
      OutputOf(data)->LogicalHeight = height;
    };
    // Described follows wl_output's done alone; this one changes nothing.
    l.done = [](void*, zxdg_output_v1*) {};
    l.name = [](void* data, zxdg_output_v1*, const char* name) { OutputOf(data)->Connector = name; };
    l.description = [](void*, zxdg_output_v1*, const char*) {};
    return l;
  }();
  return &listener;
}

}  // namespace

WaylandOutputs::~WaylandOutputs() {
  // Flagging all of them lets ReleaseGone do the destroying. The records are freed only after this
  // body, so no proxy outlives its listener data.
  for (auto& output : outputs_) output->Gone = true;
  ReleaseGone();
}

void WaylandOutputs::Add(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
  auto output = std::make_unique<Output>();
  output->RegistryId = name;
  output->Proxy = BindGlobal<wl_output>(registry, name, &wl_output_interface, version, 3);
  wl_output_add_listener(output->Proxy, OutputListener(), output.get());
  if (xdgOutputs_ != nullptr) WatchXdgOutput(*output);
  outputs_.push_back(std::move(output));
}

void WaylandOutputs::MarkGone(std::uint32_t name) {
  // An output that goes keeps its place in the desktop: the saver's window
  // only stops showing there. Its proxies go once the window let go of it.
  for (auto& output : outputs_) {
    // Records of gone outputs stay in the list, so one already flagged is passed over.
    if (output->RegistryId == name && !output->Gone) {
      output->Gone = true;
      output->ModeWidth = output->ModeHeight = 0;
    }
  }
}

void WaylandOutputs::DescribeWith(zxdg_output_manager_v1* manager) {
  // Called after each global taken, so a null or already known manager is the usual case and costs
  // nothing.
  if (manager == nullptr || manager == xdgOutputs_) return;
  xdgOutputs_ = manager;
  for (auto& output : outputs_)
    if (output->Proxy != nullptr) WatchXdgOutput(*output);
}

void WaylandOutputs::ReleaseGone() {
  for (auto& output : outputs_) {
    // A null proxy marks a record already released, which makes repeated calls harmless.
    if (!output->Gone || output->Proxy == nullptr) continue;
    if (output->XdgOutput != nullptr) zxdg_output_v1_destroy(output->XdgOutput);
    output->XdgOutput = nullptr;
    // The release request, which tells the compositor, exists from version 3 on. An output bound
    // at version 2 can only have its client-side proxy destroyed.
    if (wl_output_get_version(output->Proxy) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
      wl_output_release(output->Proxy);
    else
      wl_output_destroy(output->Proxy);
    output->Proxy = nullptr;
  }
}

void WaylandOutputs::WatchXdgOutput(Output& output) {
  // A second xdg-output for the same record would overwrite the pointer to the first, which could
  // then no longer be destroyed.
  if (output.XdgOutput != nullptr) return;
  output.XdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.Proxy);
  zxdg_output_v1_add_listener(output.XdgOutput, XdgOutputListener(), &output);
}

}  // namespace rupomo::platform::wayland
