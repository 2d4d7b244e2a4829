#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace kalidor {

void* AllocateHugeBlock(std::size_t bytes) {
  // One huge page more than asked for, so that an aligned start lies inside;
  // the parts before and after it are given back at once.
  const std::size_t mapped = bytes + kHugePageBytes;
  void* region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(region);
  const std::uintptr_t aligned =
      (start + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
  const std::size_t head = aligned - start;
  const std::size_t tail = mapped - head - bytes;
  if (head > 0) munmap(region, head);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Only advice: without huge pages the block works the same.
  (void)madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

void FreeHugeBlock(void* block, std::size_t bytes) noexcept { munmap(block, bytes); }

}  // namespace kalidor
