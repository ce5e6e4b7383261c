// One frame of each of a few PipeWire video streams (the screen cast's, one
// per monitor), read from shared memory on a loop the caller runs: its Fd()
// readable, Dispatch(). Nothing but that one frame is read; the streams and
// the connection end with the object.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "ScreenCapture.h"

struct pw_loop;
struct pw_context;
struct pw_core;

namespace rupomo::platform::wayland {

class PipeWireFrames {
 public:
  PipeWireFrames();
  ~PipeWireFrames();
  PipeWireFrames(const PipeWireFrames&) = delete;
  PipeWireFrames& operator=(const PipeWireFrames&) = delete;

  // To the session's PipeWire ($PIPEWIRE_REMOTE, else pipewire-0 in the
  // runtime folder); false when there is none.
  bool Connect();
  int Fd() const;
  void Dispatch();

  // Starts reading one frame of the node into picture; done becomes true
  // once it is in (picture.Taken) or the stream failed.
  void Take(std::uint32_t node, OutputPicture& picture, bool& done);

  struct Stream;

 private:
  pw_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  std::list<std::unique_ptr<Stream>> streams_;
};

}  // namespace rupomo::platform::wayland
