/*
** Keyed tables: chained hash tables of (key, value) words with the
** caller's hash and equality, each in a memory area of its own.
**
** Keys and values are words: an expression, an integer or a pointer cast to
** a word. A StrKeyTable is keyed by NUL-terminated texts and keeps the key
** pointer itself, so the text must outlive the table.
*/
#ifndef TAVIX_CORE_KEYTABLE_H
#define TAVIX_CORE_KEYTABLE_H

#include "core/dag.h"
#include "core/memarea.h"

/* hash(key, bucket count) -> bucket index in 0 .. count - 1 */
typedef SWORD (*KeyHashFunc)(ALGEB key, SWORD buckets);
/* equal(stored key, key) -> non-zero when they match */
typedef int (*KeyEqualFunc)(ALGEB stored, ALGEB key);

/* The table record, followed in its area by its bucket words. */
typedef struct KeyTable {
    KeyHashFunc hash;
    KeyEqualFunc equal;
    MemArea *area;
    SWORD buckets;
    const char *name;
} KeyTable;

/* One entry: key, value, next entry in the bucket. */
typedef struct KeyTableNode {
    ALGEB key;
    ALGEB value;
    struct KeyTableNode *next;
} KeyTableNode;

typedef KeyTable StrKeyTable;

enum { STR_KEY_TABLE_BUCKETS = 256 };

#ifdef __cplusplus
extern "C" {
#endif

FRONTCORE_API KeyTable *KeyTableCreate(KeyHashFunc hash, KeyEqualFunc equal, SWORD buckets,
                                       const char *name, ...);
FRONTCORE_API ALGEB KeyTableInsert(KeyTable *table, ALGEB key, ALGEB value);
FRONTCORE_API int KeyTableLookup(KeyTable *table, ALGEB key, ALGEB *value);
FRONTCORE_API int KeyTableDelete(KeyTable *table, ALGEB key);
FRONTCORE_API void KeyTableDispose(KeyTable *table);

FRONTCORE_API SWORD PositiveModulo(ALGEB a, SWORD b);
FRONTCORE_API int PointerEqual(ALGEB a, ALGEB b);

FRONTCORE_API StrKeyTable *StrKeyTableCreate(const char *name, void *extra);
FRONTCORE_API const char *StrKeyTableInsert(StrKeyTable *table, const char *key, void *value);
FRONTCORE_API int StrKeyTableLookup(StrKeyTable *table, const char *key, void **value);
FRONTCORE_API void StrKeyTableDispose(StrKeyTable *table);
FRONTCORE_API SWORD StrKeyHash(ALGEB text, SWORD buckets);
FRONTCORE_API int StrKeyEqual(ALGEB a, ALGEB b);

#ifdef __cplusplus
}
#endif

#endif
