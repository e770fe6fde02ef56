#include "host/vmreserve.h"

#include <stdint.h>
#include <sys/mman.h>

extern "C" void *host_reserve_address_space(size_t bytes)
{
    void *p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

extern "C" void host_release_address_space(void *start, size_t bytes)
{
    if (start != nullptr)
        munmap(start, bytes);
}

/* Whole large pages from a megabyte on, so that the system can align the
   mapping and back all of it with them. */
static size_t mapped_length(size_t bytes)
{
    const size_t large = (size_t)2 << 20;
    if (bytes < large / 2 || bytes > SIZE_MAX - large)
        return bytes;
    return (bytes + large - 1) / large * large;
}

extern "C" void *host_map_pages(size_t bytes)
{
    bytes = mapped_length(bytes);
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    /* Only advice: a system without large pages (or an emulator) refuses
       it, and the small pages serve. */
    (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

extern "C" void host_unmap_pages(void *start, size_t bytes)
{
    if (start != nullptr)
        munmap(start, mapped_length(bytes));
}
