#include "host/vmreserve.h"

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
