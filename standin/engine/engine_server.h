/*
** The stand-in's side of one client connection: sending tagged messages,
** reading opcodes, asking the client (stream requests) and serving what the
** client asks in the meantime.
**
** A client may ask while the kernel waits (a handler that evaluates, reads a
** unit, fetches module details), so serving nests: an evaluation can run
** inside a request of another. The nesting is bounded as a kernel bounds
** its recursion: an evaluation beyond the bound is refused with an error,
** and the refusals are kept as a count, not as further nesting, so that no
** client can exhaust the stand-in's stack.
*/
#ifndef TAVIX_STANDIN_ENGINE_SERVER_H
#define TAVIX_STANDIN_ENGINE_SERVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/dag.h"
#include "host/socket.h"

/* What the caller of a serving step does next: go on; stop serving (the
** client is gone or broke the protocol); or go on without sending anything
** more for the current evaluation (its end was sent, or must not be). */
enum Flow { GO_ON, END, CLOSED };

/* Evaluations in progress at once, nested ones included. */
enum { STANDIN_MAX_NESTING = 100 };

/* The answer of next_byte when the client said nothing in time. */
enum { CLIENT_SILENT = -2 };

struct Server {
    HostSocket s;
    bool dead = false;
    int delayMs;          /* TAVIX_STANDIN_DELAY_MS */
    bool dribble;         /* TAVIX_STANDIN_DRIBBLE */
    int settleMs;         /* TAVIX_STANDIN_SETTLE_MS */
    int depth = 0;        /* evaluations in progress */
    int refused = 0;      /* refused evaluations whose error awaits its answer */
    bool failureAckPending = false; /* a start failure was reported: 48 acknowledges it */
    bool logoSent = false;          /* the start-up evaluation has had its logo */

    /* What a client asked for while the kernel waited on it (printing, an
    ** error), done once the client is through: output goes out as PRINT, an
    ** error ends the evaluation with an EXCEPT. */
    std::vector<std::string> output;
    std::string errorPayload;
    bool errorPending = false;
    bool raising = false;

    explicit Server(HostSocket socket);

    /* ---- sending ---- */
    /* One or more whole messages, paced or dribbled as the knobs say. */
    void emit(const std::string &messages);
    void tag(int t);
    void tag_with(int t, const std::string &payload);
    /* The kernel could not start: tag 22, which a polling client
    ** acknowledges with a byte 48. */
    void start_failure(const std::string &text);
    static std::string message(int t, const std::string &payload);
    static std::string request_message(const std::string &name, const std::string &payload);

    /* ---- receiving ---- */
    /* The next byte of the main stream, logging urgent bytes that come
    ** first; -1 when the client is gone, CLIENT_SILENT after timeoutMs
    ** (negative: no limit). */
    int next_byte(int timeoutMs = -1);
    bool read_string(std::string *out);
    /* An urgent byte waiting now, read and logged. */
    bool take_interrupt();

    /* ---- asking the client ---- */
    /* Stream request name(payload); its answer's .m text into *answer.
    ** quitPreamble: the client answers by quitting (STOP, a fatal EXCEPT),
    ** so the answer is followed by exactly the two bytes it reads and the
    ** evaluation ends there (CLOSED). */
    Flow request(const std::string &name, const std::string &payload, std::string *answer,
                 bool quitPreamble = false);
    /* After a message whose handler may ask something: serves the client
    ** until it has been silent for settleMs. */
    Flow settle();
    /* The evaluation's error as an EXCEPT stream. */
    Flow except(const std::string &messageText);
    /* Output and an error the client asked for while the kernel waited. */
    void print_later(const std::string &payload);
    void raise_later(const std::string &payload);

    /* ---- evaluating ---- */
    Flow dispatch(int byte);
    Flow evaluate(int option, const std::string &text);
    Flow run(ALGEB statement, int option);
    /* Waits ms milliseconds, ending early for an interrupt or a quit. */
    Flow busy(int64_t ms);
    /* The messages of an interrupted evaluation, which ends with them. */
    Flow interrupted();

private:
    Flow serve_nested(std::string *answer, int silenceMs);
    Flow after_client(Flow flow);
    bool refuse(int opcode);
    Flow quit_preamble();
    Flow idle_zero();
    Flow stop();
    bool malformed();
};

/* Pieces of messages: an int32, a string with its length and NUL, and a
** word (8 bytes, little-endian). */
void StandinPutInt32(std::string &m, int32_t v);
void StandinPutString(std::string &m, const std::string &text);
void StandinPutWord(std::string &m, uint64_t w);

/* The .m text of expr, or the NULL payload when the writer refuses it. */
std::string StandinPayload(ALGEB expr);

/* Runs a statement the stand-in knows by name (standin_push, print,
** interface, ...); false when statement is none of them. */
bool StandinStatement(Server &server, ALGEB statement, int option, Flow *flow);

/* standin_gui in an evaluation of the reply loop: the GUI stream's request
   as the client-mode statement asks it, its answer printed. */
Flow StandinGUIRequest(Server &server, const std::vector<ALGEB> &args, std::string *error);

/* Serves an embedder's evaluation (46) or procedure call (110), whose
** messages are the callback loop's, and its registrations for GUI streams
** (71) and restart notices (236, 72); false when op is none of them. */
bool StandinClientOpcode(Server &server, int op, Flow *flow);

#endif
