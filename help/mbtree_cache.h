/*
** The block cache of one call, as the store itself uses it.
*/
#ifndef TAVIX_HELP_MBTREE_CACHE_H
#define TAVIX_HELP_MBTREE_CACHE_H

#include "help/mbtree.h"

/* Copies the handle's block into buf when the cache holds it. */
bool mbtree_cache_find(MBTreeCache *cache, const mbtree *h, uint32_t block, unsigned char *buf);
/* Keeps a copy of the block just read, while there is room. */
void mbtree_cache_keep(MBTreeCache *cache, const mbtree *h, uint32_t block, const unsigned char *buf);

#endif
