#include "platform/xxh3_avx2.h"

// On x86-64 this unit is compiled with -mavx2 (CMakeLists.txt). It holds
// nothing but the hash's code, all of it with internal linkage
// (XXH_INLINE_ALL), and no header with inline functions of its own: no
// inline function that another unit shares (and the linker might pick from
// here) is compiled for AVX2; only the update below is.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kalidor {

void Xxh3Avx2Update(void* state, const void* data, std::size_t size) {
  (void)XXH3_128bits_update(static_cast<XXH3_state_t*>(state), data, size);
}

}  // namespace kalidor
