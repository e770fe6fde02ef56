/*
** The kernel wire protocol: the byte stream between frontcore and a kernel
** over TCP, and the primitives that read and write it.
**
** On the wire, integers are big-endian int32; expression words and raw
** numbers are the sender's memory bytes (little-endian); a string is an int32
** N counting its terminating NUL and then N bytes (N <= 0: no string); a DAG
** frame is 0-2 prefix bytes and then a string holding .m text.
**
** Every failure is reported as a status that the caller can tell apart from
** any value that travels: a broken connection must mark the kernel dead, not
** pass itself off as a -1 from the kernel.
*/
#ifndef TAVIX_CONNECTION_PROTOCOL_H
#define TAVIX_CONNECTION_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

#include "connection/rtable_settings.h"
#include "core/dag.h"
#include "host/socket.h"

/* The longest string a peer may send (N, NUL included). A larger N is a
   broken or hostile peer: the read fails instead of sizing an allocation. */
enum { KERNEL_STRING_MAX = 1 << 30 };

/* Once the first byte of a value (a number, a string with its length, a
   block) has arrived, the rest must follow within this many milliseconds,
   and one more for each KiB that keeps coming; a peer that stalls midway
   fails the read. */
enum { KERNEL_VALUE_WAIT_MS = 60000 };

/* Every text written into a caller's errorText fits this many bytes. */
enum { KERNEL_ERROR_TEXT_SIZE = 256 };

/* Sends are cut into pieces of at most this many bytes. */
enum { SEND_PIECE_MAX = 5000000 };

/* The state of a frame read piece by piece across polls. The caller keeps
   it zeroed before the first call; the reader resets it after each frame and
   after each failure. */
typedef struct FramePartial {
    unsigned char lengthBytes[4];
    int32_t count;   /* bytes of the current phase received */
    int32_t phase;   /* 0 start, 1 length, 2 body */
    int32_t size;    /* the frame's byte count, from its length */
    char *buffer;    /* room + 1 bytes while the body arrives */
    int32_t room;    /* body bytes the buffer holds; it grows as they come */
} FramePartial;

/* Results of RecvFramePartial. */
enum { FRAME_PENDING = 0, FRAME_FAILED = 1, FRAME_DONE = 2 };

/* Results of PollByte. */
enum { POLL_NOTHING = 0, POLL_BYTE = 1, POLL_FAILED = -1 };

/*
** Opcodes that frontcore sends on the main connection. All but those marked
** "raw" go out as (opcode + MRFoffset) modulo 256 (see MRFOpcode).
*/
enum KernelOpcode {
    OP_QUIT = 9,
    OP_EVALUATE = 33,
    OP_ANSWER = 34,
    OP_REGISTER_CALLBACKS = 36,
    OP_MODULE_DETAILS_1 = 37,     /* raw; element 1 */
    OP_MODULE_DETAILS_3 = 38,     /* raw; element 3 */
    OP_KEEP_ALIVE = 39,
    OP_INTERRUPT_DONE = 40,
    OP_EVALUATE_TEXT = 41,
    OP_GET_RUNIT0 = 43,           /* raw */
    OP_CLIENT_EVALUATE = 46,
    OP_MODULE_DETAILS_11 = 47,    /* raw; element 11 */
    OP_MODULE_DETAILS_10 = 48,    /* raw; element 10 */
    OP_START_FAILURE_ACK = 48,    /* raw; answers tag 22 in the status poll */
    OP_TO_INTEGER = 67,
    OP_CREATE_LIST = 70,
    OP_REGISTER_GUI_STREAM = 71,
    OP_REGISTER_POST_RESTART = 72,
    OP_IS_PROPERTY = 74,          /* raw */
    OP_GET_ELEMS = 77,
    OP_CREATE_ALGEB = 78,
    OP_RTABLE_BOUNDS = 79,
    OP_RTABLE_FROM_DATA_BLOCK = 80,
    OP_ERROR = 81,
    OP_GET_TAVIX_ID = 82,
    OP_EVAL_PROCEDURE = 110,
    OP_GC_ALLOW = 133,
    OP_GC_PROTECT = 134,
    OP_TO_COMPLEX_FLOAT64 = 136,
    OP_TO_FLOAT64 = 139,
    OP_TO_INTEGER64 = 143,
    OP_TO_M_INT = 145,
    OP_TO_STRING = 147,
    OP_NUM_ARGS = 148,
    OP_RTABLE_COPY = 152,
    OP_RTABLE_COPY_IM_PART = 153,
    OP_RTABLE_COPY_REAL_PART = 154,
    OP_RTABLE_DATA = 156,
    OP_RTABLE_GET_SETTINGS = 158,
    OP_RTABLE_UPPER_BOUND = 174,
    OP_RTABLE_ZIP_RE_IM = 175,
    OP_TO_TAVIX_COMPLEX_FLOAT = 188,
    OP_TO_TAVIX_INTEGER64 = 192,
    OP_TO_TAVIX_FLOAT = 193,
    OP_TO_TAVIX_NAME = 194,
    OP_TO_TAVIX_NULL = 195,
    OP_TO_TAVIX_STRING = 199,
    OP_PRINTF = 208,
    OP_SAFE_SPRINTF = 227,
    OP_ALGEB_PRINTF = 229,
    OP_REGISTER_RESTART = 236,
    OP_RTABLE_FROM_ALGEB = 241,
    OP_APPEND_FEATURE = 244,
    OP_ADDRESS_OF = 251,          /* raw */
    OP_START_GUI = 252            /* raw */
};

/* Module details for any element but 1, 3, 10 and 11; raw. */
enum { OP_MODULE_DETAILS_OTHER = 0 };
/* Answer of opcode 36 that means the kernel refused the callbacks. */
enum { REGISTER_CALLBACKS_REFUSED = 22 };
/* Answer of opcode 156 that means the rtable has no data block. */
enum { RTABLE_NO_DATA = 48 };

/* Tags with which the kernel starts each message on the main connection (and,
   9 and 113, on a GUI stream connection). */
enum KernelTag {
    TAG_END = 0,
    TAG_ERROR = 1,
    TAG_STATUS = 2,
    TAG_PLOT2D = 3,
    TAG_MATH2D = 4,
    TAG_READLINE = 5,
    TAG_REDIRECT = 6,
    TAG_CALLBACK = 7,
    TAG_IGNORED = 8,
    TAG_STREAM_REQUEST = 9,
    TAG_TEXT = 10,
    TAG_RESULT = 11,
    TAG_PLOT3D = 13,
    TAG_HELP = 14,
    TAG_PRINT = 15,
    TAG_START = 16,
    TAG_WARN = 17,
    TAG_LOGO = 18,
    TAG_DONE = 19,
    TAG_CHAR = 20,
    TAG_INTR = 21,
    TAG_START_FAILURE = 22,
    TAG_WARNING_TEXT = 23,
    TAG_RESTART = 24,
    TAG_POST_RESTART = 25,
    TAG_WHITEBOARDASYNC = 27,
    TAG_GUI_END = 113,
    TAG_FATAL = 255
};

#ifdef __cplusplus
extern "C" {
#endif

/* The process-wide opcode offset; 0 unless SetClientMRFoffset changes it. */
FRONTCORE_API extern unsigned char MRFoffset;

/* An opcode as it goes on the wire. */
static inline int MRFOpcode(int opcode)
{
    return (opcode + MRFoffset) & 255;
}

/* The defaults of a settings block (what TavixClientRTableGetDefaults gives). */
void RTableSettingsDefaults(RTableSettings *block);

/* Writers: SendByte, SendInt32, SendWord, SendString and SendSettingsBlock
   give 1 when everything was sent, else 0; SendAll, SendFramedBuffer and
   SendDAGFrame give 0, or a non-zero error number (the socket's, or
   FRAME_NOT_SENT). All of them continue short sends and wait while a
   non-blocking socket is full. */
FRONTCORE_API int SendByte(HostSocket s, int byte);
FRONTCORE_API int SendInt32(HostSocket s, int32_t value);
FRONTCORE_API int SendWord(HostSocket s, ALGEB word);
FRONTCORE_API int SendString(HostSocket s, const char *bytes, int32_t n);
FRONTCORE_API int SendAll(HostSocket s, const void *bytes, int64_t n);
FRONTCORE_API int SendSettingsBlock(HostSocket s, const RTableSettings *block);
/* n bytes as TCP urgent data; the send result (a count or a negative value). */
FRONTCORE_API int SendOOB(HostSocket s, const void *bytes, int n);
FRONTCORE_API void PutInt32BE(unsigned char *dest, int32_t value);
int32_t GetInt32BE(const unsigned char *p);

/* A frame that could not be made (too long to send, or an expression the
   .m writer refused): nothing of it was sent and the connection is as it
   was. A failed send never gives this. */
enum { FRAME_NOT_SENT = -1 };

/* Sends expr as a DAG frame: the prefix bytes (none when prefix is null),
   the length and the .m text of expr with its NUL, in one piece. buffer is
   the caller's LongString handle, reused and updated when it moves, or null
   for a temporary one. A failure of the .m writer gives FRAME_NOT_SENT. */
FRONTCORE_API int SendDAGFrame(HostSocket s, char **buffer, ALGEB expr,
                               const unsigned char *prefix, int prefixLen);

/* Frames text that a writer placed in buffer after prefixLen + 4 reserved
   bytes: the length goes over the reserved four, the prefix over the bytes
   before them, and prefixLen + 4 + textLength + 1 bytes go out (the text's
   NUL, which buffer must hold, included). */
int SendFramedBuffer(HostSocket s, char *buffer, size_t textLength,
                     const unsigned char *prefix, int prefixLen);

/* Readers. Blocking ones wait while a non-blocking socket has nothing yet,
   for a value's first byte without limit and for the rest of it within
   KERNEL_VALUE_WAIT_MS. RecvBytes, RecvInt32, RecvWord, RecvString and
   RecvSettingsBlock give 1 when the value arrived, 0 when the connection
   failed or closed or the value stalled midway. */
FRONTCORE_API int RecvBytes(HostSocket s, void *buffer, int64_t n);
/* As RecvBytes, with every byte due within timeoutMs of the call: for an
   answer that must come promptly, such as the handshake's. */
int RecvBytesWithin(HostSocket s, void *buffer, int64_t n, int timeoutMs);
/* Tests shorten the value bound; 0 or less restores the default. */
void SetValueWaitLimit(int ms);
/* The byte as a signed 8-bit value (128..255 come back as -128..-1), or -1
   on failure: a byte 255 and a failure are alike on purpose (tag 255 means
   the kernel is gone). */
FRONTCORE_API int RecvByte(HostSocket s);
FRONTCORE_API int RecvInt32(HostSocket s, int32_t *value);
/* An 8-byte word; the 32-bit build keeps its low 32 bits. */
FRONTCORE_API int RecvWord(HostSocket s, ALGEB *word);
/* *text: a new malloc'd buffer of N + 1 bytes, always NUL-terminated, or
   null when N <= 0 (no string) or when memory ran out (the rest of the body
   is then read and dropped, so the stream stays in step); *length, when
   asked for, the byte count N (0 for null). An N beyond KERNEL_STRING_MAX
   fails. The buffer grows as the body arrives, never ahead of it. */
FRONTCORE_API int RecvString(HostSocket s, char **text, int32_t *length);
/* One byte (dropped), then the block. */
FRONTCORE_API int RecvSettingsBlock(HostSocket s, RTableSettings *block);
/* At most one byte, one receive call, no waiting: POLL_BYTE with *byte
   (signed as RecvByte), POLL_NOTHING, or POLL_FAILED when the connection
   failed or closed. */
FRONTCORE_API int PollByte(HostSocket s, int *byte);
/* The next piece of a string frame, without blocking. FRAME_DONE hands over
   the buffer (size + 1 bytes, NUL-terminated; the caller frees it) and its
   size; FRAME_FAILED after a closed connection, an error, a size below 0 or
   beyond KERNEL_STRING_MAX or a failed allocation, with the state reset. */
FRONTCORE_API int RecvFramePartial(HostSocket s, FramePartial *state, char **frame, int32_t *size);

/* Socket set-up. errorText, when given, holds KERNEL_ERROR_TEXT_SIZE bytes. */
FRONTCORE_API int SetSocketBlocking(HostSocket s);
FRONTCORE_API int SetSocketNonBlocking(HostSocket s);
FRONTCORE_API int StartWinsock(void);
/* 0, with "port %d is out of range", for a port outside 0..65535. */
FRONTCORE_API int InitSockAddr(HostSockAddr *addr, const char *host, int port, char *errorText);
FRONTCORE_API HostSocket CreateTCPSocket(char *errorText);
FRONTCORE_API HostSocket ConnectSocket(const HostSockAddr *addr, char *errorText);

#ifdef __cplusplus
}
#endif

#endif
