// See ScreenCapture.h.
#include "ScreenCapture.h"

#include <image-copy-capture-client.h>
#include <climits>
#include <memory>
#include <screencopy-client.h>
#include <stdexcept>

#include "CapturedPixels.h"
#include "ShmBuffer.h"

namespace rupomo::platform::wayland {
namespace {

// One output's capture in progress, by either protocol.
struct Capture {
  // Connection, Source and Result are borrowed. Result points into the caller's vector of
  // pictures, which must not be resized while the capture runs.
  WaylandConnection* Connection = nullptr;
  const Output* Source = nullptr;
  OutputPicture* Result = nullptr;
  // Set on success and failure alike, since it only ends the wait; Result->Taken tells the two
  // apart.
  bool Done = false;
  // What the compositor offers.
  std::uint32_t Format = 0;
  // The first supported format offered is kept and later offers are ignored.
  bool FormatKnown = false;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t Stride = 0;
  bool YInvert = false;
  std::int32_t Transform = 0;
  // Also marks that the copy was asked for: once it exists, further offers start nothing.
  std::unique_ptr<ShmBuffer> Buffer;
  // wlr-screencopy
  zwlr_screencopy_frame_v1* WlrFrame = nullptr;
  // ext-image-copy-capture
  ext_image_capture_source_v1* ExtSource = nullptr;
  ext_image_copy_capture_session_v1* ExtSession = nullptr;
  ext_image_copy_capture_frame_v1* ExtFrame = nullptr;

  // The listeners hold a raw pointer to this object, so the proxies must go with it, above all
  // when the wait ran out and events may still come. The frame goes before its session and the
  // session before its source; Buffer, a member, is released after this body has run.
  ~Capture() {
    if (WlrFrame != nullptr) zwlr_screencopy_frame_v1_destroy(WlrFrame);
    if (ExtFrame != nullptr) ext_image_copy_capture_frame_v1_destroy(ExtFrame);
    if (ExtSession != nullptr) ext_image_copy_capture_session_v1_destroy(ExtSession);
    if (ExtSource != nullptr) ext_image_capture_source_v1_destroy(ExtSource);
  }

  void Fail() { Done = true; }

  // Sizes past INT32_MAX turned negative when the events stored them, and are refused here. The
  // upper bound keeps Width * 4 within 32 bits. A stride too small for a row is raised: width 1920
  // with stride 0 gets 7680. A buffer that cannot be made fails this output alone, as the
  // exception stops here.
  bool MakeBuffer() {
    if (!FormatKnown || Width <= 0 || Height <= 0 || Width > INT32_MAX / 4) return false;
    if (Stride < Width * 4) Stride = Width * 4;
    try {
      Buffer = std::make_unique<ShmBuffer>(Connection->Shm(), Width, Height, Stride, Format);
    } catch (const std::runtime_error&) {
      return false;
    }
    return true;
  }

  // Runs when the compositor reports the frame ready, and turns the shared memory into the
  // picture. A call without a buffer, or after Done, leaves Result as it is.
  void Finish() {
    if (Done || !Buffer) return Fail();
    Done = true;
    // The buffer's own size: a later buffer_size event may have changed the
    // one offered, past what is mapped.
    const std::int32_t width = Buffer->Width();
    const std::int32_t height = Buffer->Height();
    std::int32_t w = 0;
    std::int32_t h = 0;
    // A 1920 x 1080 buffer with transform 1 becomes a picture 1080 wide and 1920 high.
    LogicalSize(Transform, width, height, w, h);
    Result->Width = w;
    Result->Height = h;
    // Sized before the conversion, which writes through a bare pointer and cannot grow the vector.
    Result->Pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    ConvertCapture(Buffer->Bytes(), width, height, Buffer->Stride(), Format, YInvert, Transform,
                   PixelBuffer{Result->Pixels.data(), w, h, w});
    Result->Taken = true;
  }
};

Capture* CaptureOf(void* data) { return static_cast<Capture*>(data); }

// Reached from "buffer" before version 3 and from "buffer_done" after; the first call that gets
// here makes the buffer and asks for the copy, later ones return.
void WlrCopy(Capture& c) {
  if (c.Buffer || c.Done) return;
  if (!c.MakeBuffer()) return c.Fail();
  zwlr_screencopy_frame_v1_copy(c.WlrFrame, c.Buffer->Buffer());
}

const zwlr_screencopy_frame_v1_listener* WlrListener() {
  // Static because libwayland keeps the pointer to the listener and does not copy it, so it must
  // outlive the proxies.
  static const zwlr_screencopy_frame_v1_listener listener = [] {
    zwlr_screencopy_frame_v1_listener l{};
    l.buffer = [](void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format, std::uint32_t width,
                  std::uint32_t height, std::uint32_t stride) {
      Capture& c = *CaptureOf(data);
      if (c.FormatKnown || !CaptureFormatSupported(format)) return;
      c.Format = format;
      c.FormatKnown = true;
      c.Width = static_cast<std::int32_t>(width);
      c.Height = static_cast<std::int32_t>(height);
      c.Stride = static_cast<std::int32_t>(stride);
      // Before version 3 no "buffer_done" follows: the one offer is all.
      if (zwlr_screencopy_frame_v1_get_version(frame) < 3) WlrCopy(c);
    };
    l.flags = [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
      // Only noted here; Finish reads it once "ready" arrives.
      CaptureOf(data)->YInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    };
    l.ready = [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
      CaptureOf(data)->Finish();
    };
    l.failed = [](void* data, zwlr_screencopy_frame_v1*) { CaptureOf(data)->Fail(); };
    // Events of no interest still need a handler, as libwayland aborts when an event meets a null
    // entry.
    l.damage = [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {};
    l.linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {};
    l.buffer_done = [](void* data, zwlr_screencopy_frame_v1*) { WlrCopy(*CaptureOf(data)); };
    return l;
  }();
  return &listener;
}

const ext_image_copy_capture_frame_v1_listener* ExtFrameListener() {
  static const ext_image_copy_capture_frame_v1_listener listener = [] {
    ext_image_copy_capture_frame_v1_listener l{};
    l.transform = [](void* data, ext_image_copy_capture_frame_v1*, std::uint32_t transform) {
      // On this route the transform comes with the frame, whereas the screencopy route takes it
      // from the output. The mask keeps it in 0-7.
      CaptureOf(data)->Transform = static_cast<std::int32_t>(transform & 7);
    };
    l.damage = [](void*, ext_image_copy_capture_frame_v1*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {};
    l.presentation_time = [](void*, ext_image_copy_capture_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {};
    l.ready = [](void* data, ext_image_copy_capture_frame_v1*) { CaptureOf(data)->Finish(); };
    l.failed = [](void* data, ext_image_copy_capture_frame_v1*, std::uint32_t) { CaptureOf(data)->Fail(); };
    return l;
  }();
  return &listener;
}

const ext_image_copy_capture_session_v1_listener* ExtSessionListener() {
  static const ext_image_copy_capture_session_v1_listener listener = [] {
    ext_image_copy_capture_session_v1_listener l{};
    l.buffer_size = [](void* data, ext_image_copy_capture_session_v1*, std::uint32_t width, std::uint32_t height) {
      // The size is only stored; the buffer is made at "done", when the whole set of offers is
      // known.
      CaptureOf(data)->Width = static_cast<std::int32_t>(width);
      CaptureOf(data)->Height = static_cast<std::int32_t>(height);
    };
    l.shm_format = [](void* data, ext_image_copy_capture_session_v1*, std::uint32_t format) {
      Capture& c = *CaptureOf(data);
      if (c.FormatKnown || !CaptureFormatSupported(format)) return;
      c.Format = format;
      c.FormatKnown = true;
    };
    l.dmabuf_device = [](void*, ext_image_copy_capture_session_v1*, wl_array*) {};
    l.dmabuf_format = [](void*, ext_image_copy_capture_session_v1*, std::uint32_t, wl_array*) {};
    l.done = [](void* data, ext_image_copy_capture_session_v1* session) {
      Capture& c = *CaptureOf(data);
      // The compositor may send its offers and "done" again; only the first round starts a frame.
      if (c.Buffer || c.Done) return;
      c.Stride = 0;  // MakeBuffer takes the width's
      if (!c.MakeBuffer()) return c.Fail();
      c.ExtFrame = ext_image_copy_capture_session_v1_create_frame(session);
      ext_image_copy_capture_frame_v1_add_listener(c.ExtFrame, ExtFrameListener(), &c);
      // The buffer must be attached and its damage given before the capture request. All of it is
      // damaged, as a new buffer holds nothing of the picture yet.
      ext_image_copy_capture_frame_v1_attach_buffer(c.ExtFrame, c.Buffer->Buffer());
      ext_image_copy_capture_frame_v1_damage_buffer(c.ExtFrame, 0, 0, c.Width, c.Height);
      ext_image_copy_capture_frame_v1_capture(c.ExtFrame);
    };
    // A session that ends early counts as done, so that the wait does not run to its timeout for
    // it. After a finished picture this changes nothing.
    l.stopped = [](void* data, ext_image_copy_capture_session_v1*) { CaptureOf(data)->Fail(); };
    return l;
  }();
  return &listener;
}

// True for an empty list, so nothing is waited for when every output was skipped.
bool AllDone(const std::vector<std::unique_ptr<Capture>>& captures) {
  for (const auto& c : captures)
    if (!c->Done) return false;
  return true;
}

// Pictures of the given outputs into the pictures at the same index.
void CaptureInto(std::vector<OutputPicture>& pictures, WaylandConnection& connection,
                 const std::vector<const Output*>& outputs, int timeoutMilliseconds) {
  // The ext route needs both globals, one for the source and one for the session; with either
  // missing, screencopy is tried.
  const bool ext = connection.ImageCopy() != nullptr && connection.OutputSources() != nullptr;
  if (!ext && connection.Screencopy() == nullptr) return;

  std::vector<std::unique_ptr<Capture>> captures;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // A skipped output keeps its place in pictures, with Taken false.
    if (outputs[i]->ModeWidth <= 0 || outputs[i]->Gone) continue;
    // On the heap, because the listeners get its address, which must hold while the vector grows.
    auto c = std::make_unique<Capture>();
    c->Connection = &connection;
    c->Source = outputs[i];
    c->Result = &pictures[i];
    if (ext) {
      c->ExtSource = ext_output_image_capture_source_manager_v1_create_source(connection.OutputSources(),
                                                                              outputs[i]->Proxy);
      // Options 0: the pointer is not painted in.
      c->ExtSession = ext_image_copy_capture_manager_v1_create_session(connection.ImageCopy(), c->ExtSource, 0);
      ext_image_copy_capture_session_v1_add_listener(c->ExtSession, ExtSessionListener(), c.get());
    } else {
      // The screencopy frame is in the output's scan-out orientation.
      c->Transform = outputs[i]->Transform;
      // The 0 leaves the pointer out of the picture, as on the other route.
      c->WlrFrame = zwlr_screencopy_manager_v1_capture_output(connection.Screencopy(), 0, outputs[i]->Proxy);
      zwlr_screencopy_frame_v1_add_listener(c->WlrFrame, WlrListener(), c.get());
    }
    captures.push_back(std::move(c));
  }

  // All captures are started before this wait, so the outputs share one timeout and do not add
  // theirs up. Captures still open when it ends are destroyed on return, and their pictures stay
  // not taken.
  connection.DispatchUntil([&captures] { return AllDone(captures); }, timeoutMilliseconds);
}

}  // namespace

std::vector<OutputPicture> CaptureOutputs(WaylandConnection& connection, int timeoutMilliseconds) {
  std::vector<const Output*> outputs;
  // The connection's order is kept, which ties picture i to output i.
  for (const auto& output : connection.Outputs()) outputs.push_back(output.get());
  std::vector<OutputPicture> pictures(outputs.size());
  CaptureInto(pictures, connection, outputs, timeoutMilliseconds);
  return pictures;
}

OutputPicture CaptureOutput(WaylandConnection& connection, const Output& output, int timeoutMilliseconds) {
  std::vector<OutputPicture> pictures(1);
  CaptureInto(pictures, connection, {&output}, timeoutMilliseconds);
  return std::move(pictures.front());
}

}  // namespace rupomo::platform::wayland
