/*
** Keyed tables and the text-keyed tables built on them.
*/
#include "core/keytable.h"

#include <string.h>

// Keeps word pairs in linked buckets, with the record, its bucket words and its entries all taken
// from one area per table. Lookup and insert go through find, which tries the caller's equality on
// the entries of a single bucket; keys that compare equal must therefore hash alike. Deleted
// entries go back to the area's free list, and KeyTableDispose releases everything at once. The
// text-keyed functions are the same table with a byte hash, strcmp and casts.
static_assert(sizeof(KeyTable) == 5 * sizeof(ALGEB), "the record is five words");
static_assert(sizeof(KeyTableNode) == 3 * sizeof(ALGEB), "a node is three words");

enum { KEY_NODE_WORDS = 3 };

static KeyTableNode **buckets_of(KeyTable *table)
{
    // The bucket words start right behind the five-word record, which is why KeyTableCreate asks
    // for 5 + buckets words in one piece.
    return reinterpret_cast<KeyTableNode **>(table + 1);
}

static KeyTableNode **bucket_of(KeyTable *table, ALGEB key)
{
    SWORD i = table->hash(key, table->buckets);
    /* a hash of the caller's that strays outside the table still lands in it */
    if (i < 0 || i >= table->buckets)
        i = PositiveModulo((ALGEB)i, table->buckets);
    return buckets_of(table) + i;
}

KeyTable *KeyTableCreate(KeyHashFunc hash, KeyEqualFunc equal, SWORD buckets, const char *name, ...)
{
    if (buckets < 1)
        buckets = 1;
    MemArea *area = area_create(0, name);
    ALGEB *rec = WordAlloc(area, 5 + (ALGEB)buckets);
    if (!rec)
        MemoryExhausted();
    KeyTable *table = reinterpret_cast<KeyTable *>(rec);
    table->hash = hash;
    table->equal = equal;
    table->area = area;
    table->buckets = buckets;
    // The name pointer is kept without copying the text, and the variadic arguments are not read.
    table->name = name;
    return table;
}

static KeyTableNode *find(KeyTable *table, ALGEB key)
{
    for (KeyTableNode *n = *bucket_of(table, key); n; n = n->next)
        if (table->equal(n->key, key))
            return n;
    return nullptr;
}

ALGEB KeyTableInsert(KeyTable *table, ALGEB key, ALGEB value)
{
    KeyTableNode *n = find(table, key);
    if (n) {
        n->value = value;
        // On a match only the value changes. The key stored first stays and is returned, so a
        // caller can tell its own key from an equal one already present.
        return n->key;
    }
    n = reinterpret_cast<KeyTableNode *>(WordAlloc(table->area, KEY_NODE_WORDS));
    if (!n)
        MemoryExhausted();
    KeyTableNode **bucket = bucket_of(table, key);
    n->key = key;
    n->value = value;
    n->next = *bucket;
    *bucket = n;
    return key;
}

int KeyTableLookup(KeyTable *table, ALGEB key, ALGEB *value)
{
    KeyTableNode *n = find(table, key);
    if (!n)
        return 0;
    // A null value pointer makes this a plain presence test; when the key is absent, *value is
    // left untouched.
    if (value)
        *value = n->value;
    return 1;
}

int KeyTableDelete(KeyTable *table, ALGEB key)
{
    // The link is the address of the pointer that leads to the entry, so the head of a bucket and
    // a later entry are unlinked by the same assignment.
    for (KeyTableNode **link = bucket_of(table, key); *link; link = &(*link)->next) {
        KeyTableNode *n = *link;
        if (!table->equal(n->key, key))
            continue;
        *link = n->next;
        /* the area's free list links records through their first word */
        ALGEB *rec = reinterpret_cast<ALGEB *>(n);
        // This overwrites the key, so it has to come after the comparison and the unlinking.
        rec[0] = reinterpret_cast<ALGEB>(table->area->freelist);
        table->area->freelist = rec;
        return 1;
    }
    return 0;
}

void KeyTableDispose(KeyTable *table)
{
    if (table)
        area_dispose(table->area);
}

SWORD PositiveModulo(ALGEB a, SWORD b)
{
    // C++ remainders take the sign of the dividend: for a = -7 and b = 5, -7 % 5 is -2, and (5 -
    // 2) % 5 gives 3. b must be positive.
    return (b + (SWORD)a % b) % b;
}

int PointerEqual(ALGEB a, ALGEB b) { return a == b; }

/* ------------------------------------------------------ text-keyed tables */

/* A fixed permutation of 0..255: each byte steps an 8-bit state through it. */
static const uint32_t kStrKeyPermutation[256] = {
    189, 2, 155, 190, 127, 81, 150, 11, 207, 158, 219, 43, 97, 240, 111, 15,
    79, 62, 26, 222, 228, 224, 181, 23, 35, 173, 171, 201, 202, 199, 8, 238,
    122, 227, 120, 33, 185, 140, 193, 114, 20, 236, 213, 248, 215, 212, 74, 67,
    234, 230, 22, 112, 78, 66, 61, 135, 184, 98, 220, 216, 87, 205, 210, 163,
    70, 45, 226, 164, 178, 73, 247, 208, 50, 82, 119, 249, 106, 149, 115, 0,
    86, 85, 121, 242, 156, 133, 166, 167, 177, 99, 7, 19, 84, 63, 144, 153,
    244, 217, 253, 221, 169, 246, 40, 214, 77, 125, 102, 192, 151, 180, 65, 160,
    56, 57, 47, 254, 39, 233, 31, 108, 124, 130, 143, 32, 103, 64, 187, 250,
    96, 154, 161, 113, 12, 69, 52, 195, 209, 28, 141, 174, 94, 59, 152, 168,
    41, 93, 147, 16, 142, 191, 83, 136, 132, 251, 128, 54, 204, 126, 131, 116,
    137, 44, 179, 129, 30, 138, 76, 91, 27, 172, 21, 146, 109, 162, 24, 237,
    48, 105, 68, 58, 25, 186, 37, 55, 9, 36, 206, 255, 46, 211, 134, 235,
    110, 252, 159, 5, 117, 218, 107, 194, 165, 200, 123, 17, 198, 157, 118, 229,
    182, 92, 148, 88, 101, 197, 175, 51, 188, 53, 18, 42, 183, 176, 4, 203,
    89, 145, 170, 95, 72, 60, 90, 232, 231, 225, 100, 239, 223, 38, 243, 75,
    71, 10, 34, 139, 49, 6, 245, 196, 104, 14, 241, 29, 1, 80, 3, 13,
};

SWORD StrKeyHash(ALGEB text, SWORD buckets)
{
    uint32_t h = 0;
    // The state stays within 0..255, so it can index the permutation directly, and with 256
    // buckets the final remainder changes nothing.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        h = (*p ^ kStrKeyPermutation[h]) & 255;
    return (SWORD)h % buckets;
}

int StrKeyEqual(ALGEB a, ALGEB b)
{
    return strcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b)) == 0;
}

StrKeyTable *StrKeyTableCreate(const char *name, void *extra)
{
    return KeyTableCreate(StrKeyHash, StrKeyEqual, STR_KEY_TABLE_BUCKETS, name, extra);
}

const char *StrKeyTableInsert(StrKeyTable *table, const char *key, void *value)
{
    // When an equal text is already stored, the pointer returned is the earlier one, not the
    // caller's.
    return reinterpret_cast<const char *>(
        KeyTableInsert(table, reinterpret_cast<ALGEB>(key), reinterpret_cast<ALGEB>(value)));
}

int StrKeyTableLookup(StrKeyTable *table, const char *key, void **value)
{
    ALGEB v = 0;
    int found = KeyTableLookup(table, reinterpret_cast<ALGEB>(key), &v);
    if (found && value)
        *value = reinterpret_cast<void *>(v);
    return found;
}

void StrKeyTableDispose(StrKeyTable *table) { KeyTableDispose(table); }
