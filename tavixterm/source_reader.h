/*
** Reading one source file a character at a time: the byte order of the
** file, line ends folded to a line feed, and the line and character counts
** that error messages quote. Also the interned, normalised source names
** those messages show.
**
** A file is 8-bit text or, after a byte-order mark, pairs of bytes in
** either order; a pair above 255 is refused rather than cut to a byte. A
** UTF-8 mark is skipped (editors write one), a first character of several
** UTF-8 bytes makes a text file as an ASCII one does, and a NUL byte in the
** middle of a file is reported instead of reaching the parser, which would
** take it for the end of input. A Ctrl-Z that is the last byte of 8-bit
** text is the end DOS tools mark, not a character; anywhere else it is one.
** Standard input is 8-bit text, read as bytes on every host, never sniffed
** for its byte order and never closed here; a UTF-8 mark at its start is
** passed over as in a file, since a script piped in from an editor's file
** has one as often as the file does.
*/
#ifndef TAVIX_TAVIXTERM_SOURCE_READER_H
#define TAVIX_TAVIXTERM_SOURCE_READER_H

#include <stdint.h>
#include <stdio.h>

/* What the reader and the source pushes answer. */
enum {
    SRC_END = 0,         /* end of file (srcReaderGetChar only) */
    SRC_OK = 1,
    SRC_EMPTY = 2,       /* the file is empty */
    SRC_READ_ERROR = 3,
    SRC_HALF_CHAR = 4,   /* the file ends inside a two-byte character */
    SRC_WIDE_CHAR = 5,   /* a two-byte character above 255 */
    SRC_NOT_TEXT = 6,
    SRC_CANNOT_OPEN = 7,
    SRC_NUL_CHAR = 8     /* a NUL character after the first */
};

/* Byte orders of a file. */
enum { SRC_8BIT = 0, SRC_LITTLE_ENDIAN = 0xFF, SRC_BIG_ENDIAN = 0xFE };

typedef struct SourceReader {
    FILE *file;               /* null for a string source */
    const char *displayName;  /* interned; null for standard input */
    int64_t lineNumber;       /* of the line being read; 0 before the first character */
    int64_t lineStart;        /* position of the current line's first character */
    int64_t charPosition;     /* of the last character read; -1 before the first */
    int atLineStart;
    int atEnd;
    int byteOrder;
    /* the character read after a carriage return that was not a line feed
       (or the code that read gave), handed out by the next read */
    int pendingCode;          /* -1: nothing pending */
    int pendingChar;
    /* the reader's own buffer of a file (standard input is read a byte at a
       time, so that a pipe's statements run as they come) */
    unsigned char *block;     /* null: bytes come from getc */
    int32_t blockLength, blockPosition;
    /* standard input: its first bytes are still to be looked at for a UTF-8
       mark; those read that were not one, handed out before the stream's */
    int markUnseen;
    unsigned char held[3];
    int heldCount, heldPosition;
} SourceReader;

/* Bytes a file reader takes from its stream at once. */
enum { SRC_BLOCK_BYTES = 32768 };

#ifdef __cplusplus
extern "C" {
#endif

/* The interned normalised form of a path: slashes for backslashes, '.' and
   '..' resolved where they can be, one spelling per name whatever its case. */
const char *srcNormalizePath(const char *path);
/* Sets the reader's display name from path (null: none): normalised, with
   the install root (TAVIX_ROOT) shown as ">". */
void srcDisplayName(SourceReader *reader, const char *path);
/* Reads TAVIX_ROOT again at the next srcDisplayName (for tests). */
void srcForgetInstallRoot(void);

int srcReaderOpen(SourceReader *reader, const char *name);
int srcReaderAttach(SourceReader *reader, FILE *stream, const char *name);
int srcReaderNamed(SourceReader *reader, const char *name);
void srcReaderSetPosition(SourceReader *reader, int64_t line, int64_t position);
void srcReaderClose(SourceReader *reader);
/* The next character (0..255) in *out, and SRC_OK; or another code. */
int srcReaderGetChar(SourceReader *reader, int *out);
void srcReaderSkipToEnd(SourceReader *reader);
/* Reads characters other than line ends into out, at most room of them,
   counting them as srcReaderGetChar would; stops before anything else (a
   line end, the end, a failure), which the next srcReaderGetChar hands out.
   The number read. Lines are read this way a run at a time. */
int64_t srcReaderGetRun(SourceReader *reader, char *out, int64_t room);
/* A message for a reader code above SRC_EMPTY. */
const char *srcReaderCodeText(int code);

#ifdef __cplusplus
}
#endif

#endif
