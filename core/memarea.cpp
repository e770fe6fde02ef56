/*
** Memory areas, the expression-area stack and the node walk.
*/
#include "core/memarea.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SANITIZE_ADDRESS__)
#define TVX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVX_ASAN 1
#endif
#endif
#ifdef TVX_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define POISON(p, bytes) ASAN_POISON_MEMORY_REGION(p, bytes)
#define UNPOISON(p, bytes) ASAN_UNPOISON_MEMORY_REGION(p, bytes)
/* The leak checker scans the heap, not mappings of our own: without this,
   heap blocks linked only from a mapped block would count as leaked. */
#define ROOT(p, bytes) __lsan_register_root_region(p, bytes)
#define UNROOT(p, bytes) __lsan_unregister_root_region(p, bytes)
#else
#define POISON(p, bytes) ((void)(p), (void)(bytes))
#define UNPOISON(p, bytes) ((void)(p), (void)(bytes))
#define ROOT(p, bytes) ((void)(p), (void)(bytes))
#define UNROOT(p, bytes) ((void)(p), (void)(bytes))
#endif

#include "core/errors.h"
#include "core/rtable.h"
#include "host/process.h"
#include "host/vmreserve.h"

/* ------------------------------------------------------------------ areas */

void MemoryExhausted(void)
{
    host_write(HOST_STDERR, "Execution Stopped: Memory allocation failed\n", 44);
    host_exit(-1);
}

MemArea Areaarea = {nullptr, nullptr, 0, AREA_MAX_BLOCK, nullptr, AREA_MAX_BLOCK + 1, 0, "Areaarea"};

static bool g_localMaster;
static pthread_key_t g_masterKey;

ALGEB *WordCalloc(ALGEB n)
{
    return static_cast<ALGEB *>(calloc((size_t)n, sizeof(ALGEB)));
}

void initarea(MemArea *area, ALGEB flags, const char *name)
{
    area->blocks = nullptr;
    area->chunks = nullptr;
    area->flags = flags;
    area->capacity = 6;
    area->freelist = nullptr;
    area->used = 7;
    area->total = 0;
    area->name = name;
}

/*
** Blocks of the largest capacity that freed areas give back are kept for the
** areas that open blocks next. The reply loop parses every message into an
** area of its own and frees it when the message is handled; handing those
** blocks to the system allocator each time made every message fault its
** memory in anew, which cost more than reading the text. The cache holds at
** most BLOCK_CACHE_BYTES, what a message of about 10 MB of .m text needs;
** beyond that, blocks go back to the system allocator as before. A kept
** block is zeroed again (unless the area asks not to be) when it is handed
** out, as calloc would.
**
** Each block carries hidden words before its link word: its capacity, so
** that freeing tells the largest blocks from the smaller first blocks of an
** area, and how many of its words after the link may have been written
** (BLOCK_DIRTY). A small result shown at the console writes a kilobyte or
** two of the 8 KB block its layout takes, so zeroing only those when the
** block is handed out again makes it as clean as clearing it all, for a
** fraction of the work. Two words on 64 bits (four on 32) keep the block at
** the alignment the system allocator gave. A kept block is linked through
** its link word.
*/
enum { BLOCK_HEAD_WORDS = 16 / sizeof(ALGEB) };
enum { BLOCK_WORDS = AREA_MAX_BLOCK + 1 + BLOCK_HEAD_WORDS };
enum { BLOCK_CACHE_BYTES = 32 << 20 };
enum { BLOCK_CAPACITY = 0, BLOCK_DIRTY = 1 };

static struct {
    pthread_mutex_t lock;
    ALGEB *head;        /* raw blocks, linked through their link words */
    size_t count;
} g_blockCache = {PTHREAD_MUTEX_INITIALIZER, nullptr, 0};

static ALGEB *cache_take(void)
{
    pthread_mutex_lock(&g_blockCache.lock);
    ALGEB *raw = g_blockCache.head;
    if (raw) {
        UNPOISON(raw, BLOCK_WORDS * sizeof(ALGEB));
        g_blockCache.head = reinterpret_cast<ALGEB *>(raw[BLOCK_HEAD_WORDS]);
        g_blockCache.count--;
    }
    pthread_mutex_unlock(&g_blockCache.lock);
    return raw;
}

static bool cache_put(ALGEB *raw)
{
    pthread_mutex_lock(&g_blockCache.lock);
    bool kept = g_blockCache.count < BLOCK_CACHE_BYTES / (BLOCK_WORDS * sizeof(ALGEB));
    if (kept) {
        raw[BLOCK_HEAD_WORDS] = reinterpret_cast<ALGEB>(g_blockCache.head);
        g_blockCache.head = raw;
        g_blockCache.count++;
        /* a node still used after its area was freed is reported */
        POISON(raw + BLOCK_HEAD_WORDS + 1, AREA_MAX_BLOCK * sizeof(ALGEB));
    }
    pthread_mutex_unlock(&g_blockCache.lock);
    return kept;
}

/*
** An area that has grown past BIG_AFTER_WORDS and finds the cache empty
** opens blocks of BIG_BLOCK_BYTES, each a mapping of its own from the host
** layer, which asks for large pages. A result of a million terms fills more
** than a gigabyte of areas: in 8 KB blocks from the system allocator that
** was one small-page fault for every 4 KB, each a trap to the hypervisor
** under a virtual machine, and those faults took more of the time than the
** layout. A fresh mapping is zero, so it needs no clearing either, and
** past the cache of mappings below it goes back to the system when the
** area is freed, so a huge result does not keep its memory. Small areas
** never reach the threshold and keep their blocks as before.
*/
enum { BIG_BLOCK_BYTES = 2 << 20 };
enum { BIG_AFTER_WORDS = (4 << 20) / sizeof(ALGEB) };
/* A chunk this large is a mapping of its own for the same reason, and so is
   a layout's table (area_table_alloc). */
enum { BIG_CHUNK_BYTES = 1 << 20 };

/*
** Mappings given back are kept, up to MAP_CACHE_BYTES, for the next request
** of the same length, and cleared then. A result of a few tens of
** megabytes shown again and again (a large matrix, a long polynomial) would
** otherwise map, fault in and unmap its large blocks and tables on every
** call, which cost more in the kernel than clearing them. Beyond the bound
** mappings go back to the system at once, so a huge result leaves little
** behind.
**
** While a hold is open every mapping given back is kept, and an area
** growing large takes any of them as a block: a layout frees its label
** tables, a hundred megabytes for a result of a million terms, just before
** its boxes fill hundreds of megabytes more, and under a hypervisor a page
** touched for the first time costs several times what clearing it again
** does. A thread holds for a stretch of its own work (area_hold_mappings,
** no lock: every layout opens one around the making of its boxes). When
** the thread's last hold closes, the kept mappings are brought back within
** the bound, so nothing past it outlives the call that held.
*/
enum { MAP_CACHE_BYTES = 64 << 20, MAP_CACHE_SLOTS = 64 };

static struct {
    pthread_mutex_t lock;
    void *start[MAP_CACHE_SLOTS];
    size_t bytes[MAP_CACHE_SLOTS];
    size_t total;
} g_mapCache = {PTHREAD_MUTEX_INITIALIZER, {}, {}, 0};

static thread_local int t_holds;       /* this thread's open stretches */
static thread_local bool t_keptOver;   /* kept past the bound in one */

/* Whether mappings given back are kept past the bound. */
static bool holding(void)
{
    return t_holds > 0;
}

/* Takes the kept mapping of slot i; the lock is held. */
static void *cache_slot_take(int i)
{
    void *p = g_mapCache.start[i];
    g_mapCache.start[i] = nullptr;
    g_mapCache.total -= g_mapCache.bytes[i];
    return p;
}

/* Gives back what is kept past the bound, the largest first (fewer calls,
   and the small ones kept serve more requests); called as the thread's
   last hold closes. */
static void cache_trim(void)
{
    void *drop[MAP_CACHE_SLOTS];
    size_t dropBytes[MAP_CACHE_SLOTS];
    int dropped = 0;
    pthread_mutex_lock(&g_mapCache.lock);
    while (g_mapCache.total > MAP_CACHE_BYTES) {
        int largest = -1;
        for (int i = 0; i < MAP_CACHE_SLOTS; i++)
            if (g_mapCache.start[i] && (largest < 0 || g_mapCache.bytes[i] > g_mapCache.bytes[largest]))
                largest = i;
        dropBytes[dropped] = g_mapCache.bytes[largest];
        drop[dropped++] = cache_slot_take(largest);
    }
    pthread_mutex_unlock(&g_mapCache.lock);
    for (int i = 0; i < dropped; i++) {
        UNPOISON(drop[i], dropBytes[i]);
        UNROOT(drop[i], dropBytes[i]);
        host_unmap_pages(drop[i], dropBytes[i]);
    }
}

/* A mapping of the system's; null when it cannot be had. */
static void *map_fresh(size_t bytes)
{
    void *p = host_map_pages(bytes);
    if (p)
        ROOT(p, bytes);
    return p;
}

/* A kept mapping, as it was left, and its length: one of exactly `bytes`,
   or when longer is set the largest of whole words that is longer; null
   when none is kept. */
static void *map_kept(size_t bytes, bool longer, size_t *got)
{
    void *p = nullptr;
    pthread_mutex_lock(&g_mapCache.lock);
    int best = -1;
    for (int i = 0; i < MAP_CACHE_SLOTS; i++) {
        if (!g_mapCache.start[i])
            continue;
        size_t b = g_mapCache.bytes[i];
        if (b == bytes) {
            best = i;
            break;
        }
        if (longer && b > bytes && b % sizeof(ALGEB) == 0 && (best < 0 || b > g_mapCache.bytes[best]))
            best = i;
    }
    if (best >= 0) {
        *got = g_mapCache.bytes[best];
        p = cache_slot_take(best);
    }
    pthread_mutex_unlock(&g_mapCache.lock);
    if (p)
        UNPOISON(p, *got);
    return p;
}

/* A mapping of bytes, zeroed when zero is set (a fresh one always is). */
static void *map_bytes(size_t bytes, bool zero)
{
    size_t got;
    void *p = map_kept(bytes, false, &got);
    if (!p)
        return map_fresh(bytes);
    if (zero)
        memset(p, 0, bytes);
    return p;
}

void *area_map_bytes(size_t bytes)
{
    return map_bytes(bytes, true);
}

void area_unmap_bytes(void *start, size_t bytes)
{
    if (!start)
        return;
    pthread_mutex_lock(&g_mapCache.lock);
    bool kept = false;
    const bool within = g_mapCache.total + bytes <= MAP_CACHE_BYTES;
    if (within || holding()) {
        for (int i = 0; i < MAP_CACHE_SLOTS && !kept; i++) {
            if (!g_mapCache.start[i]) {
                g_mapCache.start[i] = start;
                g_mapCache.bytes[i] = bytes;
                g_mapCache.total += bytes;
                kept = true;
            }
        }
        if (kept && !within)
            t_keptOver = true;
    }
    pthread_mutex_unlock(&g_mapCache.lock);
    if (kept) {
        POISON(start, bytes);
    } else {
        UNROOT(start, bytes);
        host_unmap_pages(start, bytes);
    }
}

void area_hold_mappings(void)
{
    t_holds++;
}

void area_release_mappings(void)
{
    if (t_holds > 0 && --t_holds == 0 && t_keptOver) {
        t_keptOver = false;
        cache_trim();
    }
}

size_t area_kept_mapping_bytes(void)
{
    pthread_mutex_lock(&g_mapCache.lock);
    size_t bytes = g_mapCache.total;
    pthread_mutex_unlock(&g_mapCache.lock);
    return bytes;
}

void *area_table_alloc(size_t bytes, bool zero)
{
    /* A kept mapping is cleared only when asked: the label graph's arrays,
       which write every element they use, are tens of megabytes for a
       large result shown again. */
    if (bytes >= BIG_CHUNK_BYTES)
        return map_bytes(bytes, zero);
    return zero ? calloc(1, bytes) : malloc(bytes);
}

void area_table_free(void *start, size_t bytes)
{
    if (bytes >= BIG_CHUNK_BYTES)
        area_unmap_bytes(start, bytes);
    else
        free(start);
}

/* Zeroes what was written of a block taken again, as calloc gives it, and
   no more: a layout's area is reset once per result shown, and a small
   result writes a few kilobytes of its 8 KB block, which were cleared whole
   before once more than 2 KB had been written. */
static void block_clear(ALGEB *block)
{
    ALGEB *raw = block - BLOCK_HEAD_WORDS;
    memset(block + 1, 0, (size_t)raw[BLOCK_DIRTY] * sizeof(ALGEB));
    raw[BLOCK_DIRTY] = 0;
}

/* Notes that the first `used` words after the link word of the block may
   have been written, when the block stops being its area's newest. A block
   an area that does not zero took from the cache keeps what was written
   before. */
static void block_retire(ALGEB *block, ALGEB used)
{
    ALGEB *raw = block - BLOCK_HEAD_WORDS;
    if (used > raw[BLOCK_CAPACITY])
        used = raw[BLOCK_CAPACITY];
    if (used > raw[BLOCK_DIRTY])
        raw[BLOCK_DIRTY] = used;
}

/* The area's newest block stops being written through the area. */
static void retire_newest(const MemArea *area)
{
    if (area->blocks)
        block_retire(area->blocks, area->used);
}

/*
** A kept mapping taken as a block is cleared a step at a time, just ahead
** of what the area hands out: the words are still in the cache when the
** area's records are written, and the rest of a mapping larger than what
** the area goes on to need is never cleared at all.
*/
enum { CLEAR_STEP_WORDS = (64 << 10) / sizeof(ALGEB) };

/* A block of `capacity` words after its link word (or, for an area grown
   large, of a mapping's length), and in *clean the words from its start
   that are zeroed as the area asks; null when the system allocator
   fails. */
static ALGEB *block_new(ALGEB capacity, bool zero, bool big, ALGEB *clean)
{
    if (capacity == AREA_MAX_BLOCK) {
        if (ALGEB *raw = cache_take()) {
            if (zero)
                block_clear(raw + BLOCK_HEAD_WORDS);
            *clean = capacity;
            return raw + BLOCK_HEAD_WORDS;
        }
        if (big) {
            size_t bytes = BIG_BLOCK_BYTES;
            /* while a hold is open, any longer kept mapping will do */
            ALGEB *raw = static_cast<ALGEB *>(map_kept(BIG_BLOCK_BYTES, holding(), &bytes));
            bool fresh = !raw;
            if (fresh)
                raw = static_cast<ALGEB *>(map_fresh(BIG_BLOCK_BYTES));
            if (raw) {
                raw[BLOCK_CAPACITY] = (ALGEB)(bytes / sizeof(ALGEB)) - 1 - BLOCK_HEAD_WORDS;
                raw[BLOCK_DIRTY] = 0;
                *clean = fresh || !zero ? raw[BLOCK_CAPACITY] : 0;
                return raw + BLOCK_HEAD_WORDS;
            }
        }
    }
    ALGEB *raw = WordCalloc(capacity + 1 + BLOCK_HEAD_WORDS);
    if (!raw)
        return nullptr;
    raw[BLOCK_CAPACITY] = capacity;
    *clean = capacity;
    return raw + BLOCK_HEAD_WORDS;
}

static void block_free(ALGEB *block)
{
    ALGEB *raw = block - BLOCK_HEAD_WORDS;
    if (raw[BLOCK_CAPACITY] == AREA_MAX_BLOCK && cache_put(raw))
        return;
    if (raw[BLOCK_CAPACITY] > AREA_MAX_BLOCK) {
        area_unmap_bytes(raw, ((size_t)raw[BLOCK_CAPACITY] + 1 + BLOCK_HEAD_WORDS) * sizeof(ALGEB));
        return;
    }
    free(raw);
}

/* Clears more of the newest block when it is a kept mapping not yet
   cleared as far as d more words; false when the block has no room. */
static bool clean_more(MemArea *area, ALGEB d)
{
    if (!area->blocks || area->used > area->capacity)
        return false;
    const ALGEB whole = (area->blocks - BLOCK_HEAD_WORDS)[BLOCK_CAPACITY];
    if (whole <= area->capacity || whole - area->used < d)
        return false;
    ALGEB upto = area->capacity + CLEAR_STEP_WORDS;
    if (upto < area->used + d)
        upto = area->used + d;
    if (upto > whole)
        upto = whole;
    memset(area->blocks + 1 + area->capacity, 0, (size_t)(upto - area->capacity) * sizeof(ALGEB));
    area->capacity = upto;
    return true;
}

/* Skips one word when the align flag asks for an 8-byte address. */
static ALGEB *aligned(const MemArea *area, ALGEB *p, ALGEB *skipped)
{
    *skipped = 0;
    if ((area->flags & AREA_ALIGN) && ((uintptr_t)p & 7) != 0) {
        *skipped = 1;
        return p + 1;
    }
    return p;
}

/*
** A request of chunk size that still fits a full block, in an area of full
** blocks: a layout's rows of a few hundred cells each ask for slot arrays
** of that size, hundreds a call, and a chunk from the system allocator and
** its return cost more than the block the cache hands out. Of the newest
** block and the one opened for the request, whichever has more room left
** goes on as the newest; the other is retired, so the words one of them
** loses are never more than the other would. Null when no block can be
** had.
*/
static ALGEB *chunk_in_block(MemArea *area, ALGEB n, ALGEB d, bool zero)
{
    ALGEB clean;
    ALGEB *block = block_new(AREA_MAX_BLOCK, zero, false, &clean);
    if (!block)
        return nullptr;
    const bool haveNewest = area->blocks && area->used <= area->capacity;
    const ALGEB roomBefore = haveNewest ? area->capacity - area->used : 0;
    ALGEB skipped;
    if (!haveNewest || clean - d > roomBefore) {
        retire_newest(area);
        block[0] = reinterpret_cast<ALGEB>(area->blocks);
        area->blocks = block;
        area->capacity = clean;
        ALGEB *p = aligned(area, block + 1, &skipped);
        area->used = n + skipped;
        return p;
    }
    ALGEB *p = aligned(area, block + 1, &skipped);
    block_retire(block, n + skipped);
    block[0] = area->blocks[0];
    area->blocks[0] = reinterpret_cast<ALGEB>(block);
    return p;
}

/* Every request that the fast path of WordAlloc does not serve. */
[[gnu::noinline]] static ALGEB *word_alloc_slow(MemArea *area, ALGEB n)
{
    /* No block or chunk can hold this many words; counting them with the
       words that link and align them would wrap round to a small request. */
    if (n > ((ALGEB)-1) / sizeof(ALGEB) - 3)
        return nullptr;
    bool zero = !(area->flags & AREA_NOZERO);
    if (area->freelist) {
        ALGEB *rec = area->freelist;
        area->freelist = reinterpret_cast<ALGEB *>(rec[0]);
        if (zero)
            memset(rec, 0, (size_t)n * sizeof(ALGEB));
        return rec;
    }
    area->total += n;
    ALGEB d = n + ((area->flags & AREA_ALIGN) ? 1 : 0);
    if ((area->used > area->capacity || area->capacity - area->used < d) && !clean_more(area, d)) {
        /* An area of full blocks serves what fits one from blocks: an
           8 KB one of its own while it is small, the next large block
           (as any request) once it has grown large. */
        const bool fitsBlock = (area->flags & AREA_FULL_BLOCKS) && d <= AREA_MAX_BLOCK;
        if (n >= AREA_CHUNK_WORDS && fitsBlock && area->total < BIG_AFTER_WORDS)
            return chunk_in_block(area, n, d, zero);
        if (n >= AREA_CHUNK_WORDS && !fitsBlock) {
            /* the link, the words and one to align them; a mapped chunk
               has its length before the link and the link's low bit set */
            const size_t bytes = ((size_t)n + 3) * sizeof(ALGEB);
            ALGEB *chunk = nullptr;
            ALGEB mapped = 0;
            if (bytes >= BIG_CHUNK_BYTES) {
                if (ALGEB *raw = static_cast<ALGEB *>(area_map_bytes(bytes))) {
                    raw[0] = (ALGEB)bytes;
                    chunk = raw + 1;
                    mapped = 1;
                }
            }
            if (!chunk && !(chunk = WordCalloc(n + 2)))
                return nullptr;
            chunk[0] = reinterpret_cast<ALGEB>(area->chunks) | mapped;
            area->chunks = chunk;
            ALGEB skipped;
            return aligned(area, chunk + 1, &skipped);
        }
        ALGEB cap = area->capacity;
        /* An area emptied and filled again many times over (a layout's)
           takes full-size blocks, which freed areas leave for the next one,
           rather than calling the system allocator for each of the small
           first blocks every time. */
        if (area->flags & AREA_FULL_BLOCKS || area->total >= BIG_AFTER_WORDS)
            cap = AREA_MAX_BLOCK;
        else if (cap <= AREA_MAX_BLOCK - 1)
            cap = cap * 2 + 2;
        while (cap < d)
            cap = cap * 2 + 2;
        ALGEB clean;
        ALGEB *block = block_new(cap, zero, area->total >= BIG_AFTER_WORDS, &clean);
        if (!block)
            return nullptr;
        retire_newest(area);
        block[0] = reinterpret_cast<ALGEB>(area->blocks);
        area->blocks = block;
        area->capacity = clean;
        area->used = 0;
        if (clean < d)
            clean_more(area, d);
    }
    ALGEB skipped;
    ALGEB *p = aligned(area, area->blocks + area->used + 1, &skipped);
    area->used += n + skipped;
    return p;
}

/*
** Most requests fit the newest block of an area that neither reuses records
** nor aligns: those take the next words without the work of the other
** cases, whose register saves kept out of line no longer burden them.
*/
ALGEB *WordAlloc(MemArea *area, ALGEB n)
{
    if (ALGEB *p = WordAllocInBlock(area, n))
        return p;
    return word_alloc_slow(area, n);
}

static void free_blocks(ALGEB *p)
{
    while (p) {
        ALGEB *next = reinterpret_cast<ALGEB *>(p[0]);
        block_free(p);
        p = next;
    }
}

static void free_chunks(ALGEB *p)
{
    while (p) {
        ALGEB *next = reinterpret_cast<ALGEB *>(p[0] & ~(ALGEB)1);
        if (p[0] & 1)
            area_unmap_bytes(p - 1, (size_t)p[-1]);
        else
            free(p);
        p = next;
    }
}

void freearea(MemArea *area)
{
    retire_newest(area);
    free_blocks(area->blocks);
    free_chunks(area->chunks);
    initarea(area, area->flags, area->name);
}

void area_reset(MemArea *area)
{
    ALGEB *keep = area->blocks;
    if (!keep || (keep - BLOCK_HEAD_WORDS)[BLOCK_CAPACITY] > AREA_MAX_BLOCK) {
        freearea(area);
        return;
    }
    if (area->used == 0 && !keep[0] && !area->chunks && !area->freelist) {
        area->total = 0;
        return;
    }
    free_blocks(reinterpret_cast<ALGEB *>(keep[0]));
    free_chunks(area->chunks);
    retire_newest(area);
    if (!(area->flags & AREA_NOZERO))
        block_clear(keep);
    keep[0] = 0;
    area->blocks = keep;
    area->chunks = nullptr;
    area->freelist = nullptr;
    area->used = 0;
    area->total = 0;
}

static void destroy_master(void *p)
{
    MemArea *m = static_cast<MemArea *>(p);
    retire_newest(m);
    free_blocks(m->blocks);
    free_chunks(m->chunks);
    free(m);
}

MemArea *getMemArea(void)
{
    if (!g_localMaster)
        return &Areaarea;
    MemArea *m = static_cast<MemArea *>(pthread_getspecific(g_masterKey));
    if (!m) {
        m = static_cast<MemArea *>(calloc(1, sizeof(MemArea)));
        if (!m)
            return &Areaarea;
        initarea(m, 0, "LocalMemArea");
        pthread_setspecific(g_masterKey, m);
    }
    return m;
}

void initLocalMemArea(void)
{
    if (!g_localMaster && pthread_key_create(&g_masterKey, destroy_master) == 0)
        g_localMaster = true;
}

enum { AREA_RECORD_WORDS = (sizeof(MemArea) + sizeof(ALGEB) - 1) / sizeof(ALGEB) };

/* Without per-thread master areas every thread takes its area records from
   Areaarea and gives them back to its free list: two threads doing so at
   once (two help-database handles opened on two threads, one closed while
   the other opens) would pop one record twice, and the second owner's
   memory would be freed under it. A thread's own master needs no lock. */
static pthread_mutex_t g_sharedMasterLock = PTHREAD_MUTEX_INITIALIZER;

namespace {

class MasterHold {
public:
    explicit MasterHold(MemArea *master) : locked_(master == &Areaarea)
    {
        if (locked_)
            pthread_mutex_lock(&g_sharedMasterLock);
    }
    ~MasterHold()
    {
        if (locked_)
            pthread_mutex_unlock(&g_sharedMasterLock);
    }
    MasterHold(const MasterHold &) = delete;
    MasterHold &operator=(const MasterHold &) = delete;

private:
    bool locked_;
};

}  // namespace

MemArea *area_try_create(ALGEB flags, const char *name)
{
    MemArea *master = getMemArea();
    MemArea *area;
    {
        MasterHold hold(master);
        area = reinterpret_cast<MemArea *>(WordAlloc(master, AREA_RECORD_WORDS));
    }
    if (area)
        initarea(area, flags, name);
    return area;
}

MemArea *area_create(ALGEB flags, const char *name)
{
    MemArea *area = area_try_create(flags, name);
    if (!area) {
        /* The master area could not grow: the caller has no area to work
           in, which is the same condition as exhausted expression memory. */
        MemoryExhausted();
    }
    return area;
}

void area_dispose(MemArea *area)
{
    if (!area)
        return;
    freearea(area);
    MemArea *master = getMemArea();
    MasterHold hold(master);
    ALGEB *rec = reinterpret_cast<ALGEB *>(area);
    rec[0] = reinterpret_cast<ALGEB>(master->freelist);
    master->freelist = rec;
}

void release_space(...) {}
void area_list(...) {}
void FreeParseTavixData(...) {}

/* ------------------------------------------------------ expression areas */

/*
** The stack holds eight areas in place and grows beyond that: a nested reply
** loop that pushes a ninth area must get that area back from its pop, or it
** would free an area that an outer loop still uses.
*/
struct DAGAreaStack {
    int active;
    MemArea deflt;
    MemArea **slots;        /* inline_slots, or a heap array once grown */
    MemArea *inline_slots[8];
    int32_t depth;
    int32_t capacity;
};

static DAGAreaStack g_stack;
static MemArea g_sdagArea = {nullptr, nullptr, 0, 6, nullptr, AREA_MAX_BLOCK + 1, 0, "sdagArea"};
static MemArea g_permanent = {nullptr, nullptr, 0, 6, nullptr, 7, 0, "permanent"};
static bool g_localStack;
static pthread_key_t g_stackKey;

static void stack_init(DAGAreaStack *s)
{
    initarea(&s->deflt, 0, "DAG-DEFAULT");
    memset(s->inline_slots, 0, sizeof s->inline_slots);
    s->slots = s->inline_slots;
    s->capacity = 8;
    s->slots[0] = &s->deflt;
    s->depth = 0;
    s->active = 1;
}

static void destroy_stack(void *p)
{
    DAGAreaStack *s = static_cast<DAGAreaStack *>(p);
    freearea(&s->deflt);
    if (s->slots != s->inline_slots)
        free(s->slots);
    free(s);
}

static DAGAreaStack *stack(void)
{
    if (!g_localStack)
        return &g_stack;
    DAGAreaStack *s = static_cast<DAGAreaStack *>(pthread_getspecific(g_stackKey));
    if (!s) {
        s = static_cast<DAGAreaStack *>(calloc(1, sizeof(DAGAreaStack)));
        if (!s) {
            MemoryExhausted();
        }
        stack_init(s);
        pthread_setspecific(g_stackKey, s);
    }
    return s;
}

void initLocalMemStack(void)
{
    if (!g_localStack && pthread_key_create(&g_stackKey, destroy_stack) == 0)
        g_localStack = true;
}

void CreateDAGArea(void)
{
    DAGAreaStack *s = stack();
    if (!s->active)
        stack_init(s);
}

void PushDAGArea(MemArea *area)
{
    DAGAreaStack *s = stack();
    if (!s->active)
        stack_init(s);
    if (s->depth + 1 >= s->capacity) {
        int32_t cap = s->capacity * 2;
        MemArea **grown = static_cast<MemArea **>(calloc((size_t)cap, sizeof(MemArea *)));
        if (!grown) {
            MemoryExhausted();
        }
        memcpy(grown, s->slots, (size_t)s->capacity * sizeof(MemArea *));
        if (s->slots != s->inline_slots)
            free(s->slots);
        s->slots = grown;
        s->capacity = cap;
    }
    s->slots[++s->depth] = area;
}

MemArea *PopDAGArea(void)
{
    DAGAreaStack *s = stack();
    if (!s->active || s->depth == 0)
        return nullptr;
    return s->slots[s->depth--];
}

int localMemStackDepth(void)
{
    return stack()->depth;
}

/* While set, nodes of this thread go here whatever the stack holds. */
static thread_local MemArea *g_redirect;

MemArea *RedirectDAGAlloc(MemArea *area)
{
    MemArea *before = g_redirect;
    g_redirect = area;
    return before;
}

MemArea *CurrentDAGArea(void)
{
    if (g_redirect)
        return g_redirect;
    DAGAreaStack *s = stack();
    return s->active ? s->slots[s->depth] : &g_sdagArea;
}

MemArea *PermanentArea(void)
{
    return &g_permanent;
}

ALGEB *NodeAllocIn(MemArea *area, ALGEB n)
{
#if TVX_WORD_BITS == 64
    return WordAlloc(area, n);
#else
    if (n == (ALGEB)-1)   /* with the flag word, no size at all */
        return nullptr;
    ALGEB *p = WordAlloc(area, n + 1);
    return p ? p + 1 : nullptr;
#endif
}

ALGEB *DAGAlloc(ALGEB n)
{
    ALGEB *p = NodeAllocIn(CurrentDAGArea(), n);
    if (!p) {
        MemoryExhausted();
    }
    return p;
}

void FreeDAGArea(void)
{
    DAGAreaStack *s = stack();
    if (s->active)
        freearea(&s->deflt);
}

ALGEB TotalSizeDAGArea(void)
{
    return stack()->deflt.total;
}

void FreeStaticDAGArea(void)
{
    freearea(&g_sdagArea);
}

/* ------------------------------------------------------- GC protection */

/* Callers protect what an evaluation returned, which may be an immediate
   word or missing: there is no header to mark, and nothing to collect. */
void ProtectFromGC(ALGEB x)
{
    if (IsNode(x))
        SetHeaderBit(x, HB_PROTECTED);
}

int AllowGC(ALGEB x)
{
    if (!IsNode(x) || !TestHeaderBit(x, HB_PROTECTED))
        return 0;
    ClearHeaderBit(x, HB_PROTECTED);
    return 1;
}

int DisposeProtected(ALGEB x)
{
    return AllowGC(x);
}

/* ------------------------------------------------------------- the walk */

static int walk_slot(ALGEB *slot, WalkCallback cb, void *a, void *b, int depth)
{
    if (!slot || *slot == 0 || !cb)
        return 0;
    ALGEB x = *slot;
    int r = cb(slot, a, b);
    if (r == 1 || r == 2 || IsImmediate(x))
        return r;
    if (depth >= TVX_MAX_NESTING) {
        userror("expression nesting too deep");
        return 1;
    }
    DAGType t = DAGTypeOf(x);
    ALGEB len = DAGLength(x);
    switch (t) {
    case SERIES:
        /* the expression and the coefficients; exponents are not visited */
        if (len > 1) {
            int c = walk_slot(DAGWords(x) + 1, cb, a, b, depth + 1);
            if (c == 1)
                return 1;
            r = c;
        }
        for (size_t i = 2; i < len; i += 2) {
            int c = walk_slot(DAGWords(x) + i, cb, a, b, depth + 1);
            if (c == 1)
                return 1;
            r = c;
        }
        return r;
    case RTABLE:
        return RTableWalkAt(x, walk_slot, cb, a, b, depth + 1);
    case RATIONAL: case FLOAT: case COMPLEX: case MEMBER: case TABLEREF: case DCOLON:
    case CATENATE: case POWER: case PROD: case SUM: case PROC: case RANGE: case SET:
    case TABLE: case ERROR: case TRY: case RETURN: case BREAK: case NEXT: case USE:
    case HASH: case HASHTAB:
        break;
    default:
        if ((t >= FUNCTION && t <= LIST) || (t >= MODDEF && t <= STATSEQ))
            break;
        return r;
    }
    for (size_t i = 1; i < len; i++) {
        int c = walk_slot(DAGWords(x) + i, cb, a, b, depth + 1);
        if (c == 1)
            return 1;
        r = c;
    }
    return r;
}

int WalkDAG(ALGEB *slot, WalkCallback callback, void *a, void *b)
{
    return walk_slot(slot, callback, a, b, 0) == 0 ? 1 : 0;
}
