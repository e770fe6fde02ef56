/*
** Hash tables of expression words.
**
** A HASHTAB is itself a node: a power-of-two number of bucket words, each 0
** or a HASH chain. A chain is a flat array of (key, value) pairs at words
** 1-2, 3-4, ...; the first zero key ends it and its last pair slot always
** stays empty. Keys are non-zero words (expression words, ordinals, string
** hashes). Tables and chains live in the expression area that was current
** when they were made or grew, and go with it.
*/
#ifndef TAVIX_CORE_HASHTAB_H
#define TAVIX_CORE_HASHTAB_H

#include "core/dag.h"

/* What search answers for a key that is not in the table (never null, so
   that callers can tell "absent" from a table that was never made). */
#define HASH_NOT_FOUND (reinterpret_cast<ALGEB *>(2))

/* Length of a new chain: room for two pairs and the empty end slot. */
enum { HASH_CHAIN_LENGTH = 7 };

/* Where an iteration stands: bucket word index, pair word index in that
   bucket's chain, the table; (-1, -1, 0) after the last pair. */
typedef struct HashIterator {
    SWORD bucket;
    SWORD pair;
    ALGEB table;
} HashIterator;

#ifdef __cplusplus
extern "C" {
#endif

FRONTCORE_API ALGEB newhashtab(ALGEB buckets);
FRONTCORE_API ALGEB *search(ALGEB key, ALGEB table);
FRONTCORE_API ALGEB *hashinsert(ALGEB key, ALGEB value, ALGEB table);
FRONTCORE_API void hashdelete(ALGEB key, ALGEB table);
FRONTCORE_API void clearhash(ALGEB table, int drop);
FRONTCORE_API ALGEB hashcount(ALGEB table);
FRONTCORE_API void hashdispose(ALGEB table);
FRONTCORE_API int hashfirst(ALGEB table, HashIterator *it);
FRONTCORE_API ALGEB *hashcurrent(HashIterator *it);
FRONTCORE_API ALGEB *hashnext(HashIterator *it);

/* XXH3-64 with a fixed seed (XXH32 in the 32-bit build), never 0. */
FRONTCORE_API ALGEB hashstring(const char *text);
FRONTCORE_API ALGEB hashnstring(const char *bytes, size_t n);

#ifdef __cplusplus
}
#endif

/* The put table: a HASHTAB the front end replaces per statement and empties
   when the kernel starts over; 0 while there is none. */
FRONTCORE_API extern ALGEB puttab;

/* Index of the bucket word of a key in a table of n buckets (n a power of
   two). Shifts are taken on 64 bits, so a 32-bit key sees zeros above. */
static inline ALGEB HashBucketWord(ALGEB key, ALGEB n)
{
    uint64_t k = key;
    return 1 + (ALGEB)((k ^ (k >> 32) ^ (k >> 12) ^ (k >> 3)) & (n - 1));
}

/* The bucket word of a key in a table. */
ALGEB *HashBucket(ALGEB key, ALGEB table);
/* hashinsert for a caller that has just walked the key's chain and knows
   the word index `end` of its first empty pair (1 when the bucket is empty),
   so that the pairs are not walked a second time. */
ALGEB *HashAppend(ALGEB *bucket, ALGEB end, ALGEB key, ALGEB value, ALGEB table);

/* A raw hash value made fit to be a key: 0 would end a chain. */
static inline ALGEB NonZeroHash(ALGEB h) { return h ? h : 1; }

#endif
