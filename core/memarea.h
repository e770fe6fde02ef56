/*
** Memory areas and expression areas.
**
** A MemArea hands out words and is freed only as a whole. Expression nodes
** come from the area on top of the expression-area stack (DAGAlloc); records
** of other lifetimes come from areas of their own (area_create/WordAlloc).
*/
#ifndef TAVIX_CORE_MEMAREA_H
#define TAVIX_CORE_MEMAREA_H

#include "core/dag.h"

/* Area flags */
enum { AREA_ALIGN = 1,     /* keep returned words at 8-byte addresses */
       AREA_NOZERO = 2,    /* do not zero what is handed out */
       AREA_FULL_BLOCKS = 4 };  /* open full-size blocks from the first one on */

typedef struct MemArea {
    ALGEB *blocks;      /* newest first; word 0 of a block links the next */
    ALGEB *chunks;      /* large requests, linked the same way */
    ALGEB flags;
    ALGEB capacity;     /* words in the newest block */
    ALGEB *freelist;    /* records given back, linked through word 0 */
    ALGEB used;         /* words used in the newest block */
    ALGEB total;        /* words requested since made or last freed */
    const char *name;
} MemArea;

/* Requests of this many words or more get a chunk of their own. */
enum { AREA_CHUNK_WORDS = 512, AREA_MAX_BLOCK = 1022 };

typedef int (*WalkCallback)(ALGEB *slot, void *a, void *b);

#ifdef __cplusplus
extern "C" {
#endif

FRONTCORE_API extern MemArea Areaarea;

FRONTCORE_API void initarea(MemArea *area, ALGEB flags, const char *name);
FRONTCORE_API MemArea *area_create(ALGEB flags, const char *name);
/* As area_create, but NULL when the master area cannot grow, for callers
   that report the failure instead of ending the evaluation. */
MemArea *area_try_create(ALGEB flags, const char *name);
FRONTCORE_API ALGEB *WordAlloc(MemArea *area, ALGEB n);
FRONTCORE_API void freearea(MemArea *area);
/* As freearea, but the newest block (unless it is one of the large ones of
   an area grown huge) stays with the area, cleared, and the next words come
   from it: for an area emptied and filled again many times, which then
   asks the system allocator, or the cache of blocks, for nothing while
   what it holds fits a block. */
void area_reset(MemArea *area);
FRONTCORE_API void area_dispose(MemArea *area);
FRONTCORE_API MemArea *getMemArea(void);
FRONTCORE_API void initLocalMemArea(void);
FRONTCORE_API ALGEB *WordCalloc(ALGEB n);

/* The do-nothing release hook, exported under three names. */
FRONTCORE_API void release_space(...);
FRONTCORE_API void area_list(...);
FRONTCORE_API void FreeParseTavixData(...);

FRONTCORE_API void initLocalMemStack(void);
FRONTCORE_API void CreateDAGArea(void);
FRONTCORE_API void PushDAGArea(MemArea *area);
FRONTCORE_API MemArea *PopDAGArea(void);
FRONTCORE_API int localMemStackDepth(void);
FRONTCORE_API ALGEB *DAGAlloc(ALGEB n);
FRONTCORE_API void FreeDAGArea(void);
FRONTCORE_API ALGEB TotalSizeDAGArea(void);
FRONTCORE_API void FreeStaticDAGArea(void);

FRONTCORE_API void ProtectFromGC(ALGEB x);
FRONTCORE_API int AllowGC(ALGEB x);
FRONTCORE_API int DisposeProtected(ALGEB x);

FRONTCORE_API int WalkDAG(ALGEB *slot, WalkCallback callback, void *a, void *b);

#ifdef __cplusplus
}
#endif

/* The common case of WordAlloc, for callers that make many small requests:
   the next n words of the newest block, already zeroed as the whole block
   was when it was opened; null when the request needs more than that (a
   new block, a chunk, a record given back, alignment), which WordAlloc
   then serves. */
inline ALGEB *WordAllocInBlock(MemArea *area, ALGEB n)
{
    if (area->freelist || (area->flags & AREA_ALIGN) || area->used > area->capacity ||
        area->capacity - area->used < n)
        return nullptr;
    area->total += n;
    ALGEB *p = area->blocks + area->used + 1;
    area->used += n;
    return p;
}

/* Ends the process as exhausted expression memory does ("Execution Stopped:
   Memory allocation failed", status -1). */
[[noreturn]] void MemoryExhausted(void);

/* The area that receives new nodes right now. */
MemArea *CurrentDAGArea(void);
/* The area of nodes that live as long as the process (the shared NULL and
   the common constants): never freed by FreeDAGArea or ReleaseDAGs. */
MemArea *PermanentArea(void);
/* Sends every node the calling thread makes to `area` (null: back to the
   stack's current area) without touching the stack; returns the area that
   was set before. The core builds its lasting constants this way. */
MemArea *RedirectDAGAlloc(MemArea *area);
/* Allocates a node's words from a given area (with the flag word of the
   32-bit build); null when the system allocator fails. */
ALGEB *NodeAllocIn(MemArea *area, ALGEB n);

/* Zeroed memory of a mapping of its own (host_map_pages), for the large
   blocks and tables of a layout; null when it cannot be had. A mapping
   given back is kept for the next request of the same length while the
   kept ones stay within a bound. */
void *area_map_bytes(size_t bytes);
void area_unmap_bytes(void *start, size_t bytes);

/* While a hold is open every mapping given back is kept, whatever the
   bound, and an area grown large takes any kept one as a block; when the
   last hold closes, what is kept beyond the bound goes back to the system.
   For work that frees large tables before it fills a large area.
   area_hold_mappings opens a hold of the calling thread, which
   area_release_mappings closes (they nest). */
void area_hold_mappings(void);
void area_release_mappings(void);
/* The bytes of the mappings kept for later requests. */
size_t area_kept_mapping_bytes(void);

/* Room for a layout's table (a word map, the label graph's arrays): from a
   megabyte on a mapping of its own (as area_map_bytes gives, one kept from
   before cleared only when zero is set), below it the heap, zeroed when
   zero is set; null when it cannot be had. Given back by area_table_free
   with the same length. */
void *area_table_alloc(size_t bytes, bool zero);
void area_table_free(void *start, size_t bytes);

/* Deepest expression nesting that the recursive walks follow (copies,
   WalkDAG, rtable walks, numbers in numbers). A level of a copy or a walk
   takes about 80 bytes of a Linux x86-64 stack and twice that on Windows
   x64: 2500 levels keep either well inside Windows' default megabyte, which
   10000 overflowed. Expressions from outside nest less deep anyway
   (DOTM_MAX_NESTING). */
enum { TVX_MAX_NESTING = 2500 };

#endif
