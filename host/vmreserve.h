/*
** Reserving address space without committing memory, so that a large
** contiguous range stays free for a library that is loaded later.
*/
#ifndef TAVIX_HOST_VMRESERVE_H
#define TAVIX_HOST_VMRESERVE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The start of the reserved range, or null when it cannot be reserved. */
void *host_reserve_address_space(size_t bytes);

/* Gives a reservation back (null is ignored). */
void host_release_address_space(void *start, size_t bytes);

/* Committed, zeroed memory of its own mapping, for the large blocks of the
   expression and layout areas; null when it cannot be had. Where the system
   can back such a mapping with large pages it is asked to: a large result
   touches hundreds of megabytes, and under a hypervisor each small-page
   fault costs more than filling the page. */
void *host_map_pages(size_t bytes);

/* Gives a mapping of host_map_pages back (null is ignored). */
void host_unmap_pages(void *start, size_t bytes);

#ifdef __cplusplus
}
#endif

#endif
