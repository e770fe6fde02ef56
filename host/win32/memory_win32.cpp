/*
 * Reports the current and the peak working set of this process in bytes, both from
 * GetProcessMemoryInfo, with 0 when the query fails.
 */
#include "host/memory.h"

#include <windows.h>
#include <psapi.h>

extern "C" size_t host_resident_bytes(void)
{
    PROCESS_MEMORY_COUNTERS counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.WorkingSetSize;
}

extern "C" size_t host_peak_resident_bytes(void)
{
    PROCESS_MEMORY_COUNTERS counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.PeakWorkingSetSize;
}
