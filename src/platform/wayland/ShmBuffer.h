// Shared memory the compositor maps (ShmPool), and wl_buffers of 32-bit
// pixels in it (ShmBuffer): a buffer of its own memory, or a view of a part
// of a pool that others share.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Platform.h"

namespace rupomo::platform::wayland {

class ShmPool {
 public:
  // Throws std::runtime_error when the memory cannot be had, or the size is
  // beyond what wl_shm takes (an int32_t).
  ShmPool(wl_shm* shm, std::int64_t bytes);
  ShmPool(const ShmPool&) = delete;
  ShmPool& operator=(const ShmPool&) = delete;
  ~ShmPool();

  std::uint8_t* Bytes() const { return static_cast<std::uint8_t*>(memory_); }
  std::size_t Size() const { return size_; }
  wl_shm_pool* Pool() const { return pool_; }

 private:
  wl_shm_pool* pool_ = nullptr;
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

class ShmBuffer {
 public:
  // A buffer of its own memory. Throws std::runtime_error when the memory
  // cannot be had.
  ShmBuffer(wl_shm* shm, std::int32_t width, std::int32_t height, std::int32_t stride, std::uint32_t format);
  // A view of pool's bytes from offset on; the pool lives as long as its
  // views. Throws std::invalid_argument when the view does not fit the pool.
  ShmBuffer(std::shared_ptr<ShmPool> pool, std::size_t offset, std::int32_t width, std::int32_t height,
            std::int32_t stride, std::uint32_t format);
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;
  ~ShmBuffer();

  wl_buffer* Buffer() const { return buffer_; }
  std::uint8_t* Bytes() const { return pool_->Bytes() + offset_; }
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
  std::shared_ptr<ShmPool> pool_;
  std::size_t offset_ = 0;
  wl_buffer* buffer_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t stride_ = 0;
  bool busy_ = false;
};

}  // namespace rupomo::platform::wayland
