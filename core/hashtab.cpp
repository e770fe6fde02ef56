/*
** Hash tables of expression words: buckets, HASH chains and iteration.
*/
#include "core/hashtab.h"

#include <string.h>

#include "core/dagutil.h"
#include "core/memarea.h"

// Stores key/value words in bucket chains that are replaced as they grow. Lookups, inserts and
// deletes pick the chain through HashBucket; hashinsert walks to the first empty pair and leaves
// the storing to HashAppend. HashAppend may put another chain in the bucket word, so a pointer to
// a pair should not be kept across an insert. Deletion moves pairs to keep the used ones
// contiguous, because the walks stop at the first zero key.
ALGEB puttab;

ALGEB newhashtab(ALGEB buckets)
{
    /* The bucket index is a mask, so only a power of two gives every key a
       word inside the table. */
    ALGEB n = 1;
    // A request for 5 buckets ends with n = 8, a node of 9 words with its header; 0 or 1 gives one
    // bucket.
    while (n < buckets && n <= TVX_LENGTH_MASK / 2)
        n <<= 1;
    /* a count past the largest power of two a node holds: newl2 refuses
       the length rather than let it run into the type bits */
    ALGEB t = newl2(n < buckets ? TVX_LENGTH_MASK + 1 : n + 1, HDR(HASHTAB));
    memset(DAGWords(t) + 1, 0, (size_t)n * sizeof(ALGEB));
    return t;
}

static ALGEB bucket_count(ALGEB table) { return DAGLength(table) - 1; }

ALGEB *HashBucket(ALGEB key, ALGEB table)
{
    return DAGWords(table) + HashBucketWord(key, bucket_count(table));
}

ALGEB *search(ALGEB key, ALGEB table)
{
    if (!IsNode(table))
        return HASH_NOT_FOUND;
    ALGEB chain = *HashBucket(key, table);
    if (!chain)
        return HASH_NOT_FOUND;
    ALGEB *w = DAGWords(chain);
    ALGEB len = DAGLength(chain);
    for (ALGEB i = 1; i + 1 < len && w[i] != 0; i += 2)
        if (w[i] == key)
            return w + i;
    return HASH_NOT_FOUND;
}

ALGEB *HashAppend(ALGEB *bucket, ALGEB end, ALGEB key, ALGEB value, ALGEB table)
{
    ALGEB chain = *bucket;
    if (!chain) {
        ALGEB full = newl1(HDR(HASH) | HASH_CHAIN_LENGTH);
        DAGWords(full)[1] = key;
        DAGWords(full)[2] = value;
        if (TestHeaderBit(table, HB_UNIQUE))
            SetHeaderBit(full, HB_UNIQUE);
        *bucket = full;
        return DAGWords(full) + 1;
    }
    ALGEB len = DAGLength(chain);
    // A chain of length 7 has key words 1, 3 and 5. Once word 3 is in use the new pair would take
    // the end slot at 5, so the chain grows first. The added amount is even, which keeps whole
    // pairs.
    if (DAGElem(chain, len - 4) != 0) {
        chain = GrowDAG(chain, 10 + 2 * (len / 10));
        CopyHeaderBit(table, chain, HB_UNIQUE);
        *bucket = chain;
    }
    ALGEB *w = DAGWords(chain);
    w[end] = key;
    w[end + 1] = value;
    return w + end;
}

ALGEB *hashinsert(ALGEB key, ALGEB value, ALGEB table)
{
    ALGEB *bucket = HashBucket(key, table);
    ALGEB end = 1;
    if (*bucket) {
        ALGEB *w = DAGWords(*bucket);
        // No length check is needed: the last pair slot stays empty, so the walk meets a zero key
        // inside the chain.
        while (w[end] != 0)
            end += 2;
    }
    return HashAppend(bucket, end, key, value, table);
}

void hashdelete(ALGEB key, ALGEB table)
{
    if (!IsNode(table))
        return;
    ALGEB chain = *HashBucket(key, table);
    if (!chain)
        return;
    ALGEB *w = DAGWords(chain);
    ALGEB len = DAGLength(chain);
    ALGEB last = 1;   /* one past the last used pair */
    while (last + 1 < len && w[last] != 0)
        last += 2;
    for (ALGEB i = 1; i < last;) {
        if (w[i] != key) {
            i += 2;
            continue;
        }
        /* the last used pair fills the hole and is then tested in its turn */
        last -= 2;
        // Deleting A from A, B, C leaves C, B. If the hole is the last used pair, it is copied
        // onto itself and then cleared. An iteration that has passed the hole will not meet the
        // moved pair.
        w[i] = w[last];
        w[i + 1] = w[last + 1];
        w[last] = 0;
        w[last + 1] = 0;
    }
}

// With drop set the chains are unhooked from the table; otherwise they keep their grown length and
// only their pairs are zeroed, ready for refilling.
void clearhash(ALGEB table, int drop)
{
    if (!IsNode(table))
        return;
    ALGEB n = bucket_count(table);
    ALGEB *b = DAGWords(table) + 1;
    for (ALGEB i = 0; i < n; i++) {
        if (drop)
            b[i] = 0;
        else if (b[i])
            memset(DAGWords(b[i]) + 1, 0, (size_t)(DAGLength(b[i]) - 1) * sizeof(ALGEB));
    }
}

ALGEB hashcount(ALGEB table)
{
    if (!IsNode(table))
        return 0;
    ALGEB count = 0, n = bucket_count(table);
    for (ALGEB i = 1; i <= n; i++) {
        ALGEB chain = DAGElem(table, i);
        if (!chain)
            continue;
        ALGEB len = DAGLength(chain);
        for (ALGEB j = 1; j + 1 < len && DAGElem(chain, j) != 0; j += 2)
            count++;
    }
    return count;
}

void hashdispose(ALGEB table) { (void)table; }

/* ------------------------------------------------------------ iteration */

static void iterator_end(HashIterator *it)
{
    it->bucket = -1;
    it->pair = -1;
    it->table = 0;
}

/* Moves to the first pair of the first non-empty chain from bucket word b. */
static ALGEB *first_from(HashIterator *it, ALGEB b)
{
    ALGEB table = it->table;
    ALGEB len = DAGLength(table);
    for (; b < len; b++) {
        ALGEB chain = DAGElem(table, b);
        if (chain && DAGLength(chain) > 2 && DAGElem(chain, 1) != 0) {
            it->bucket = (SWORD)b;
            it->pair = 1;
            return DAGWords(chain) + 1;
        }
    }
    iterator_end(it);
    return nullptr;
}

int hashfirst(ALGEB table, HashIterator *it)
{
    iterator_end(it);
    if (!IsNode(table))
        return 0;
    it->table = table;
    return first_from(it, 1) != nullptr;
}

ALGEB *hashcurrent(HashIterator *it)
{
    if (!it->table)
        return nullptr;
    return DAGWords(DAGElem(it->table, (size_t)it->bucket)) + it->pair;
}

ALGEB *hashnext(HashIterator *it)
{
    if (!it->table)
        return nullptr;
    ALGEB chain = DAGElem(it->table, (size_t)it->bucket);
    ALGEB next = (ALGEB)it->pair + 2;
    if (next + 1 < DAGLength(chain) && DAGElem(chain, next) != 0) {
        it->pair = (SWORD)next;
        return DAGWords(chain) + next;
    }
    // The chain is used up, so the walk resumes at the following bucket; past the last one the
    // iterator is reset and later calls return null.
    return first_from(it, (ALGEB)it->bucket + 1);
}
