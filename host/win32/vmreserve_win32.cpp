/*
 * Reserves address space without memory behind it, or maps pages ready for use, and gives either
 * back.
 */
#include "host/vmreserve.h"

#include <windows.h>

extern "C" void *host_reserve_address_space(size_t bytes)
{
    // Touching this range faults until pages in it are committed.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_READWRITE);
}

extern "C" void host_release_address_space(void *start, size_t)
{
    // MEM_RELEASE frees the whole range and demands size 0, so the caller's size is not used.
    if (start != nullptr)
        VirtualFree(start, 0, MEM_RELEASE);
}

/* Large pages need a privilege that ordinary accounts lack: plain pages. */
extern "C" void *host_map_pages(size_t bytes)
{
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

extern "C" void host_unmap_pages(void *start, size_t)
{
    if (start != nullptr)
        VirtualFree(start, 0, MEM_RELEASE);
}
