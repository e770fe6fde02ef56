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
#include "standin/engine/engine_state.h"

namespace {

/* What the caller of a serving step does next. */
enum Flow { GO_ON, END };

/* The start-up statement's answer: EXPSEQ(STRING "2026.0"). */
const char kLogoPayload[] = "6#Q'2026.06\"";
const char kNullPayload[] = "6\"";
/* The statement that makes the stand-in busy for its argument's
** milliseconds, so that an interrupt or a quit can arrive meanwhile. */
const char kBusyName[] = "standin_busy";

struct Server {
    HostSocket s;
    bool dead = false;

    /* ---- sending ---- */

    /* One message goes out whole, paced, dribbled or broken as the knobs say. */
    void emit(std::string msg)
    {
        if (dead)
            return;
        int delay = StandinKnobInt("DELAY_MS", 0);
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (!StandinKnob("DRIBBLE").empty()) {
            for (char c : msg) {
                if (SendAll(s, &c, 1) != 0) {
                    dead = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return;
        }
        if (SendAll(s, msg.data(), (int64_t)msg.size()) != 0)
            dead = true;
    }

    static void put_int32(std::string &m, int32_t v)
    {
        unsigned char b[4];
        PutInt32BE(b, v);
        m.append(reinterpret_cast<char *>(b), 4);
    }

    static void put_string(std::string &m, const std::string &text)
    {
        put_int32(m, (int32_t)text.size() + 1);
        m += text;
        m += '\0';
    }

    void tag(int t) { emit(std::string(1, (char)t)); }

    void tag_with(int t, const std::string &payload)
    {
        std::string m(1, (char)t);
        put_string(m, payload);
        emit(m);
    }

    /* A message broken the way TAVIX_STANDIN_MALFORMED asks, sent once in
    ** place of the first evaluation's answer; true when the connection is to
    ** be dropped afterwards. */
    bool malformed()
    {
        g_engine.malformedPending = false;
        std::string kind = StandinKnob("MALFORMED");
        StandinLog("malformed %s", kind.c_str());
        std::string m(1, (char)TAG_PRINT);
        if (kind == "payload") {
            put_string(m, "\x7f#not .m at all");
        } else if (kind == "truncate") {
            put_string(m, kNullPayload);
            m.resize(m.size() / 2);
            emit(m);
            return true;
        } else if (kind == "unknown-tag") {
            m = std::string(1, (char)200);
        } else if (kind == "oversize") {
            put_int32(m, INT32_MAX);
            m += "6\"";
            emit(m);
            return true;
        } else if (kind == "no-nul") {
            put_int32(m, 2);
            m += "6\"";
        }
        emit(m);
        tag(TAG_END);
        return false;
    }

    /* ---- receiving ---- */

    /* The next byte of the main stream, serving urgent bytes that come
    ** first (they mean nothing while idle); -1 when the client is gone. */
    int next_byte()
    {
        for (;;) {
            int ready = host_socket_wait(s, HOST_WAIT_READ | HOST_WAIT_URGENT, -1);
            if (ready < 0)
                return -1;
            if (ready & HOST_WAIT_URGENT) {
                unsigned char oob = 0;
                if (host_socket_recv(s, &oob, 1, HOST_SOCK_URGENT) == 1) {
                    StandinLog("oob %d", oob);
                    continue;
                }
            }
            if (ready & HOST_WAIT_READ) {
                unsigned char b;
                return RecvBytes(s, &b, 1) ? b : -1;
            }
        }
    }

    bool read_string(std::string *out)
    {
        char *text = nullptr;
        int32_t n = 0;
        if (!RecvString(s, &text, &n))
            return false;
        *out = text ? text : "";
        std::free(text);
        return true;
    }

    /* ---- requests to the client ---- */

    /* Sends stream request name(payload) and waits for the client's answer
    ** frame, serving whatever the client asks meanwhile. */
    Flow request(const char *name, const std::string &payload, std::string *answer)
    {
        std::string m(1, (char)TAG_STREAM_REQUEST);
        put_string(m, name);
        put_string(m, payload);
        emit(m);
        for (;;) {
            int op = next_byte();
            if (op < 0 || dead)
                return END;
            if (op == 0)
                return read_string(answer) ? GO_ON : END;
            if (dispatch(op) == END)
                return END;
        }
    }

    /* An error of the evaluation as an EXCEPT stream. */
    Flow except(const std::string &message)
    {
        ALGEB seq = new3(HDR(EXPSEQ), NewInteger(0), strinstall(message.c_str()));
        std::string payload, ignored;
        if (!StandinWriteDotM(seq, &payload))
            payload = kNullPayload;
        return request("EXCEPT", payload, &ignored);
    }

    /* ---- evaluation ---- */

    /* The busy statement: waits, ending early for an interrupt or a quit. */
    Flow busy(int64_t ms)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            int ready = host_socket_wait(s, HOST_WAIT_READ | HOST_WAIT_URGENT, (int)left.count());
            if (ready < 0)
                return END;
            if (ready & HOST_WAIT_URGENT) {
                unsigned char oob = 0;
                host_socket_recv(s, &oob, 1, HOST_SOCK_URGENT);
                StandinLog("oob %d", oob);
                tag_with(TAG_INTR, kNullPayload);
                tag(TAG_DONE);
                tag(TAG_END);
                return GO_ON;
            }
            if (ready & HOST_WAIT_READ) {
                int op = next_byte();
                if (op != 0)
                    return END; /* anything but the quit preamble is out of turn here */
                return quit_preamble();
            }
        }
        tag(TAG_END);
        return GO_ON;
    }

    /* The client quits or disconnects while the kernel may be busy: its NULL
    ** answer frame, then exactly two bytes back, then 9 (or a message). */
    Flow quit_preamble()
    {
        std::string ignored;
        if (!read_string(&ignored))
            return END;
        StandinLog("quit preamble");
        emit(std::string("\x13\x00", 2));
        return GO_ON;
    }

    Flow evaluate(int option, const std::string &text)
    {
        if (g_engine.malformedPending && malformed())
            return END;
        if (!g_engine.initialised) {
            std::string m(1, (char)TAG_START_FAILURE);
            put_string(m, g_engine.initMessage);
            emit(m);
            return GO_ON;
        }
        if (text == kNullPayload) {
            tag_with(TAG_LOGO, kLogoPayload);
            tag(TAG_END);
            return GO_ON;
        }
        std::string error;
        ALGEB statement = StandinReadDotM(text, &error);
        if (statement != 0 && IsNode(statement) && DAGTypeOf(statement) == STOP)
            return stop();
        if (statement != 0 && IsNode(statement) && DAGTypeOf(statement) == FUNCTION &&
            IsNode(DAGElem(statement, 1)) && DAGTypeOf(DAGElem(statement, 1)) == NAME &&
            std::string(NodeText(DAGElem(statement, 1))) == kBusyName) {
            ALGEB args = DAGElem(statement, 2);
            ALGEB ms = DAGLength(args) > 1 ? DAGElem(args, 1) : 0;
            return busy(ms != 0 && IsImmInt(ms) ? (int64_t)ImmValue(ms) : 1000);
        }
        ALGEB value = statement ? StandinEvaluate(statement, &error) : 0;
        std::string out;
        if (value == 0) {
            if (except(error) == END)
                return END;
        } else if (option == 1 && StandinWriteDotM(value, &out)) {
            tag_with(TAG_PRINT, out);
        }
        tag(TAG_END);
        return GO_ON;
    }

    /* A STOP statement: the STOP stream with status 0; the client then quits,
    ** and its NULL answer is the quit preamble. */
    Flow stop()
    {
        std::string answer;
        if (request("STOP", "6#\"\"!", &answer) == END)
            return END;
        StandinLog("quit preamble");
        emit(std::string("\x13\x00", 2));
        return GO_ON;
    }

    /* ---- the opcodes of an idle client ---- */

    Flow dispatch(int byte)
    {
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
            if (StandinKnob("REFUSE_CALLBACKS").empty()) {
                emit(std::string(1, '\0'));
            } else {
                std::string m(1, (char)REGISTER_CALLBACKS_REFUSED);
                put_string(m, "refused");
                emit(m);
            }
            return GO_ON;
        }
        case OP_KEEP_ALIVE:
        case OP_INTERRUPT_DONE:
        case OP_START_FAILURE_ACK:
            return GO_ON;
        case OP_GET_RUNIT0:
            emit(std::string(1, '\0'));
            return GO_ON;
        case 0:
            return quit_preamble();
        default:
            // Its payload is unknown, so the stream cannot be followed past it.
            StandinLog("unsupported opcode %d", op);
            return END;
        }
    }
};

ALGEB error_proc(const char *message, void *)
{
    throw std::string(message);
}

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
    Server server{connection->socket};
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
            // An error of the expression core inside one evaluation ends that
            // evaluation, not the server.
            StandinLog("error %s", message.c_str());
            flow = server.except(message) == END ? END : GO_ON;
            server.tag(TAG_END);
        }
        if (flow == END || server.dead)
            return;
    }
}
