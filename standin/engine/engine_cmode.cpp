// The stand-in's side of an embedder's evaluation (opcode 46, a statement
// as language text) and procedure call (110): while it runs, the kernel
// talks to the embedder's callbacks with the callback loop's messages, whose
// payloads are plain texts where the reply loop's are .m; it ends with the
// end tag and the result's word.
//
// standin_push(tag, ...) sends one message of the loop with its arguments as
// the payload; standin_stream(name, ...) asks a stream, in the count form
// when every argument is a string. Answers the embedder sends back are shown
// to it again as text (tag 10, kind 3) "answer: ...", so that a test sees
// what reached the kernel. While an answer is awaited, the client's value
// requests are served.
//
// Beside those: standin_busy(ms) works until an urgent byte interrupts it
// (the evaluation then fails with "interrupted"); completion statements
// answer from a fixed word list and the assigned names; a stream registered
// for the GUI (71) gets its own connection, on which standin_gui(name, ...)
// asks from a second thread while the main one waits, and standin_gui_end
// ends it; standin_restart() sends the restart notices the client asked for
// (236, 72).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "connection/protocol.h"
#include "core/dotm_writer.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/uniquetab.h"
#include "standin/engine/engine_dotm.h"
#include "standin/engine/engine_eval.h"
#include "standin/engine/engine_server.h"
#include "standin/engine/engine_state.h"
#include "standin/engine/engine_values.h"

namespace {

/* The restart notices the client asked for. */
bool g_restartArmed = false, g_postRestartArmed = false;

/* A stream's own connection, registered with 71. */
struct GUIConnection {
    std::string name;
    HostSocket s;
};
std::vector<GUIConnection> g_gui;

/* Words completion offers beside the assigned names. */
const char *const kCompletionWords[] = {"diff",   "expand",    "factor",    "int",   "integrate",
                                        "interface", "intersect", "simplify", "solve", "subs"};

struct Source {
    const char *p;
    std::string error;
};

int SourceChar(void *user)
{
    Source *s = static_cast<Source *>(user);
    return *s->p != '\0' ? (unsigned char)*s->p++ : -1;
}

void SourceError(void *user, int64_t, const char *message)
{
    Source *s = static_cast<Source *>(user);
    if (s->error.empty())
        s->error = message != nullptr ? message : "syntax error";
}

/* The statement of a text with frontcore's parser; 0 with *error set. */
ALGEB ParseText(const std::string &text, std::string *error)
{
    Source source{text.c_str(), {}};
    ParseTavixData record;
    std::memset(&record, 0, sizeof record);
    MakeParseTavixData(&record, SourceChar, nullptr, SourceError, nullptr, nullptr, nullptr, nullptr, 0);
    ALGEB x = ParseTavix(&record, PARSE_RESET | PARSE_NOT_INTERACTIVE, nullptr, &source);
    FreeTokenPool(&record);
    if (x == 0 || IsNodeOfType(x, CONTROL)) {
        *error = source.error.empty() ? "syntax error" : source.error;
        return 0;
    }
    return x;
}

std::vector<ALGEB> Arguments(ALGEB call)
{
    std::vector<ALGEB> out;
    ALGEB seq = DAGElem(call, 2);
    if (IsNodeOfType(seq, EXPSEQ)) {
        for (ALGEB i = 1; i < DAGLength(seq); i++)
            out.push_back(DAGElem(seq, i));
    } else if (seq != 0) {
        out.push_back(seq);
    }
    return out;
}

/* The text of an argument: a string's or a name's characters, else its .m. */
std::string TextArg(ALGEB x)
{
    if (IsNodeOfType(x, STRING) || IsNodeOfType(x, NAME))
        return NodeText(x);
    if (IsImmInt(x))
        return std::to_string((long long)ImmValue(x));
    return StandinPayload(x);
}

std::string Strings(const std::vector<std::string> &texts)
{
    std::string m;
    for (const std::string &t : texts)
        StandinPutString(m, t);
    return m;
}

/* Waits for the answer (34 and a string), serving what the client asks
** meanwhile; false when the client is gone. */
bool AwaitAnswer(Server &server, std::string *answer)
{
    for (;;) {
        int b = server.next_byte();
        if (b < 0)
            return false;
        if (((b - g_engine.opcodeOffset) & 255) == OP_ANSWER)
            return server.read_string(answer);
        if (server.dispatch(b) == END)
            return false;
    }
}

Flow Echo(Server &server, const std::string &answer)
{
    server.emit(std::string(1, (char)TAG_TEXT) + Strings({"3", "answer: " + answer}));
    return GO_ON;
}

Flow Push(Server &server, const std::vector<ALGEB> &args, std::string *error)
{
    if (args.empty() || !IsImmInt(args[0])) {
        *error = "standin_push expects a tag first";
        return GO_ON;
    }
    int tag = (int)ImmValue(args[0]);
    std::vector<std::string> texts;
    for (size_t i = 1; i < args.size(); i++)
        texts.push_back(TextArg(args[i]));
    std::string m(1, (char)tag);
    std::string answer;
    switch (tag) {
    case TAG_READLINE:
        m += (char)(texts.empty() ? 0 : std::atoi(texts[0].c_str()));
        server.emit(m);
        return AwaitAnswer(server, &answer) ? Echo(server, answer) : END;
    case TAG_CALLBACK:
        server.emit(m + Strings(texts));
        return AwaitAnswer(server, &answer) ? Echo(server, answer) : END;
    case TAG_FATAL:
        server.emit(m);
        return CLOSED; // the client gives the connection up
    default:
        // 8, 19, 24, 25 are bare; the others carry their texts as given.
        server.emit(m + Strings(texts));
        if (tag == TAG_END || (tag != TAG_ERROR && tag != TAG_STATUS && tag != TAG_PLOT2D && tag != TAG_PLOT3D &&
                               tag != TAG_MATH2D && tag != TAG_REDIRECT && tag != TAG_IGNORED &&
                               tag != TAG_TEXT && tag != TAG_HELP && tag != TAG_PRINT && tag != TAG_DONE &&
                               tag != TAG_CHAR && tag != TAG_RESTART && tag != TAG_POST_RESTART &&
                               tag != TAG_STREAM_REQUEST))
            return CLOSED; // a tag the loop cannot follow: the client is gone
        return GO_ON;
    }
}

Flow Stream(Server &server, const std::vector<ALGEB> &args, std::string *error)
{
    if (args.empty() || (!IsNodeOfType(args[0], STRING) && !IsNodeOfType(args[0], NAME))) {
        *error = "standin_stream expects a stream name first";
        return GO_ON;
    }
    std::string name = NodeText(args[0]);
    bool strings = true;
    for (size_t i = 1; i < args.size(); i++)
        strings = strings && IsNodeOfType(args[i], STRING);
    std::string answer;
    if (!strings) {
        ALGEB seq = newl2((ALGEB)args.size(), HDR(EXPSEQ));
        for (size_t i = 1; i < args.size(); i++)
            DAGWords(seq)[i] = args[i];
        Flow flow = server.request(name, StandinPayload(seq), &answer);
        return flow == GO_ON ? Echo(server, answer) : flow;
    }
    std::vector<std::string> texts = {name, std::to_string(args.size() - 1)};
    for (size_t i = 1; i < args.size(); i++)
        texts.push_back(NodeText(args[i]));
    server.emit(std::string(1, (char)TAG_STREAM_REQUEST) + Strings(texts));
    return AwaitAnswer(server, &answer) ? Echo(server, answer) : END;
}

/* The name a call calls: f of f(...), m of M:-m(...); "" otherwise. */
std::string CalledName(ALGEB x, bool *member)
{
    *member = false;
    if (!IsNodeOfType(x, FUNCTION))
        return "";
    ALGEB f = DAGElem(x, 1);
    if (IsNodeOfType(f, MEMBER)) {
        *member = true;
        f = DAGElem(f, 2);
    }
    return IsNodeOfType(f, NAME) ? NodeText(f) : "";
}

/* Works for ms milliseconds; an urgent byte from the client ends the work as
** an error. */
Flow Busy(Server &server, const std::vector<ALGEB> &args, std::string *error)
{
    int64_t ms = args.size() == 1 && IsImmInt(args[0]) ? (int64_t)ImmValue(args[0]) : 1000;
    ms = std::clamp<int64_t>(ms, 0, 3600000); // an hour at most: the clock's sum stays in range
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return GO_ON;
        int ready = host_socket_wait(server.s, HOST_WAIT_READ | HOST_WAIT_URGENT, (int)left.count());
        if (ready < 0)
            return END;
        if ((ready & HOST_WAIT_URGENT) && server.take_interrupt()) {
            *error = "interrupted";
            return GO_ON;
        }
        if (ready & HOST_WAIT_READ)
            return END; // an embedder says nothing while it waits for the end
    }
}

/* Complete(w): what the names that begin with w have in common after it, in
** double quotes, without a line end; Completions(w): the list of them, with
** one. Nothing when no name begins with w. */
void Complete(Server &server, const std::vector<ALGEB> &args, bool list)
{
    std::string word = args.size() == 1 ? TextArg(args[0]) : "";
    std::vector<std::string> names = StandinAssignedNames();
    names.insert(names.end(), std::begin(kCompletionWords), std::end(kCompletionWords));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<std::string> found;
    for (const std::string &n : names)
        if (n.compare(0, word.size(), word) == 0)
            found.push_back(n);
    if (found.empty())
        return;
    std::string text;
    if (list) {
        for (const std::string &n : found)
            text += (text.empty() ? "[\"" : ", \"") + n + "\"";
        text += "]\n";
    } else {
        size_t common = found[0].size();
        for (const std::string &n : found) {
            size_t i = word.size();
            while (i < common && i < n.size() && n[i] == found[0][i])
                i++;
            common = i;
        }
        text = "\"" + found[0].substr(word.size(), common - word.size()) + "\"";
    }
    server.emit(std::string(1, (char)TAG_TEXT) + Strings({"3", text}));
}

GUIConnection *FindGUI(const std::string &name)
{
    for (GUIConnection &g : g_gui)
        if (g.name == name)
            return &g;
    return nullptr;
}

/* Opcode 71: the client connects again for the stream's requests. */
Flow RegisterGUI(Server &server)
{
    std::string name;
    if (!server.read_string(&name))
        return END;
    if (host_socket_wait(g_engine.listener, HOST_WAIT_READ, 30000) > 0) {
        HostSocket c = host_socket_accept(g_engine.listener);
        if (c != HOST_INVALID_SOCKET) {
            if (GUIConnection *old = FindGUI(name))
                host_socket_close(old->s);
            else
                g_gui.push_back({name, HOST_INVALID_SOCKET});
            FindGUI(name)->s = c;
            StandinLog("accepted gui %s", name.c_str());
        }
    } else {
        StandinLog("no gui connection for %s", name.c_str());
    }
    server.emit(std::string(1, '\1'));
    return GO_ON;
}

/* standin_gui(name, args...): a second thread asks the stream's connection
** and reads the answer, while the main one goes on talking to the client
** (the arguments as 2-D math, or in an evaluation of the reply loop as a
** PRINT); the answer is shown as "gui answer: ..." once the thread is done
** (a PRINT of that text in the reply loop). */
Flow GUIRequest(Server &server, const std::vector<ALGEB> &args, std::string *error, bool replyLoop = false)
{
    GUIConnection *g = args.empty() ? nullptr : FindGUI(TextArg(args[0]));
    if (g == nullptr) {
        *error = "standin_gui expects a registered stream name first";
        return GO_ON;
    }
    ALGEB seq = newl2((ALGEB)args.size(), HDR(EXPSEQ));
    for (size_t i = 1; i < args.size(); i++)
        DAGWords(seq)[i] = args[i];
    std::string m = Server::request_message(g->name, StandinPayload(seq));
    std::string answer;
    bool answered = false;
    HostSocket s = g->s;
    std::thread asker([s, &m, &answer, &answered] {
        char *text = nullptr;
        answered = SendAll(s, m.data(), (int64_t)m.size()) == 0 && RecvString(s, &text, nullptr);
        answer = text != nullptr ? text : "";
        std::free(text);
    });
    // Meanwhile the client's main thread builds an expression too: the
    // arguments again, as 2-D math.
    std::string math(1, (char)(replyLoop ? TAG_PRINT : TAG_MATH2D));
    StandinPutString(math, StandinPayload(seq));
    server.emit(math);
    asker.join();
    if (!answered) {
        *error = "the gui connection broke";
        return GO_ON;
    }
    // Shown as texts: a sequence's elements one after another.
    std::string shown = answer;
    std::string ignored;
    ALGEB value = answer.empty() ? 0 : StandinReadDotM(answer, &ignored);
    if (value != 0 && IsNodeOfType(value, EXPSEQ)) {
        shown.clear();
        for (ALGEB i = 1; i < DAGLength(value); i++)
            shown += (i > 1 ? ", " : "") + TextArg(DAGElem(value, i));
    } else if (value != 0) {
        shown = TextArg(value);
    }
    if (replyLoop)
        server.tag_with(TAG_PRINT, StandinPayload(strinstall(("gui answer: " + shown).c_str())));
    else
        server.emit(std::string(1, (char)TAG_TEXT) + Strings({"3", "gui answer: " + shown}));
    return GO_ON;
}

/* standin_gui_end(name): 113 ends the client's thread. */
void GUIEnd(const std::vector<ALGEB> &args, std::string *error)
{
    std::string name = args.empty() ? "" : TextArg(args[0]);
    auto it = std::find_if(g_gui.begin(), g_gui.end(), [&](const GUIConnection &g) { return g.name == name; });
    if (it == g_gui.end()) {
        *error = "standin_gui_end expects a registered stream name";
        return;
    }
    // The client's thread ends on 113 and closes its side.
    unsigned char end = TAG_GUI_END, after = 0;
    bool closed = SendAll(it->s, &end, 1) == 0 && host_socket_wait(it->s, HOST_WAIT_READ, 30000) > 0 &&
                  host_socket_recv(it->s, &after, 1, 0) == 0;
    host_socket_close(it->s);
    g_gui.erase(it);
    StandinLog("gui %s ended, %s", name.c_str(), closed ? "closed by the client" : "still open");
}

/* standin_restart(): the restart notices the client registered for. */
void Restart(Server &server)
{
    std::string m;
    if (g_restartArmed)
        m += (char)TAG_RESTART;
    if (g_postRestartArmed)
        m += (char)TAG_POST_RESTART;
    server.emit(m);
}

/* Ends the evaluation: an error goes as tag 1, then the end and the word. */
void End(Server &server, ALGEB value, const std::string &error)
{
    std::string m;
    if (value == 0) {
        m += (char)TAG_ERROR;
        m += Strings({"-1", error});
        value = GetNULL();
    }
    m += (char)TAG_END;
    StandinPutWord(m, StandinWordOf(value));
    server.emit(m);
}

Flow RunStatement(Server &server, ALGEB x, ALGEB *value, std::string *error)
{
    bool member = false;
    std::string name = CalledName(x, &member);
    std::vector<ALGEB> args = name.empty() ? std::vector<ALGEB>() : Arguments(x);
    if (member && name == "Display") {
        // ZadoDadiz:-Display("topic", ...): the help page, a text of its own.
        std::string topic = args.empty() ? "" : TextArg(args[0]);
        *value = strinstall(("Help page of " + topic + "\n").c_str());
        return GO_ON;
    }
    Flow flow = GO_ON;
    if (member && (name == "Complete" || name == "Completions"))
        Complete(server, args, name == "Completions");
    else if (!member && name == "standin_push")
        flow = Push(server, args, error);
    else if (!member && name == "standin_stream")
        flow = Stream(server, args, error);
    else if (!member && name == "standin_busy")
        flow = Busy(server, args, error);
    else if (!member && name == "standin_gui")
        flow = GUIRequest(server, args, error);
    else if (!member && name == "standin_gui_end")
        GUIEnd(args, error);
    else if (!member && name == "standin_restart")
        Restart(server);
    else {
        *value = StandinEvaluate(x, error);
        return GO_ON;
    }
    *value = error->empty() ? GetNULL() : 0;
    return flow;
}

Flow ClientEvaluate(Server &server)
{
    std::string text, error;
    if (!server.read_string(&text))
        return END;
    StandinLog("client statement %s", text.c_str());
    ALGEB value = 0;
    Flow flow = GO_ON;
    try {
        ALGEB x = ParseText(text, &error);
        if (x != 0)
            flow = RunStatement(server, x, &value, &error);
    } catch (const std::string &message) {
        value = 0;
        error = message;
    }
    if (flow == GO_ON)
        End(server, value, error);
    return flow == END ? END : GO_ON;
}

bool ReadWord(Server &server, uint64_t *w)
{
    *w = 0;
    for (int i = 0; i < 8; i++) {
        int b = server.next_byte();
        if (b < 0)
            return false;
        *w |= (uint64_t)(unsigned char)b << (8 * i);
    }
    *w = StandinPeerWord(*w);
    return true;
}

Flow ClientProcedure(Server &server)
{
    uint64_t p, a;
    if (!ReadWord(server, &p) || !ReadWord(server, &a))
        return END;
    ALGEB procedure = StandinValueOf((ALGEB)p), arguments = StandinValueOf((ALGEB)a);
    std::string error = "unknown procedure";
    ALGEB value = 0;
    try {
        // A lone argument is a sequence of one.
        if (arguments == 0)
            arguments = GetNULL();
        else if (!IsNodeOfType(arguments, EXPSEQ))
            arguments = new2(HDR(EXPSEQ), arguments);
        if (procedure != 0)
            value = StandinEvaluate(new3(HDR(FUNCTION), procedure, arguments), &error);
    } catch (const std::string &message) {
        value = 0;
        error = message;
    }
    End(server, value, error);
    return GO_ON;
}

} // namespace

Flow StandinGUIRequest(Server &server, const std::vector<ALGEB> &args, std::string *error)
{
    return GUIRequest(server, args, error, true);
}

bool StandinClientOpcode(Server &server, int op, Flow *flow)
{
    switch (op) {
    case OP_CLIENT_EVALUATE:
        *flow = ClientEvaluate(server);
        return true;
    case OP_EVAL_PROCEDURE:
        *flow = ClientProcedure(server);
        return true;
    case OP_REGISTER_GUI_STREAM:
        *flow = RegisterGUI(server);
        return true;
    case OP_REGISTER_RESTART:
        StandinLog("restart callback");
        g_restartArmed = true;
        *flow = GO_ON;
        return true;
    case OP_REGISTER_POST_RESTART:
        StandinLog("post-restart callback");
        g_postRestartArmed = true;
        *flow = GO_ON;
        return true;
    default:
        return false;
    }
}
