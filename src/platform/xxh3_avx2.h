// The XXH3 hash's update compiled for AVX2 (this unit alone is compiled so),
// for the checksums of the transfer record: about two and a half times the
// speed of the SSE2 form every x86-64 processor runs, which the rest of the
// program is compiled for. The hash values are the same in every form; only
// how many bytes one instruction takes differs.
//
// Only a caller that has seen the processor run AVX2 instructions
// (__builtin_cpu_supports, in a unit compiled for every x86-64 processor)
// may call it: anything in this unit may hold AVX2 instructions. The state
// is the caller's (platform/checksum.cpp), as its XXH3_128bits_update would
// take it. Any thread; one state per thread at a time.
#pragma once

#include <cstddef>

namespace kalidor {

// Adds `size` bytes to the XXH3 state `state` (an XXH3_state_t of
// xxhash.h, made with XXH_INLINE_ALL), as XXH3_128bits_update does.
void Xxh3Avx2Update(void* state, const void* data, std::size_t size);

}  // namespace kalidor
