/*
 * Tunes glibc's malloc to keep large freed blocks, and trims on request.
 */
#include "shared/allocator.h"

#include <malloc.h>

void keepLargeBlocksInHeap()
{
    mallopt(M_MMAP_THRESHOLD, 128 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

void releaseFreedMemory()
{
    malloc_trim(0);
}
