// See PipeWireFrames.h.
#include "PipeWireFrames.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/buffer.h>

#include <cstring>

#include "CapturedPixels.h"
#include "PipeWireParams.h"

namespace rupomo::platform::wayland {

// Copies one frame from each requested PipeWire node into an OutputPicture. Take() opens a Stream
// and connects it; everything after that happens in callbacks run from Dispatch(): the format
// arrives and is answered with buffer parameters, then a buffer is read and converted. The stream
// reports through the caller's done flag, set by a good frame as well as by a failure, so only
// Picture->Taken tells the two apart. Connect() must come before Take(), which otherwise reports
// done at once.
struct PipeWireFrames::Stream {
  pw_stream* Handle = nullptr;
  spa_hook Listener{};
  OutputPicture* Picture = nullptr;
  bool* Done = nullptr;
  RupomoCastFormat Format = RupomoCastOther;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint8_t ParamSpace[1024] = {};

  ~Stream() {
    if (Handle == nullptr) return;
    // The hook goes first because destroying a stream can still report a state change. That would
    // call Finish() and write through Done, which points into CaptureWithMutter's casts, already
    // gone when the frames are destroyed.
    spa_hook_remove(&Listener);
    pw_stream_destroy(Handle);
  }

  void Finish() { *Done = true; }

  // The frame in the buffer, if it holds a whole one.
  void Read(const spa_buffer& buffer) {
    // Once Done is set, later buffers leave the picture untouched. Width and Height stay 0 until a
    // format has been agreed.
    if (*Done || buffer.n_datas < 1 || Width == 0 || Height == 0 || Format == RupomoCastOther) return;
    const spa_data& data = buffer.datas[0];
    if (data.data == nullptr || data.chunk == nullptr || data.chunk->size == 0) return;
    if ((data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) return;
    // A stride of zero or less is taken as tightly packed rows: 1920 pixels give 7680 bytes.
    const std::uint64_t stride = data.chunk->stride > 0 ? static_cast<std::uint64_t>(data.chunk->stride)
                                                        : static_cast<std::uint64_t>(Width) * 4u;
    const std::uint64_t offset = data.chunk->offset % (data.maxsize > 0 ? data.maxsize : 1u);
    // The last row needs only its pixels, not a full stride: 100 x 3 pixels with stride 512 need 2
    // * 512 + 400 = 1424 bytes after the offset. The sum is in 64 bits so that it cannot wrap.
    if (stride < static_cast<std::uint64_t>(Width) * 4u ||
        offset + stride * (Height - 1u) + static_cast<std::uint64_t>(Width) * 4u > data.maxsize)
      return;
    // In memory B, G, R, x: the little-endian word of wl_shm's XRGB8888.
    const bool bgr = Format == RupomoCastBgrx || Format == RupomoCastBgra;
    const auto width = static_cast<std::int32_t>(Width);
    const auto height = static_cast<std::int32_t>(Height);
    Picture->Width = width;
    Picture->Height = height;
    Picture->Pixels.assign(static_cast<std::size_t>(Width) * Height, 0);
    ConvertCapture(static_cast<const std::uint8_t*>(data.data) + offset, width, height,
                   static_cast<std::int32_t>(stride), bgr ? ShmFormat::Xrgb8888 : ShmFormat::Xbgr8888, false, 0,
                   PixelBuffer{Picture->Pixels.data(), width, height, width});
    Picture->Taken = true;
    Finish();
  }
};

namespace {

PipeWireFrames::Stream* StreamOf(void* data) { return static_cast<PipeWireFrames::Stream*>(data); }

const pw_stream_events* StreamEvents() {
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
      if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) StreamOf(data)->Finish();
    };
    e.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
      auto* s = StreamOf(data);
      // A null param means the format was cleared, so there is nothing to parse.
      if (id != SPA_PARAM_Format || param == nullptr) return;
      if (RupomoCastParseFormat(param, &s->Format, &s->Width, &s->Height) == 0) s->Format = RupomoCastOther;
      if (s->Format == RupomoCastOther || s->Width == 0 || s->Height == 0 || s->Width > 16384 || s->Height > 16384)
        return s->Finish();
      const spa_pod* buffers = RupomoCastBufferParams(s->ParamSpace, sizeof s->ParamSpace);
      pw_stream_update_params(s->Handle, &buffers, 1);
    };
    e.process = [](void* data) {
      auto* s = StreamOf(data);
      // The newest buffer queued; older ones go straight back.
      pw_buffer* newest = nullptr;
      // With A, B and C queued, A and B are given back and C is kept.
      while (pw_buffer* b = pw_stream_dequeue_buffer(s->Handle)) {
        if (newest != nullptr) pw_stream_queue_buffer(s->Handle, newest);
        newest = b;
      }
      if (newest == nullptr) return;
      if (newest->buffer != nullptr) s->Read(*newest->buffer);
      // Given back even when Read() rejected it, so that the stream has a buffer for the next
      // frame.
      pw_stream_queue_buffer(s->Handle, newest);
    };
    return e;
  }();
  return &events;
}

}  // namespace

PipeWireFrames::PipeWireFrames() { pw_init(nullptr, nullptr); }

// PipeWire's loop calls are macros built on GNU statement expressions,
// which clang warns of where they are expanded.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif
PipeWireFrames::~PipeWireFrames() {
  // Teardown runs in reverse of Connect(): streams use the core, the core its context, and the
  // context the loop. The null checks cover a Connect() that stopped halfway.
  streams_.clear();
  if (core_ != nullptr) pw_core_disconnect(core_);
  if (context_ != nullptr) pw_context_destroy(context_);
  if (loop_ != nullptr) {
    pw_loop_leave(loop_);
    pw_loop_destroy(loop_);
  }
  pw_deinit();
}

bool PipeWireFrames::Connect() {
  loop_ = pw_loop_new(nullptr);
  if (loop_ == nullptr) return false;
  pw_loop_enter(loop_);
  context_ = pw_context_new(loop_, nullptr, 0);
  if (context_ == nullptr) return false;
  core_ = pw_context_connect(context_, nullptr, 0);
  return core_ != nullptr;
}

int PipeWireFrames::Fd() const { return loop_ != nullptr ? pw_loop_get_fd(loop_) : -1; }

void PipeWireFrames::Dispatch() {
  // A timeout of 0 handles what is ready without blocking, leaving the waiting and its deadline to
  // the bus.
  if (loop_ != nullptr) pw_loop_iterate(loop_, 0);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

void PipeWireFrames::Take(std::uint32_t node, OutputPicture& picture, bool& done) {
  if (core_ == nullptr) {
    done = true;
    return;
  }
  // Held by pointer so that the address stays fixed: the listener hook and the callbacks' data
  // refer to it.
  streams_.push_back(std::make_unique<Stream>());
  Stream& s = *streams_.back();
  s.Picture = &picture;
  s.Done = &done;
  s.Handle = pw_stream_new(core_, "rupomosaver",
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (s.Handle == nullptr) return s.Finish();
  pw_stream_add_listener(s.Handle, &s.Listener, StreamEvents(), &s);
  const spa_pod* params[1] = {};
  const std::uint32_t count = RupomoCastFormatParams(s.ParamSpace, sizeof s.ParamSpace, params, 1);
  // MAP_BUFFERS has PipeWire map the memory, which gives Read() its data pointer.
  const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
  if (pw_stream_connect(s.Handle, PW_DIRECTION_INPUT, node, flags, params, count) < 0) s.Finish();
}

}  // namespace rupomo::platform::wayland
