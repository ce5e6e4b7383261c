// A wl_buffer in shared memory: 32-bit pixels of a given wl_shm format,
// mapped for the program to write or read, released with the object.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"

namespace rupomo::platform::wayland {

class ShmBuffer {
 public:
  // Throws std::runtime_error when the memory cannot be had.
  ShmBuffer(wl_shm* shm, std::int32_t width, std::int32_t height, std::int32_t stride, std::uint32_t format);
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;
  ~ShmBuffer();

  wl_buffer* Buffer() const { return buffer_; }
  std::uint8_t* Bytes() const { return static_cast<std::uint8_t*>(memory_); }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::int32_t Stride() const { return stride_; }
  // Its pixels, when the stride is a whole number of pixels.
  PixelBuffer Pixels() const;

  // Whether the compositor still reads it (attached and not yet released).
  bool Busy() const { return busy_; }
  void SetBusy() { busy_ = true; }
  // The compositor released it.
  void Released() { busy_ = false; }

 private:
  wl_buffer* buffer_ = nullptr;
  void* memory_ = nullptr;
  std::size_t size_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t stride_ = 0;
  bool busy_ = false;
};

}  // namespace rupomo::platform::wayland
