// See ShmBuffer.h.
#include "ShmBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <stdexcept>

namespace rupomo::platform::wayland {
namespace {

const wl_buffer_listener* BufferListener() {
  static const wl_buffer_listener listener = [] {
    wl_buffer_listener l{};
    l.release = [](void* data, wl_buffer*) {
      auto* self = static_cast<ShmBuffer*>(data);
      self->Released();
    };
    return l;
  }();
  return &listener;
}

}  // namespace

ShmBuffer::ShmBuffer(wl_shm* shm, std::int32_t width, std::int32_t height, std::int32_t stride,
                     std::uint32_t format)
    : width_(width), height_(height), stride_(stride) {
  // The pool's size is an int32_t on the wire: checked, not cut.
  const std::int64_t size = static_cast<std::int64_t>(stride) * height;
  if (width <= 0 || height <= 0 || static_cast<std::int64_t>(stride) < static_cast<std::int64_t>(width) * 4 ||
      size > INT32_MAX)
    throw std::runtime_error("a size no shared-memory pool can have");
  size_ = static_cast<std::size_t>(size);
  const int fd = memfd_create("rupomosaver", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("no shared memory");
  if (ftruncate(fd, static_cast<off_t>(size_)) != 0) {
    close(fd);
    throw std::runtime_error("no shared memory");
  }
  memory_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory_ == MAP_FAILED) {
    memory_ = nullptr;
    close(fd);
    throw std::runtime_error("no shared memory");
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size_));
  buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
  wl_shm_pool_destroy(pool);
  close(fd);  // the compositor has its own descriptor
  wl_buffer_add_listener(buffer_, BufferListener(), this);
}

ShmBuffer::~ShmBuffer() {
  if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
  if (memory_ != nullptr) munmap(memory_, size_);
}

PixelBuffer ShmBuffer::Pixels() const {
  return {static_cast<std::uint32_t*>(memory_), width_, height_, stride_ / 4};
}

}  // namespace rupomo::platform::wayland
