/*
** Hashes of texts for the unique tables.
*/
#include "core/hashtab.h"

#include <string.h>

#include <xxhash.h>

#if TVX_WORD_BITS == 64
// Turns texts into non-zero table keys: hashstring measures the text for hashnstring, which hashes
// its bytes at the word width of the build.
static const XXH64_hash_t kSeed = 0xa85954a1b9d09567ull;
#else
static const XXH32_hash_t kSeed = 0xb895aff3u;
#endif

ALGEB hashnstring(const char *bytes, size_t n)
{
#if TVX_WORD_BITS == 64
    return NonZeroHash((ALGEB)XXH3_64bits_withSeed(bytes, n, kSeed));
#else
    return NonZeroHash((ALGEB)XXH32(bytes, n, kSeed));
#endif
}

ALGEB hashstring(const char *text)
{
    return hashnstring(text, strlen(text));
}
