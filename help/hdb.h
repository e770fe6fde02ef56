/*
** The help database file: the fifteen trees of the block store and how
** their keys compare.
*/
#ifndef TAVIX_HELP_HDB_H
#define TAVIX_HELP_HDB_H

#include "help/mbtree.h"

enum HdbTree {
    HDB_ATTRIBUTES = 0,          /* attribute name -> value text with NUL */
    HDB_TOPIC_INDEX = 1,         /* normalised topic name -> u16 id, u16 active */
    HDB_TOPIC_RECORDS = 2,       /* u16 id -> name NUL description NUL */
    HDB_CONTENT = 3,             /* u16 id -> content bytes */
    HDB_PARENTS = 4,             /* u16 id -> parent name with NUL */
    HDB_WORD_INDEX = 5,          /* word -> u24 total, (u16 id, u16 count)... */
    HDB_NAME_INDEX = 6,          /* name or alias -> (u16 id, description NUL)... */
    HDB_REVERSED_NAMES = 7,      /* reversed comma name -> (u16 id, u8 own name)... */
    HDB_TOPIC_WORDS = 8,         /* u16 id -> words, each with NUL */
    HDB_BROWSER = 9,             /* u8 depth + path -> folder or topic entry */
    HDB_TOPIC_ALIASES = 10,      /* u16 id -> aliases, each with NUL */
    HDB_BROWSER_LOCATIONS = 11,  /* topic name -> browser path */
    HDB_WIZARD = 12,             /* entry name -> value text */
    HDB_BROWSER2 = 13,
    HDB_BROWSER2_LOCATIONS = 14,
    HDB_NUM_TREES = 15
};

#ifdef __cplusplus
extern "C" {
#endif

/* Unsigned bytes up to the shorter length, stopping at a zero byte; then
   the shorter key is less. */
int hdb_compare_bytes(int32_t len1, const unsigned char *key1, int32_t len2, const unsigned char *key2);
/* The first two bytes as a signed little-endian 16-bit id, so ids from
   0x8000 sort before id 1. */
int hdb_compare_ids(int32_t len1, const unsigned char *key1, int32_t len2, const unsigned char *key2);

/* The comparison of each tree of a help database, indexed by tree. */
extern const MBTreeCompare hdb_compare_table[HDB_NUM_TREES];

#ifdef __cplusplus
}
#endif

#endif
