// See ShmBuffer.h.
#include "ShmBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace rupomo::platform::wayland {
namespace {

// Backs wl_buffers with anonymous shared memory: a pool is a memfd mapped here and also handed to
// the compositor, and a buffer is a range of a pool given by offset, size and stride. A buffer of
// its own memory goes through the same constructor as a view, with a pool sized to fit and offset
// 0. The listener gets the ShmBuffer as its data, so a release event clears the busy mark on the
// object that owns the proxy.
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

// The bytes a view of width x height pixels at stride takes in its pool, as
// compositors count them (whole rows, the last one too), or -1 when no pool
// could hold them.
std::int64_t ViewBytes(std::int32_t width, std::int32_t height, std::int32_t stride) {
  // Both sides are widened first, so a huge width cannot overflow the check. 1920 x 1080 at stride
  // 7680 passes (1920 * 4 = 7680) and takes 8294400 bytes; stride 7679 gives -1.
  if (width <= 0 || height <= 0 || static_cast<std::int64_t>(stride) < static_cast<std::int64_t>(width) * 4)
    return -1;
  return static_cast<std::int64_t>(stride) * height;
}

}  // namespace

ShmPool::ShmPool(wl_shm* shm, std::int64_t bytes) {
  // The pool's size is an int32_t on the wire: checked, not cut.
  if (bytes <= 0 || bytes > INT32_MAX) throw std::runtime_error("a size no shared-memory pool can have");
  size_ = static_cast<std::size_t>(bytes);
  const int fd = memfd_create("rupomosaver", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("no shared memory");
  // A new memfd is empty: without a length, touching the mapping would raise SIGBUS.
  if (ftruncate(fd, static_cast<off_t>(size_)) != 0) {
    // The destructor does not run when a constructor throws, so each failure path closes the
    // descriptor itself.
    close(fd);
    throw std::runtime_error("no shared memory");
  }
  memory_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory_ == MAP_FAILED) {
    memory_ = nullptr;
    close(fd);
    throw std::runtime_error("no shared memory");
  }
  pool_ = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size_));
  close(fd);  // the compositor has its own descriptor
}

ShmPool::~ShmPool() {
  if (pool_ != nullptr) wl_shm_pool_destroy(pool_);
  if (memory_ != nullptr) munmap(memory_, size_);
}

ShmBuffer::ShmBuffer(wl_shm* shm, std::int32_t width, std::int32_t height, std::int32_t stride,
                     std::uint32_t format)
    : ShmBuffer(std::make_shared<ShmPool>(shm, ViewBytes(width, height, stride)), 0, width, height, stride, format) {}

ShmBuffer::ShmBuffer(std::shared_ptr<ShmPool> pool, std::size_t offset, std::int32_t width, std::int32_t height,
                     std::int32_t stride, std::uint32_t format)
    : pool_(std::move(pool)), offset_(offset), width_(width), height_(height), stride_(stride) {
  const std::int64_t bytes = ViewBytes(width, height, stride);
  // The offset is checked first so that the unsigned subtraction cannot wrap. In a pool of 8294400
  // bytes, offset 4096 leaves 8290304, so a view of the full 8294400 is refused.
  if (bytes < 0 || offset > pool_->Size() || static_cast<std::uint64_t>(bytes) > pool_->Size() - offset)
    throw std::invalid_argument("a view outside its shared-memory pool");
  buffer_ = wl_shm_pool_create_buffer(pool_->Pool(), static_cast<std::int32_t>(offset), width, height, stride, format);
  wl_buffer_add_listener(buffer_, BufferListener(), this);
}

ShmBuffer::~ShmBuffer() {
  // This body runs before pool_ is let go, so the wl_buffer is destroyed while its memory is still
  // mapped, even when this was the pool's last user.
  if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
}

PixelBuffer ShmBuffer::Pixels() const {
  return {reinterpret_cast<std::uint32_t*>(Bytes()), width_, height_, stride_ / 4};
}

}  // namespace rupomo::platform::wayland
