#include "host/system/allocatortuning.h"

#include <cstdlib> // names the C library, so that __GLIBC__ is known below

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quilltide {

void AllocatorTuning::forLongRun() {
#if defined(__GLIBC__)
    // glibc's defaults, held fixed rather than adjusted upwards after each large free.
    constexpr int kThresholdBytes = 128 * 1024;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, kThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kThresholdBytes);
#endif
}

} // namespace quilltide
