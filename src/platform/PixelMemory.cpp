// Pixel memory for bitmaps: plain operator new for small ones; large ones
// 2 MiB-aligned, and on Linux advised into transparent huge pages.
// Compiled for every backend; elsewhere the alignment alone is what is done.
#include "platform/Platform.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rupomo::platform {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kLargePixelMemory = 2 * kLargePage;  // from about 1280 x 820 pixels on

}  // namespace

void* AllocatePixelMemory(std::size_t bytes) {
  if (bytes < kLargePixelMemory) return ::operator new(bytes);
  const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* memory = ::operator new(rounded, std::align_val_t{kLargePage});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advice, given before the first write so the pages come huge from the
  // start. Where it is refused (THP off, an old kernel), small pages serve.
  madvise(memory, rounded, MADV_HUGEPAGE);
#endif
  return memory;
}

void FreePixelMemory(void* memory, std::size_t bytes) noexcept {
  if (bytes < kLargePixelMemory) {
    ::operator delete(memory);
  } else {
    ::operator delete(memory, std::align_val_t{kLargePage});
  }
}

}  // namespace rupomo::platform
