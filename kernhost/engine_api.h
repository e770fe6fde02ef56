/*
** The engine library's entry points as kernhost calls them, and the memory
** the two share: the state block and message buffer that kernhost owns and
** the engine fills, the start of the engine's connection record that
** kernhost writes into, and the port announcement the engine sends to the
** client. The engine is not ours; this header fixes what the two sides must
** agree on, and the stand-in engine is built against it.
*/
#ifndef TAVIX_KERNHOST_ENGINE_API_H
#define TAVIX_KERNHOST_ENGINE_API_H

#include <stdint.h>
#include <stdio.h>

#include "host/api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the message buffer kernhost hands to the entry points that take
** one; the engine writes at most this many, NUL included. */
#define ENGINE_MESSAGE_SIZE 1024

/* Bytes of the engine state block; kernhost zeroes it and stores InitTavix's
** result in its first 32-bit integer. */
#define ENGINE_STATE_SIZE 256

/* The port announcement, through the inherited pipe (-kpipe) or to the
** client's socket (-kport): exactly this many bytes, the decimal port first
** and NUL bytes after it. */
#define ENGINE_PORT_TEXT_SIZE 24

/* Bits of the GUI-flag word. */
#define ENGINE_GUI_KPORT 1u /* -kport: a graphical client announced by socket */
#define ENGINE_GUI_JGUI 2u  /* -jgui */

/* The start of the engine's connection record. kernhost names the client's
** connection "main" and stores its GUI flags here before serving; what
** follows is the engine's own. */
typedef struct EngineConnection {
    char name[16];
    uint32_t guiFlags;
} EngineConnection;

typedef struct EngineStateBlock {
    int32_t initResult;
    unsigned char rest[ENGINE_STATE_SIZE - 4];
} EngineStateBlock;

/* The embedder's callback vector in the slot order every user of it shares;
** in -command mode kernhost fills only the text slot. Every callback takes
** the caller's data pointer first. */
typedef void (*EngineTextCallBack)(void *data, int tag, const char *text);
typedef struct EngineCallBackVector {
    EngineTextCallBack textCallBack;
    void *errorCallBack;
    void *statusCallBack;
    void *readLineCallBack;
    void *redirectCallBack;
    void *streamCallBack;
    void *queryInterrupt;
    void *callBackCallBack;
    void *plotCallBack;
    void *restartCallBack;
    void *realMathCallBack;
} EngineCallBackVector;

/* The entry points, as the types kernhost resolves them to. */
typedef void (*SetMRFoffsetProc)(int offset);
typedef void (*UseJavaGuiProc)(void);
/* Non-zero on success; on failure the reason is in msg. */
typedef intptr_t (*InitializeMainSocketProc)(char *msg);
typedef int (*GetMainSocketPortProc)(void);
/* Non-zero on success. */
typedef int (*NotifyClientByPipeProc)(int pipeHandle, int port, char *msg);
typedef int (*NotifyClientBySocketProc)(int clientPort, int port, char *msg);
/* 0 is failure, with the reason in msg. */
typedef int (*InitTavixProc)(void *reserved1, int reserved2, void *reserved3, EngineStateBlock *state, int argc,
                             char **argv, void *reserved4, char *msg);
typedef void (*InitDefaultStreamHandlersProc)(int kernel);
typedef void (*TavixEvaluateProc)(int kernel, const char *statement, EngineCallBackVector *callbacks, void *data);
/* The accepted client's record, or null when none could be accepted. */
typedef EngineConnection *(*AcceptClientConnectionProc)(int kernel);
/* Non-zero when the client may be served. */
typedef int (*PostClientConnectInitializationProc)(EngineConnection *connection);
/* Returns when the client has ended. */
typedef void (*ProcessRemoteFunctionsProc)(EngineConnection *connection, EngineStateBlock *state);
typedef void (*CloseMainSocketProc)(void);

/* The engine's own declarations of the same entry points. */
#if defined(ENGINE_BUILD)
#define ENGINE_API TVX_EXPORT
#else
#define ENGINE_API TVX_IMPORT
#endif
ENGINE_API void SetMRFoffset(int offset);
ENGINE_API void UseJavaGui(void);
ENGINE_API intptr_t InitializeMainSocket(char *msg);
ENGINE_API int GetMainSocketPort(void);
ENGINE_API int NotifyClientByPipe(int pipeHandle, int port, char *msg);
ENGINE_API int NotifyClientBySocket(int clientPort, int port, char *msg);
ENGINE_API int InitTavix(void *reserved1, int reserved2, void *reserved3, EngineStateBlock *state, int argc,
                         char **argv, void *reserved4, char *msg);
ENGINE_API void InitDefaultStreamHandlers(int kernel);
ENGINE_API void TavixEvaluate(int kernel, const char *statement, EngineCallBackVector *callbacks, void *data);
ENGINE_API EngineConnection *AcceptClientConnection(int kernel);
ENGINE_API int PostClientConnectInitialization(EngineConnection *connection);
ENGINE_API void ProcessRemoteFunctions(EngineConnection *connection, EngineStateBlock *state);
ENGINE_API void CloseMainSocket(void);

/* The announcement of a port: the decimal number, then NUL bytes. */
static inline void EnginePortText(int port, char out[ENGINE_PORT_TEXT_SIZE])
{
    for (int i = 0; i < ENGINE_PORT_TEXT_SIZE; i++)
        out[i] = 0;
    snprintf(out, ENGINE_PORT_TEXT_SIZE, "%d", port);
}

#ifdef __cplusplus
}
#endif

#endif
