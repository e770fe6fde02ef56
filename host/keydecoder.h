/*
** Key records from the bytes a terminal sends: plain bytes are characters,
** and the escape sequences of the navigation keys become the virtual-key
** records that the Windows console reports for them, so that the front end
** maps keys with one table on both hosts.
**
** Recognised: ESC [ A/B/C/D/H/F, ESC O A/B/C/D/H/F, ESC [ 1~ 2~ 3~ 4~, and
** the same keys with a modifier (ESC [ 1;5D, ESC [ 3;2~), as the key. A lone
** ESC (nothing else within 50 ms) is the Escape key; any other sequence is
** handed on byte by byte as characters, so nothing typed is lost. The
** decoder is plain code over a byte source, used by the POSIX console and
** by tests and the fuzz target on every host.
*/
#ifndef TAVIX_HOST_KEYDECODER_H
#define TAVIX_HOST_KEYDECODER_H

#include "host/console.h"

/* What a byte source answers besides a byte (0..255). */
enum { HOST_BYTE_TIMEOUT = -1, HOST_BYTE_END = -2 };

/* How long the decoder waits for the rest of an escape sequence. */
enum { HOST_ESCAPE_WAIT_MS = 50 };

/* Gives the next byte, waiting at most timeoutMs (negative: without limit):
** the byte, HOST_BYTE_TIMEOUT when none came in time, or HOST_BYTE_END at
** the end of input or on an error. */
typedef int (*HostByteSource)(void *data, int timeoutMs);

/* Bytes read ahead and not yet decoded (an unknown sequence puts back at
** most five, some of which may have been held already). */
typedef struct HostKeyDecoder {
    unsigned char held[8];
    int heldCount;
    int heldNext;
} HostKeyDecoder;

#ifdef __cplusplus
extern "C" {
#endif

/* The next key record (always a key going down): 1, or 0 at the end of the
** source's input. */
int host_key_decode(HostKeyDecoder *decoder, HostByteSource source, void *data, HostKeyEvent *event);

/* Whether bytes are held, so that a record is ready without reading. */
int host_key_decoder_holds(const HostKeyDecoder *decoder);

#ifdef __cplusplus
}
#endif

#endif
