/*
 * Reports this process's current and peak resident memory in bytes, with 0 standing for a figure
 * that could not be had.
 */
#include "host/memory.h"

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

extern "C" size_t host_resident_bytes(void)
{
    // The second field of statm: resident pages.
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    unsigned long size = 0, resident = 0;
    int got = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    long page = sysconf(_SC_PAGESIZE);
    // statm counts pages: 500 resident pages of 4096 bytes give 2048000.
    return got == 2 && page > 0 ? (size_t)resident * (size_t)page : 0;
}

extern "C" size_t host_peak_resident_bytes(void)
{
    // Linux counts ru_maxrss in kilobytes.
    struct rusage usage;
    return getrusage(RUSAGE_SELF, &usage) == 0 ? (size_t)usage.ru_maxrss * 1024 : 0;
}
