/*
** The block store of help databases: several B+-trees of byte-string
** records in one file of fixed-size blocks.
**
** The store works on a descriptor its caller opened (in binary mode) and
** never closes it. It keeps no cache: each operation reads the blocks it
** needs and writes every block it changes at once, so handles in other
** processes see the change after mbtree_refresh. Each change holds the
** file's advisory lock and starts from the header as it is on disk.
**
** Failures (input/output, a damaged file, a refused argument) abandon the
** operation and call the handle's error function with the reason; that
** function may leave by an exception. When it returns, the operation
** returns 0.
*/
#ifndef TAVIX_HELP_MBTREE_H
#define TAVIX_HELP_MBTREE_H

#include <stdint.h>

#include "core/memarea.h"

/* Negative, zero or positive as key 1 sorts before, with or after key 2. */
typedef int (*MBTreeCompare)(int32_t len1, const unsigned char *key1, int32_t len2,
                             const unsigned char *key2);
/* Receives the reason of a failed operation. */
typedef void (*MBTreeError)(const char *reason);
/* Sees one record; key and data are valid only during the call. 0 stops a scan. */
typedef int32_t (*MBTreeVisit)(void *data, int32_t key_len, const unsigned char *key,
                               int32_t data_len, const unsigned char *bytes);

enum {
    MBTREE_BLOCK_SIZE = 1024,  /* every file this system creates */
    MBTREE_MIN_BLOCK = 128,    /* smallest block size a file may declare */
    MBTREE_MAX_HEIGHT = 32     /* internal levels above the leaves */
};

typedef struct mbtree {
    int32_t block_size;
    int32_t attributes;        /* the header's 16-bit word; bit 0: read-only */
    int32_t block_count;       /* next block to append */
    int32_t free_list_head;
    int32_t num_trees;
    int32_t *roots;
    int32_t *heights;
    int32_t fd;
    MemArea *area;
    MBTreeCompare *compare;
    MBTreeError error;
    int32_t dirty;             /* header fields changed since it was written */
    int32_t lock_depth;        /* nesting of changes holding the file lock */
    int32_t stale;             /* a change failed: re-read the header first */
    struct MBTreeCache *cache; /* blocks read in the current call, or null */
    const unsigned char *view; /* the file's first view_size bytes mapped, or null */
    int64_t view_size;
    void *view_token;
    void (*view_unmap)(const void *view, int64_t size, void *token);
} mbtree;

#ifdef __cplusplus
extern "C" {
#endif

mbtree *mbtree_create(int fd, int32_t num_trees, const MBTreeCompare *compare, MBTreeError error);
/* num_trees 0 accepts the file's count. An empty or truncated file gives
   null without a call of the error function. */
mbtree *mbtree_open(int fd, int32_t num_trees, const MBTreeCompare *compare, MBTreeError error);
void mbtree_close(mbtree *h);
int32_t mbtree_attributes(mbtree *h);
int mbtree_set_attributes(mbtree *h, int32_t attributes);
int mbtree_refresh(mbtree *h);

/* The longest key the store writes with the handle's block size. Files of
   other writers may hold keys up to the block size less 16 bytes; those are
   read, looked up and deleted like any other. */
int32_t mbtree_max_key(const mbtree *h);

int mbtree_insert(mbtree *h, int32_t tree, int32_t key_len, const void *key, int32_t data_len,
                  const void *data);
int mbtree_update(mbtree *h, int32_t tree, int32_t key_len, const void *key, int32_t data_len,
                  const void *data);
int mbtree_delete(mbtree *h, int32_t tree, int32_t key_len, const void *key);
int32_t mbtree_lookup(mbtree *h, int32_t tree, int32_t key_len, const void *key,
                      MBTreeVisit visit, void *data);
int mbtree_scan(mbtree *h, int32_t tree, MBTreeVisit visit, void *data);
int mbtree_scan_from(mbtree *h, int32_t tree, int32_t key_len, const void *key,
                     MBTreeVisit visit, void *data);
int mbtree_scan_back(mbtree *h, int32_t tree, int32_t key_len, const void *key,
                     MBTreeVisit visit, void *data);

/* A block cache for the reads of one call: blocks that the handles it is
   attached to read are kept and served again, so a call that descends a
   tree many times reads its upper levels once. It must be emptied at the
   end of the call (another process may change the file before the next);
   a change through a handle neither reads from it nor leaves it filled. */
typedef struct MBTreeCache MBTreeCache;
MBTreeCache *mbtree_cache_create(void);
void mbtree_cache_dispose(MBTreeCache *cache);
/* Forgets every block; the room stays for the next call. */
void mbtree_cache_clear(MBTreeCache *cache);
/* Attaches the cache to the handle; null detaches. */
void mbtree_use_cache(mbtree *h, MBTreeCache *cache);

/* Lets the handle read the file's blocks (as many as its header counts)
   from a view of the file mapped into memory, where the host can map it;
   reading a view costs no call into the system. Called before each read-only
   call, it gives the view up when the file has become shorter (a view past
   the end of a file may fault) and maps anew when the file has grown; 1 when
   reads now come from a view. A handle that changes the file never has one. */
int mbtree_map(mbtree *h);

/* Holds the file lock across several changes that must not interleave with
   another writer's (one help-database call); nests. mbtree_lock re-reads the
   header, since another process may have changed the file meanwhile. */
int mbtree_lock(mbtree *h);
int mbtree_unlock(mbtree *h);

#ifdef __cplusplus
}
#endif

#endif
