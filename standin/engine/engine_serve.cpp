// The stand-in's side of the wire: the handshake, the loop that reads opcodes
// while the client is idle, evaluations answered with tagged messages, stream
// requests whose answers are awaited while nested requests are served, the
// out-of-band interrupt and the ways a client ends.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "connection/protocol.h"
#include "core/errors.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "standin/engine/engine_dotm.h"
#include "standin/engine/engine_eval.h"
#include "standin/engine/engine_server.h"
#include "standin/engine/engine_state.h"
#include "standin/engine/engine_values.h"

namespace {

/* The start-up statement's answer: EXPSEQ(STRING "2026.0"). */
const char kLogoPayload[] = "6#Q'2026.06\"";
const char kNullPayload[] = "6\"";
/* The two bytes that answer a client's quit while it may be inside an
** evaluation: DONE and the end tag, which also end its loop if it does not
** quit after all. */
const char kQuitAcknowledgement[] = "\x13\x00";

const char kTooDeep[] = "too many levels of nested evaluation";

/* Counts an evaluation in progress for as long as it runs. */
struct Nesting {
    int &depth;
    explicit Nesting(int &d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
};

ALGEB error_proc(const char *message, void *)
{
    throw std::string(message);
}

} // namespace

std::string StandinPayload(ALGEB expr)
{
    std::string out;
    return StandinWriteDotM(expr, &out) ? out : kNullPayload;
}

Server::Server(HostSocket socket)
    : s(socket), delayMs(StandinKnobInt("DELAY_MS", 0)), dribble(!StandinKnob("DRIBBLE").empty()),
      settleMs(StandinKnobInt("SETTLE_MS", 200))
{
}

/* ---- sending ---- */

void Server::emit(const std::string &messages)
{
    if (dead)
        return;
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    if (dribble) {
        for (char c : messages) {
            if (SendAll(s, &c, 1) != 0) {
                dead = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return;
    }
    if (SendAll(s, messages.data(), (int64_t)messages.size()) != 0)
        dead = true;
}

void StandinPutInt32(std::string &m, int32_t v)
{
    unsigned char b[4];
    PutInt32BE(b, v);
    m.append(reinterpret_cast<char *>(b), 4);
}

void StandinPutString(std::string &m, const std::string &text)
{
    StandinPutInt32(m, (int32_t)text.size() + 1);
    m += text;
    m += '\0';
}

void StandinPutWord(std::string &m, uint64_t w)
{
    for (int i = 0; i < 8; i++)
        m += (char)(w >> (8 * i));
}


std::string Server::message(int t, const std::string &payload)
{
    std::string m(1, (char)t);
    StandinPutString(m, payload);
    return m;
}

std::string Server::request_message(const std::string &name, const std::string &payload)
{
    std::string m(1, (char)TAG_STREAM_REQUEST);
    StandinPutString(m, name);
    StandinPutString(m, payload);
    return m;
}

void Server::tag(int t)
{
    emit(std::string(1, (char)t));
}

void Server::tag_with(int t, const std::string &payload)
{
    emit(message(t, payload));
}

void Server::start_failure(const std::string &text)
{
    failureAckPending = true;
    tag_with(TAG_START_FAILURE, text);
}

/* A message broken the way TAVIX_STANDIN_MALFORMED asks, sent once in place
** of the first evaluation's answer; true when the connection is to be
** dropped afterwards. */
bool Server::malformed()
{
    g_engine.malformedPending = false;
    std::string kind = StandinKnob("MALFORMED");
    StandinLog("malformed %s", kind.c_str());
    std::string m(1, (char)TAG_PRINT);
    if (kind == "payload") {
        StandinPutString(m, "\x7f#not .m at all");
    } else if (kind == "truncate") {
        StandinPutString(m, kNullPayload);
        m.resize(m.size() / 2);
        emit(m);
        return true;
    } else if (kind == "unknown-tag") {
        m = std::string(1, (char)200);
    } else if (kind == "oversize") {
        StandinPutInt32(m, INT32_MAX);
        m += "6\"";
        emit(m);
        return true;
    } else if (kind == "no-nul") {
        StandinPutInt32(m, 2);
        m += "6\"";
    }
    emit(m);
    tag(TAG_END);
    return false;
}

/* ---- receiving ---- */

int Server::next_byte(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? (int)left.count() : 0;
        }
        int ready = host_socket_wait(s, HOST_WAIT_READ | HOST_WAIT_URGENT, wait);
        if (ready < 0)
            return -1;
        if (ready == 0)
            return CLIENT_SILENT;
        if ((ready & HOST_WAIT_URGENT) && take_interrupt())
            continue;
        if (ready & HOST_WAIT_READ) {
            unsigned char b;
            return RecvBytes(s, &b, 1) ? b : -1;
        }
    }
}

bool Server::take_interrupt()
{
    if (host_socket_wait(s, HOST_WAIT_URGENT, 0) <= 0)
        return false;
    unsigned char oob = 0;
    if (host_socket_recv(s, &oob, 1, HOST_SOCK_URGENT) != 1)
        return false;
    StandinLog("oob %d", oob);
    return true;
}

bool Server::read_string(std::string *out)
{
    char *text = nullptr;
    int32_t n = 0;
    if (!RecvString(s, &text, &n))
        return false;
    *out = text ? text : "";
    std::free(text);
    return true;
}

/* ---- asking the client ---- */

Flow Server::request(const std::string &name, const std::string &payload, std::string *answer, bool quitPreamble)
{
    emit(request_message(name, payload));
    Flow flow = serve_nested(answer, -1);
    if (flow != GO_ON || !quitPreamble)
        return after_client(flow);
    StandinLog("quit preamble");
    emit(std::string(kQuitAcknowledgement, 2));
    return CLOSED;
}

Flow Server::settle()
{
    return after_client(serve_nested(nullptr, settleMs));
}

void Server::print_later(const std::string &payload)
{
    if (depth > 0)
        output.push_back(payload);
    else
        StandinLog("output outside an evaluation: %s", payload.c_str());
}

void Server::raise_later(const std::string &payload)
{
    if (depth == 0 || raising) {
        StandinLog("error not raised: %s", payload.c_str());
        return;
    }
    errorPayload = payload;
    errorPending = true;
}

/* Once the client is through with what it was asked: the output it asked
** for, then its error, which ends the evaluation (its end tag sent here). */
Flow Server::after_client(Flow flow)
{
    if (flow != GO_ON)
        return flow;
    std::vector<std::string> pending;
    pending.swap(output);
    for (const std::string &payload : pending)
        tag_with(TAG_PRINT, payload);
    if (!errorPending)
        return GO_ON;
    errorPending = false;
    raising = true;
    std::string ignored;
    flow = request("EXCEPT", errorPayload, &ignored);
    raising = false;
    if (flow != GO_ON)
        return flow;
    tag(TAG_END);
    return CLOSED;
}

Flow Server::except(const std::string &messageText)
{
    ALGEB seq = new3(HDR(EXPSEQ), NewInteger(0), strinstall(messageText.c_str()));
    std::string ignored;
    return request("EXCEPT", StandinPayload(seq), &ignored);
}

/*
** Serves the client until the answer to the pending request arrives (answer
** given) or until it has been silent for silenceMs (answer null). The answers
** to refused evaluations arrive first, innermost first, and each ends its
** evaluation.
*/
Flow Server::serve_nested(std::string *answer, int silenceMs)
{
    for (;;) {
        int op = next_byte(answer != nullptr || refused > 0 ? -1 : silenceMs);
        if (op == CLIENT_SILENT)
            return GO_ON;
        if (op < 0 || dead)
            return END;
        if (op == 0) {
            if (refused > 0) {
                std::string ignored;
                if (!read_string(&ignored))
                    return END;
                refused--;
                tag(TAG_END);
                continue;
            }
            if (answer != nullptr)
                return read_string(answer) ? GO_ON : END;
            return quit_preamble();
        }
        int opcode = (op - g_engine.opcodeOffset) & 255;
        if ((opcode == OP_EVALUATE || opcode == OP_EVALUATE_TEXT) && depth >= STANDIN_MAX_NESTING) {
            if (!refuse(opcode))
                return END;
            refused++;
            continue;
        }
        if (dispatch(op) == END)
            return END;
    }
}

/* Reads a nested evaluation that is one too many and answers it with the
** error a kernel gives for runaway recursion; its end tag follows once the
** client has answered the error. */
bool Server::refuse(int opcode)
{
    std::string text;
    if (next_byte() < 0 || !read_string(&text))
        return false;
    StandinLog("refused evaluation %d at depth %d", opcode, depth);
    ALGEB seq = new3(HDR(EXPSEQ), NewInteger(0), strinstall(kTooDeep));
    emit(request_message("EXCEPT", StandinPayload(seq)));
    return !dead;
}

/* The client quits or disconnects while the kernel may be busy: its NULL
** answer frame, then exactly two bytes back, then 9 (or a message). */
Flow Server::quit_preamble()
{
    std::string ignored;
    if (!read_string(&ignored))
        return END;
    StandinLog("quit preamble");
    emit(std::string(kQuitAcknowledgement, 2));
    return CLOSED;
}

/* ---- evaluation ---- */

Flow Server::interrupted()
{
    // A kernel may also end before it reports the interrupt; a client that
    // polls then makes the INTR up and says so with opcode 40.
    if (StandinKnob("DONE_FIRST").empty()) {
        tag_with(TAG_INTR, kNullPayload);
        // Its handler may ask for the read unit (tavixterm's error rule
        // under errorbreak 2): the end waits for the question, as after a
        // pushed INTR, or the answer would follow the end tags and end the
        // client's next evaluation before that one's output.
        Flow flow = settle();
        if (flow != GO_ON)
            return flow;
    }
    tag(TAG_DONE);
    tag(TAG_END);
    return CLOSED;
}

/* Bytes a polling client may send at any time, even while the kernel works:
** a keep-alive, the note that it made an interrupt up, and the
** acknowledgement of a start failure. */
static bool AcceptedAnyTime(int byte)
{
    int op = (byte - g_engine.opcodeOffset) & 255;
    return op == OP_KEEP_ALIVE || op == OP_INTERRUPT_DONE || byte == OP_START_FAILURE_ACK;
}

Flow Server::busy(int64_t ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return GO_ON;
        int ready = host_socket_wait(s, HOST_WAIT_READ | HOST_WAIT_URGENT, (int)left.count());
        if (ready < 0)
            return END;
        if ((ready & HOST_WAIT_URGENT) && take_interrupt())
            return interrupted();
        if (ready & HOST_WAIT_READ) {
            int op = next_byte();
            if (op > 0 && AcceptedAnyTime(op)) {
                StandinLog("opcode %d", (op - g_engine.opcodeOffset) & 255);
                continue;
            }
            if (op != 0)
                return END; /* anything else but the quit preamble is out of turn here */
            return quit_preamble();
        }
    }
}

/* A STOP statement: the STOP stream with status 0; the client then quits,
** and its NULL answer is the quit preamble. */
Flow Server::stop()
{
    std::string answer;
    if (!g_engine.atQuitName.empty()) {
        Flow flow = request(g_engine.atQuitName, g_engine.atQuitPayload, &answer);
        if (flow != GO_ON)
            return flow;
    }
    return request("STOP", "6#\"\"!", &answer, true);
}

Flow Server::run(ALGEB statement, int option)
{
    if (IsNodeOfType(statement, STOP))
        return stop();
    if (IsNodeOfType(statement, STATSEQ)) {
        for (ALGEB i = 1; i < DAGLength(statement); i++) {
            Flow flow = run(DAGElem(statement, i), option);
            if (flow != GO_ON)
                return flow;
        }
        return GO_ON;
    }
    Flow flow;
    if (StandinStatement(*this, statement, option, &flow))
        return flow;
    std::string error;
    ALGEB value = StandinEvaluate(statement, &error);
    if (value == 0)
        return except(error);
    if (option == 1)
        tag_with(TAG_PRINT, StandinPayload(value));
    return GO_ON;
}

Flow Server::evaluate(int option, const std::string &text)
{
    if (g_engine.malformedPending && malformed())
        return END;
    if (!g_engine.initialised) {
        start_failure(g_engine.initMessage);
        return GO_ON;
    }
    if (text == kNullPayload) {
        // The client's start-up evaluation gets the logo; a later NULL is an
        // empty statement (a lone ";"), which shows nothing.
        if (!logoSent)
            tag_with(TAG_LOGO, kLogoPayload);
        logoSent = true;
        tag(TAG_END);
        return GO_ON;
    }
    Nesting nesting(depth);
    Flow flow;
    try {
        std::string error;
        ALGEB statement = StandinReadDotM(text, &error);
        flow = statement != 0 ? run(statement, option) : except(error);
    } catch (const std::string &message) {
        // An error of the expression core inside this evaluation ends it, not
        // the server, nor the evaluations it is nested in.
        StandinLog("error %s", message.c_str());
        flow = except(message);
    }
    if (flow == GO_ON)
        tag(TAG_END);
    return flow == END ? END : GO_ON;
}

/* ---- the opcodes of an idle client ---- */

Flow Server::dispatch(int byte)
{
    // Some requests go without the offset: those bytes are what they are.
    switch (byte) {
    case 0:
        StandinLog("opcode 0");
        return idle_zero();
    case OP_GET_RUNIT0:
        StandinLog("opcode %d", byte);
        // TAVIX_STANDIN_RUNIT0: the read unit answered (0 by default)
        emit(std::string(1, (char)StandinKnobInt("RUNIT0", 0)));
        return GO_ON;
    case OP_MODULE_DETAILS_10:
        // also what acknowledges a start failure
        if (failureAckPending) {
            StandinLog("start failure acknowledged");
            failureAckPending = false;
            return GO_ON;
        }
        [[fallthrough]];
    case OP_MODULE_DETAILS_1:
    case OP_MODULE_DETAILS_3:
    case OP_MODULE_DETAILS_11:
        StandinLog("opcode %d", byte);
        return StandinModuleDetails(*this, byte);
    case OP_IS_PROPERTY:
    case OP_ADDRESS_OF:
    case OP_START_GUI: {
        StandinLog("opcode %d", byte);
        Flow flow = END;
        StandinValueOpcode(*this, byte, &flow);
        return flow;
    }
    default:
        break;
    }
    int op = (byte - g_engine.opcodeOffset) & 255;
    StandinLog("opcode %d", op);
    std::string text;
    switch (op) {
    case OP_QUIT:
        return END;
    case OP_EVALUATE: {
        int option = next_byte();
        if (option < 0 || !read_string(&text))
            return END;
        StandinLog("statement %d %s", option, text.c_str());
        return evaluate(option, text);
    }
    case OP_EVALUATE_TEXT: {
        if (next_byte() < 0 || !read_string(&text))
            return END;
        StandinLog("text %s", text.c_str());
        Nesting nesting(depth);
        std::string out;
        bool ok = StandinEvaluateText(text.c_str(), &out);
        if (!ok && except(out) == END)
            return END;
        std::string payload;
        if (ok && StandinWriteDotM(strinstall(out.c_str()), &payload))
            tag_with(TAG_PRINT, payload);
        tag(TAG_END);
        return GO_ON;
    }
    case OP_ANSWER:
        read_string(&text);
        StandinLog("disconnect %s", text.c_str());
        return END;
    case OP_REGISTER_CALLBACKS: {
        if (!read_string(&text))
            return END;
        StandinLog("callbacks %s", text.c_str());
        if (StandinKnob("REFUSE_CALLBACKS").empty())
            emit(std::string(1, '\0'));
        else
            tag_with(REGISTER_CALLBACKS_REFUSED, "refused");
        return GO_ON;
    }
    case OP_KEEP_ALIVE:
    case OP_INTERRUPT_DONE:
        return GO_ON;
    default:
        break;
    }
    Flow flow;
    if (StandinClientOpcode(*this, op, &flow))
        return flow;
    if (StandinValueOpcode(*this, op, &flow))
        return flow;
    // Its payload is unknown, so the stream cannot be followed past it.
    StandinLog("unsupported opcode %d", op);
    return END;
}

/* A byte 0 from an idle client: the start of its quit (a NULL answer frame
** on this connection) or a module-details request for an element without a
** byte of its own (a second connection instead). */
Flow Server::idle_zero()
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        int main = host_socket_wait(s, HOST_WAIT_READ, 0);
        if (main < 0)
            return END;
        if (main > 0)
            return quit_preamble() == END ? END : GO_ON;
        if (host_socket_wait(g_engine.listener, HOST_WAIT_READ, 20) > 0)
            return StandinModuleDetails(*this, 0);
    }
    return END;
}

bool StandinHandshake(StandinConnection *connection)
{
    HostSocket s = connection->socket;
    int32_t flag = 0;
    if (!RecvInt32(s, &flag))
        return false;
    std::string info;
    if (flag == 1) {
        char *text = nullptr;
        if (!RecvString(s, &text, nullptr))
            return false;
        info = text ? text : "";
        std::free(text);
    }
    int kernelId = StandinKnobInt("KERNEL_ID", 1);
    StandinLog("handshake %d [%s] id %d", (int)flag, info.c_str(), kernelId);
    return SendInt32(s, kernelId) && SendInt32(s, 12345);
}

void StandinServe(StandinConnection *connection)
{
    Server server(connection->socket);
    ErrorProcGuard guard(error_proc, nullptr);
    for (;;) {
        int op = server.next_byte();
        if (op < 0) {
            StandinLog("client gone");
            return;
        }
        Flow flow;
        try {
            flow = server.dispatch(op);
        } catch (const std::string &message) {
            // An error of the expression core outside any evaluation.
            StandinLog("error %s", message.c_str());
            flow = server.except(message) == END ? END : GO_ON;
            server.tag(TAG_END);
        }
        if (flow == END || server.dead)
            return;
    }
}
