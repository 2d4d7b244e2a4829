// Big blocks of memory for structures that fill millions of entries. A block
// is aligned to a huge page and marked for the kernel's transparent huge
// pages (where they are enabled for programs that ask): filling it then costs
// one page fault for each 2 MiB instead of one for each 4 KiB, which is a
// good part of the time a big folder tree takes to build.
#pragma once

#include <cstddef>

namespace kalidor {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// A block of `bytes` (a multiple of kHugePageBytes), aligned to
// kHugePageBytes, not yet touched. Throws std::bad_alloc when there is no
// room. The caller gives it back with FreeHugeBlock and the same size.
void* AllocateHugeBlock(std::size_t bytes);
void FreeHugeBlock(void* block, std::size_t bytes) noexcept;

}  // namespace kalidor
