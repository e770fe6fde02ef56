#include "help/hdb.h"

int hdb_compare_bytes(int32_t len1, const unsigned char *key1, int32_t len2, const unsigned char *key2)
{
    int32_t n = len1 < len2 ? len1 : len2;
    for (int32_t i = 0; i < n; i++) {
        if (key1[i] != key2[i])
            return (int)key1[i] - (int)key2[i];
        if (key1[i] == 0)
            break;
    }
    return len1 < len2 ? -1 : len1 > len2 ? 1 : 0;
}

/* A key shorter than an id (only a damaged file or a careless caller has
   one) reads its missing bytes as zero instead of reading past its end. */
static int32_t key_id(int32_t len, const unsigned char *key)
{
    uint32_t lo = len > 0 ? key[0] : 0, hi = len > 1 ? key[1] : 0;
    return (int16_t)(uint16_t)(lo | hi << 8);
}

int hdb_compare_ids(int32_t len1, const unsigned char *key1, int32_t len2, const unsigned char *key2)
{
    return key_id(len1, key1) - key_id(len2, key2);
}

const MBTreeCompare hdb_compare_table[HDB_NUM_TREES] = {
    hdb_compare_bytes,  /* HDB_ATTRIBUTES */
    hdb_compare_bytes,  /* HDB_TOPIC_INDEX */
    hdb_compare_ids,    /* HDB_TOPIC_RECORDS */
    hdb_compare_ids,    /* HDB_CONTENT */
    hdb_compare_ids,    /* HDB_PARENTS */
    hdb_compare_bytes,  /* HDB_WORD_INDEX */
    hdb_compare_bytes,  /* HDB_NAME_INDEX */
    hdb_compare_bytes,  /* HDB_REVERSED_NAMES */
    hdb_compare_ids,    /* HDB_TOPIC_WORDS */
    hdb_compare_bytes,  /* HDB_BROWSER */
    hdb_compare_ids,    /* HDB_TOPIC_ALIASES */
    hdb_compare_bytes,  /* HDB_BROWSER_LOCATIONS */
    hdb_compare_bytes,  /* HDB_WIZARD */
    hdb_compare_bytes,  /* HDB_BROWSER2 */
    hdb_compare_bytes,  /* HDB_BROWSER2_LOCATIONS */
};
