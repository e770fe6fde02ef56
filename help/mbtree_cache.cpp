/*
** The block cache of one call: copies of the blocks read, by handle and
** block number, up to a fixed number of blocks (a call that reads more goes
** on reading the rest from the file).
**
** Its room outlives the call so that the next call need not allocate it
** again, but its contents do not: clearing starts a new generation, and a
** slot of an older generation counts as empty.
*/
#include "help/mbtree_cache.h"

#include <string.h>

#include <memory>
#include <new>
#include <vector>

namespace {

/* 4 MB of 1024-byte blocks, in a table at most half full. */
const size_t kMaxBlocks = 4096, kSlots = 2 * kMaxBlocks;

struct Slot {
    const mbtree *h;
    uint32_t block;
    uint32_t generation;   /* this call's, or the slot is empty */
    uint32_t index;        /* of the copy */
};

}  // namespace

struct MBTreeCache {
    std::vector<Slot> slots;
    std::vector<std::unique_ptr<unsigned char[]>> copies;   /* each of copy_size bytes */
    int32_t copy_size = 0;
    uint32_t used = 0;
    uint32_t generation = 1;

    size_t start(const mbtree *h, uint32_t block) const
    {
        uint64_t k = (uint64_t)(uintptr_t)h * 0x9E3779B97F4A7C15ull ^ (uint64_t)block * 0xC2B2AE3D27D4EB4Full;
        return (size_t)(k >> 40) & (kSlots - 1);
    }
};

MBTreeCache *mbtree_cache_create(void)
{
    return new (std::nothrow) MBTreeCache;
}

void mbtree_cache_dispose(MBTreeCache *cache)
{
    delete cache;
}

void mbtree_use_cache(mbtree *h, MBTreeCache *cache)
{
    h->cache = cache;
}

bool mbtree_cache_find(MBTreeCache *cache, const mbtree *h, uint32_t block, unsigned char *buf)
{
    if (cache->used == 0 || h->block_size != cache->copy_size)
        return false;
    for (size_t i = cache->start(h, block);; i = (i + 1) & (kSlots - 1)) {
        const Slot &s = cache->slots[i];
        if (s.generation != cache->generation)
            return false;
        if (s.h == h && s.block == block) {
            memcpy(buf, cache->copies[s.index].get(), (size_t)h->block_size);
            return true;
        }
    }
}

void mbtree_cache_keep(MBTreeCache *cache, const mbtree *h, uint32_t block, const unsigned char *buf)
{
    if (cache->used >= kMaxBlocks)
        return;
    /* a cache that cannot grow only reads more from the file */
    try {
        if (cache->slots.empty())
            cache->slots.assign(kSlots, Slot{nullptr, 0, 0, 0});
        if (h->block_size != cache->copy_size) {
            if (cache->used > 0)
                return;   /* one block size per call; the others read from the file */
            cache->copies.clear();
            cache->copy_size = h->block_size;
        }
        if (cache->used == cache->copies.size())
            cache->copies.emplace_back(new unsigned char[(size_t)h->block_size]);
    } catch (const std::bad_alloc &) {
        return;
    }
    size_t i = cache->start(h, block);
    while (cache->slots[i].generation == cache->generation)
        i = (i + 1) & (kSlots - 1);
    memcpy(cache->copies[cache->used].get(), buf, (size_t)h->block_size);
    cache->slots[i] = Slot{h, block, cache->generation, cache->used++};
}

void mbtree_cache_clear(MBTreeCache *cache)
{
    cache->used = 0;
    if (++cache->generation == 0) {
        /* after 2^32 calls the oldest slots would look current again */
        cache->generation = 1;
        for (Slot &s : cache->slots)
            s.generation = 0;
    }
}
