/*
** The connection to a kernel: one TavixKernel record per kernel, made by
** starting a kernhost process of our own (it announces its port through an
** inherited pipe) or by connecting to a kernel that already runs, followed by
** a short handshake. Quitting, disconnecting, interrupting and the small
** accessors work on the record.
**
** No started kernel outlives a failure: a start that cannot be completed,
** or a kernel that does not end in time after it was told to quit, is ended.
** Every wait for the kernel (its port, its handshake, its acknowledgement
** of an answer, its exit) is bounded from its start to its last byte, so a
** kernel that sends some of a reply and stalls is given up on too.
*/
#ifndef TAVIX_CONNECTION_KERNEL_H
#define TAVIX_CONNECTION_KERNEL_H

#include <stdint.h>

#include "connection/callbackvector.h"
#include "connection/protocol.h"
#include "core/frontcore_api.h"
#include "host/socket.h"
#include "host/spawn.h"

/* Record states. */
enum { KERNEL_IDLE = 1, KERNEL_BUSY = 2, KERNEL_RESULT_READY = 3, KERNEL_DEAD = 4 };

/* The port of a kernel reached without one when no "tavix" service entry exists. */
enum { TAVIX_DEFAULT_PORT = 50625 };

/* The kernel's announcement on the inherited pipe: the decimal port first. */
enum { KERNEL_PORT_TEXT_SIZE = 24 };

typedef int (*HelpOutputProc)(void *data, int character);
typedef int (*HelpCompanionProc)(void *data, int value);

typedef struct TavixKernel {
    int32_t kernelId;        /* the handshake's first integer; at least 1 */
    int32_t secondId;
    char host[1024];
    char portText[12];
    HostSockAddr address;
    int32_t socket;          /* -1 when closed */
    int32_t socketMode;      /* 1 blocking, 0 non-blocking */
    int32_t state;           /* KERNEL_IDLE ... KERNEL_DEAD */
    FramePartial partial;    /* the frame the status poll is assembling */
    int32_t pollPhase;       /* 0 tag, 1 stream name, 2 payload */
    char *streamName;
    unsigned char lastTag;
    ALGEB result;
    CallBackVector *callbacks;
    int32_t interruptPhase;  /* 0 none, 1 requested, 2 INTR seen, 3 delivered, 4 done */
    int64_t busy;            /* 1 while a synchronous loop runs */
    char nullText[8];        /* the .m text of NULL */
    HelpOutputProc helpOutput;
    HelpCompanionProc helpCompanion;
    char *lineBuffer;        /* LongString */
    HostProcessInfo process; /* of a kernel this record started; zero otherwise */
    void *userData;
    int32_t loopDepth;       /* synchronous loops now using the record */
    int32_t quitPending;     /* quit inside one: the outermost frees the record */
    int32_t kernelGoesOn;    /* non-zero while a callback of a message that the
                                kernel awaits no answer to runs: 1 in the reply
                                loop, 2 in the callback loop (KERNEL_GOES_ON_*) */
} TavixKernel;

/* What the kernel does after the message whose callback runs: the reply
   loop's kernel still serves the requests a message may raise (a module's
   details while it is printed); the callback loop's goes on with the
   evaluation and reads nothing until it is over. */
enum { KERNEL_GOES_ON_SERVING = 1, KERNEL_GOES_ON_READING_NOTHING = 2 };

#ifdef __cplusplus
extern "C" {
#endif

/*
** Starts a kernel (host null and port 0) or connects to one (host:port; a
** port of 0 means the "tavix" service's port or 50625, a null host
** localhost), then shakes hands. errorText (KERNEL_ERROR_TEXT_SIZE bytes, or
** null for standard error) receives the reason of a failure; a failed start
** reads "could not start EXECUTABLE: " and the reason of the step that
** failed, and a successful call leaves it as it was. argc/argv are
** passed on to a started kernel, argv[0] being the caller's own path;
** executable names the kernel program and directory its working directory.
*/
FRONTCORE_API TavixKernel *TavixClientInitialize(const char *host, int port, int reserved1, int reserved2,
                                                 const char *info, char *errorText, int argc,
                                                 char **argv, const char *executable,
                                                 const char *directory, int reserved3);

/* Starts a kernel; with connect 0 the record comes back before the handshake. */
FRONTCORE_API TavixKernel *TavixCreateNewServer(int argc, char **argv, int reserved1, int reserved2,
                                                const char *info, char *errorText,
                                                const char *executable, const char *directory,
                                                int connect);

/* Connects the record to its address and shakes hands; the socket, or -1. */
FRONTCORE_API int ConnectKernel(TavixKernel *kernel, const char *host, int port, const char *info,
                                char *errorText);

FRONTCORE_API void TavixClientQuit(TavixKernel *kernel);
FRONTCORE_API void TavixClientDisconnect(TavixKernel *kernel, const char *message);
FRONTCORE_API void FreeTavixKernel(TavixKernel *kernel);
FRONTCORE_API void KillKernelProcess(TavixKernel *kernel);

/* Asks a busy kernel to stop. May run inside a signal handler. The send's
   result, or 0 when the kernel was not working. */
FRONTCORE_API int TavixInterrupt(TavixKernel *kernel, void (*handler)(int));
FRONTCORE_API int TavixInterruptClean(TavixKernel *kernel);

FRONTCORE_API int IsKernelAlive(TavixKernel *kernel);
FRONTCORE_API int32_t TavixKernelID(TavixKernel *kernel);
FRONTCORE_API int TavixClientRestart(TavixKernel *kernel);
FRONTCORE_API int32_t GetInfoFromKernelStruct(TavixKernel *kernel, void *address, int32_t *secondId);
FRONTCORE_API HostProcessInfo *getTavixKernelProcInfo(TavixKernel *kernel);
/* The kernel process being started and not yet connected, or null: a
   client that a signal ends during the start ends that process too, which
   would otherwise wait for a client that never comes. */
FRONTCORE_API HostProcessInfo *getStartingKernelProcInfo(void);
FRONTCORE_API int getTavixKernelPort(TavixKernel *kernel);
FRONTCORE_API int getTavixKernelSocket(TavixKernel *kernel);
FRONTCORE_API void SetClientMRFoffset(unsigned char offset);

/* The active kernel: process-wide, or per thread once initLocalActiveKernel
   has run. The reply loops set it; the line printer reads it. */
FRONTCORE_API void initLocalActiveKernel(void);
FRONTCORE_API TavixKernel *getLocalActiveKernel(void);
FRONTCORE_API void setLocalActiveKernel(TavixKernel *kernel);

/* Puts text in the record's textCallBack slot; the previous one. */
FRONTCORE_API TextCallBack ReplaceTextHandler(TavixKernel *kernel, TextCallBack text);

/* How long the client waits for a started kernel's port announcement, for
   the handshake and for a kernel's exit after quit, in milliseconds. */
enum { KERNEL_PORT_WAIT_MS = 60000, KERNEL_REPLY_WAIT_MS = 60000, KERNEL_EXIT_WAIT_MS = 10000 };
/* Tests shorten them; 0 or less restores a default. */
void SetKernelWaitLimits(int portMs, int replyMs, int exitMs);
/* The bound for an answer that must come promptly, such as the handshake's. */
int KernelReplyWaitMs(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <atomic>

/*
** The fields TavixInterrupt reads or sets (busy, socket mode, state,
** interrupt phase) are also what the loop on the main thread keeps up to
** date, and an embedder's console-control handler or stop button calls
** TavixInterrupt on a thread of its own: every store to them, and every
** load of the phase (which both sides store), goes through these, so that
** no access tears or races. Relaxed order suffices: what the interrupt
** changes reaches the loop through the kernel's answer on the socket.
*/
template <typename T> T KernelField(const T &field)
{
    return std::atomic_ref<T>(const_cast<T &>(field)).load(std::memory_order_relaxed);
}
template <typename T, typename V> void SetKernelField(T &field, V value)
{
    std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}

/*
** Held by a synchronous loop, and by a call around one, for as long as it
** uses the record. An embedder's callback may end the session from inside
** the loop (a quit on the end notice of a STOP or of a lost kernel): the
** quit then ends the connection and the kernel at once, but the record stays
** until the outermost hold lets go of it, so the loops never read freed
** memory on their way out. The outermost hold also ends an interrupt asked
** for while it held.
*/
void KernelLoopEnter(TavixKernel *kernel);
void KernelLoopLeave(TavixKernel *kernel);

class KernelLoopHold {
public:
    explicit KernelLoopHold(TavixKernel *kernel) : kernel_(kernel) { KernelLoopEnter(kernel_); }
    ~KernelLoopHold() { KernelLoopLeave(kernel_); }
    KernelLoopHold(const KernelLoopHold &) = delete;
    KernelLoopHold &operator=(const KernelLoopHold &) = delete;

private:
    TavixKernel *kernel_;
};
#endif

#endif
