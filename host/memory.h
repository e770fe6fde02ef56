/*
** The host layer's view of the process's memory: how much of it is resident
** right now and at its peak, for the benchmarks that check that memory stays
** flat or within a bound.
*/
#ifndef TAVIX_HOST_MEMORY_H
#define TAVIX_HOST_MEMORY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the process now in physical memory (the working set on
   Windows), or 0 when the system does not tell. */
size_t host_resident_bytes(void);

/* The most bytes the process has had in physical memory at once (the peak
   working set on Windows), or 0 when the system does not tell. */
size_t host_peak_resident_bytes(void);

#ifdef __cplusplus
}
#endif

#endif
