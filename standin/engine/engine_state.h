/*
** The stand-in engine's process-wide state, its test knobs and its log.
**
** Knobs are environment variables, because kernhost passes a front end's
** arguments through unchanged:
**   TAVIX_STANDIN_LOG        file that receives one line per entry-point
**                            call, accepted connection and received opcode
**   TAVIX_STANDIN_FAIL       a start-up step that fails: socket, notify,
**                            pipe-short (23 bytes of port text), pipe-minus1
**                            (the port text "-1"), init, accept, post
**   TAVIX_STANDIN_KERNEL_ID  the kernel id of the handshake (default 1)
**   TAVIX_STANDIN_REFUSE_CALLBACKS  refuse RegisterCallbacks
**   TAVIX_STANDIN_MALFORMED  the first evaluation answers with a broken
**                            message: payload (.m text that does not parse),
**                            truncate (half a message, then the connection
**                            closes), unknown-tag, oversize (a length beyond
**                            any buffer), no-nul (a string without its NUL)
**   TAVIX_STANDIN_DELAY_MS   pause before every message sent
**   TAVIX_STANDIN_DRIBBLE    send every message one byte at a time
**   TAVIX_STANDIN_DONE_FIRST an interrupted evaluation ends with DONE and
**                            the end tag, without INTR first
**   TAVIX_STANDIN_ACCEPT_MS  how long to wait for the client (default 120000)
**   TAVIX_STANDIN_DETAILS_MS how long a module-details request may take to
**                            connect and to start on its connection
**                            (default 30000)
**   TAVIX_STANDIN_SETTLE_MS  after a message whose handler may ask the
**                            kernel something, how long the client must be
**                            silent before the next message (default 200)
*/
#ifndef TAVIX_STANDIN_ENGINE_STATE_H
#define TAVIX_STANDIN_ENGINE_STATE_H

#include <string>

#include "host/socket.h"
#include "kernhost/engine_api.h"

struct StandinConnection {
    EngineConnection head; /* kernhost writes the name and the GUI flags */
    HostSocket socket;
};

struct StandinEngine {
    HostSocket listener = HOST_INVALID_SOCKET;
    int port = 0;
    int opcodeOffset = 0;
    bool initialised = false;
    std::string initMessage;
    StandinConnection *connection = nullptr;
    bool malformedPending = false;
    /* A stream sent in answer to the STOP statement, before the STOP
       stream, as a kernel that runs code of the session's on quitting
       (standin_atquit); empty for none. */
    std::string atQuitName, atQuitPayload;
};

extern StandinEngine g_engine;

/* The value of knob TAVIX_STANDIN_<name>, or "" when unset. */
std::string StandinKnob(const char *name);
int StandinKnobInt(const char *name, int fallback);
/* Whether TAVIX_STANDIN_FAIL names step. */
bool StandinFails(const char *step);

/* Appends a line to the log file, when there is one. */
void StandinLog(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* Serves the client on the connection until it quits, disconnects or goes. */
void StandinServe(StandinConnection *connection);

/* The handshake on a new main connection; false when the client broke it. */
bool StandinHandshake(StandinConnection *connection);

#endif
