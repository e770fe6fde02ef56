/*
** A printable byte-stream compressor.
**
** Each byte is predicted from the last three nibbles of input seen (a table
** of 4096 bytes): a right guess costs one bit, a wrong one nine. Bits are
** packed six to a character, lowest first, as ':' + value (':' .. 'y'). The
** stream ends with a digit "1" + k and one last character holding the k bits
** of the incomplete group (k = 0..5); a "0" ends a stream at once.
*/
#ifndef TAVIX_CORE_COMPRESS_H
#define TAVIX_CORE_COMPRESS_H

#include "core/dag.h"

/* get(data) returns the next byte or character (0..255), or -1 at the end;
   put(data, c) takes one. */
typedef int (*CompressGet)(void *data);
typedef int (*CompressPut)(void *data, int c);

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the result of the last put. */
FRONTCORE_API int Compress(CompressGet get, CompressPut put, void *data);
/* Returns null on success, else the error text; the bytes already put stay
   put. */
FRONTCORE_API const char *Decompress(CompressGet get, CompressPut put, void *data);

#ifdef __cplusplus
}
#endif

#endif
