// The statements that make the stand-in send each kind of message, so that a
// front end can be driven through every stream it handles.
//
// The standin_ statements send their arguments as they arrive, unevaluated,
// so that a test controls a payload exactly; print, lprint, error,
// interface, system, ssystem, writeto and appendto evaluate them first, as a
// kernel does. A request's answer comes back as a PRINT of its .m text
// (standin_stream always, the others after ";").
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connection/protocol.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "host/utf8.h"
#include "standin/engine/engine_dotm.h"
#include "standin/engine/engine_eval.h"
#include "standin/engine/engine_server.h"
#include "standin/engine/engine_state.h"

namespace {

/* The largest message batch the flood hands to one send. */
const size_t kFloodBatchBytes = 64 * 1024;

using Args = std::vector<ALGEB>;

Args ArgumentsOf(ALGEB sequence)
{
    Args out;
    if (IsNodeOfType(sequence, EXPSEQ)) {
        for (ALGEB i = 1; i < DAGLength(sequence); i++)
            out.push_back(DAGElem(sequence, i));
    } else if (sequence != 0) {
        out.push_back(sequence);
    }
    return out;
}

ALGEB Sequence(const Args &items)
{
    ALGEB seq = newl2((ALGEB)items.size() + 1, HDR(EXPSEQ));
    for (size_t i = 0; i < items.size(); i++)
        DAGWords(seq)[i + 1] = items[i];
    return seq;
}

bool SmallInteger(ALGEB x, int64_t *value)
{
    if (!IsImmInt(x))
        return false;
    *value = (int64_t)ImmValue(x);
    return true;
}

/* The characters of a STRING or NAME; false for anything else. */
bool TextOf(ALGEB x, std::string *text)
{
    if (!IsNodeOfType(x, STRING) && !IsNodeOfType(x, NAME))
        return false;
    *text = NodeText(x);
    return true;
}

/* Whether a handler of this payload may ask the kernel something before it
** returns: printing a module fetches its details. The words of a local,
** parameter or lexical and the data, flags and bounds of an rtable are
** machine words, not expressions, and are not followed. */
bool HoldsModule(ALGEB x, int depth = 0)
{
    if (!IsNode(x) || depth > 200)
        return false;
    DAGType t = DAGTypeOf(x);
    if (t == MODULE)
        return true;
    if (t == NAME || t == STRING || t == INTPOS || t == INTNEG || t == FLOAT || t == HFLOAT || t == BINARY ||
        t == LOCAL || t == PARAM || t == LEXICAL)
        return false;
    if (t == RTABLE)   /* its element type and its options */
        return DAGLength(x) > 4 && (HoldsModule(DAGElem(x, 2), depth + 1) || HoldsModule(DAGElem(x, 4), depth + 1));
    for (ALGEB i = 1; i < DAGLength(x); i++)
        if (HoldsModule(DAGElem(x, i), depth + 1))
            return true;
    return false;
}

/* Tags whose handler may ask (tavixterm's error rule reads a unit after an
** interrupt or a malformed warning). */
bool MayAsk(int tag, ALGEB payload)
{
    return tag == TAG_WARN || tag == TAG_INTR || tag == TAG_WARNING_TEXT || HoldsModule(payload);
}

/* A message whose handler may ask is followed by serving the client until
** it is quiet, so that the asking finds the stream as it left it. */
Flow Push(Server &server, int tag, ALGEB payload)
{
    server.tag_with(tag, StandinPayload(payload));
    return MayAsk(tag, payload) ? server.settle() : GO_ON;
}

/* Evaluates every argument; false (after the EXCEPT) on an error. */
bool Evaluate(Server &server, Args &args, Flow *flow)
{
    for (ALGEB &a : args) {
        std::string error;
        ALGEB value = StandinEvaluate(a, &error);
        if (value == 0) {
            *flow = server.except(error);
            return false;
        }
        a = value;
    }
    return true;
}

/* The request name(args), its answer printed when it is to be shown. */
Flow Ask(Server &server, const char *name, const Args &args, bool show)
{
    std::string answer;
    Flow flow = server.request(name, StandinPayload(Sequence(args)), &answer);
    if (flow == GO_ON && show)
        server.tag_with(TAG_PRINT, answer.empty() ? StandinPayload(GetNULL()) : answer);
    return flow;
}

Flow Misuse(Server &server, const std::string &what)
{
    return server.except(what);
}

/* ---- the statements ---- */

Flow PushStatement(Server &server, Args args, int)
{
    int64_t tag;
    if (args.empty() || !SmallInteger(args[0], &tag))
        return Misuse(server, "standin_push expects a tag first");
    Args rest(args.begin() + 1, args.end());
    std::string text;
    switch (tag) {
    case TAG_STATUS:
    case TAG_RESULT:
    case TAG_PRINT:
    case TAG_START:
    case TAG_WARN:
    case TAG_LOGO:
    case TAG_CHAR:
    case TAG_INTR:
    case TAG_WHITEBOARDASYNC:
        return Push(server, (int)tag, Sequence(rest));
    case TAG_DONE:
        server.tag(TAG_DONE);
        return GO_ON;
    case TAG_START_FAILURE:
    case TAG_WARNING_TEXT:
        if (rest.size() != 1 || !TextOf(rest[0], &text))
            return Misuse(server, "standin_push of a text tag expects one text");
        if (tag == TAG_START_FAILURE) {
            server.start_failure(text);
            return CLOSED; /* the client gives the kernel up: no end tag */
        }
        server.tag_with((int)tag, text);
        return server.settle();
    default:
        return Misuse(server, "standin_push: tag " + std::to_string(tag) + " is not one the reply loop takes");
    }
}


Flow StreamStatement(Server &server, Args args, int)
{
    std::string name;
    if (args.empty() || !TextOf(args[0], &name))
        return Misuse(server, "standin_stream expects a stream name first");
    Args rest(args.begin() + 1, args.end());
    int64_t kind = -1;
    bool quits = name == "STOP" || (name == "EXCEPT" && !rest.empty() && SmallInteger(rest[0], &kind) && kind == 7);
    std::string answer;
    Flow flow = server.request(name, StandinPayload(Sequence(rest)), &answer, quits);
    if (flow == GO_ON)
        server.tag_with(TAG_PRINT, answer.empty() ? StandinPayload(GetNULL()) : answer);
    return flow;
}

/* standin_atquit(name, ...): the stream name with the rest as its payload,
** sent when the STOP statement comes, before the STOP stream. */
Flow AtQuitStatement(Server &server, Args args, int)
{
    std::string name;
    if (args.empty() || !TextOf(args[0], &name))
        return Misuse(server, "standin_atquit expects a stream name first");
    g_engine.atQuitName = name;
    g_engine.atQuitPayload = StandinPayload(Sequence(Args(args.begin() + 1, args.end())));
    return GO_ON;
}

/* standin_pushv and standin_streamv: standin_push and standin_stream with
** the arguments evaluated, so that numbers (floats, negative integers)
** arrive as the kernel keeps them. */
Flow PushValuesStatement(Server &server, Args args, int option)
{
    Flow flow = GO_ON;
    if (!Evaluate(server, args, &flow))
        return flow;
    return PushStatement(server, std::move(args), option);
}

Flow StreamValuesStatement(Server &server, Args args, int option)
{
    Flow flow = GO_ON;
    if (!Evaluate(server, args, &flow))
        return flow;
    return StreamStatement(server, std::move(args), option);
}

/* standin_flood(n, value): n PRINTs of the value. standin_flood(n, "text",
** lines): n CHAR lines "text1" .. "textn", for output whose lines can be
** told apart (the pager's tests). */
Flow FloodStatement(Server &server, Args args, int)
{
    int64_t n;
    std::string prefix;
    std::string mode;
    bool lines = args.size() == 3 && TextOf(args[2], &mode) && mode == "lines";
    if ((args.size() != 2 && !lines) || !SmallInteger(args[0], &n) || n < 0 || (lines && !TextOf(args[1], &prefix)))
        return Misuse(server, "standin_flood expects a count and a value");
    const std::string one = Server::message(TAG_PRINT, StandinPayload(Sequence({args[1]})));
    auto message = [&](int64_t k) {
        if (!lines)
            return one;
        std::string text = prefix + std::to_string(k) + "\n";
        return Server::message(TAG_CHAR, StandinPayload(Sequence({strinstall(text.c_str())})));
    };
    size_t perBatch = server.delayMs > 0 || server.dribble ? 1 : std::max<size_t>(1, kFloodBatchBytes / one.size());
    std::string batch;
    for (int64_t sent = 0; sent < n && !server.dead;) {
        batch.clear();
        for (size_t i = 0; i < perBatch && sent < n; i++, sent++)
            batch += message(sent + 1);
        server.emit(batch);
        // An interrupt or a quit between batches ends the flood.
        if (server.take_interrupt())
            return server.interrupted();
        int ready = host_socket_wait(server.s, HOST_WAIT_READ, 0);
        if (ready != 0) {
            Flow flow = server.settle();
            if (flow != GO_ON)
                return flow;
        }
    }
    return GO_ON;
}

/* help("topic"): the client shows the topic from its own help databases,
** as a kernel asks a text front end to (what a "?topic" line becomes). */
Flow HelpStatement(Server &server, Args args, int)
{
    std::string topic;
    if (args.size() != 1 || !TextOf(args[0], &topic))
        return Misuse(server, "help expects a topic");
    ALGEB request = Sequence({naminstall("display"), new3(HDR(EQUATION), naminstall("topic"), strinstall(topic.c_str()))});
    std::string answer;
    return server.request("HELP", StandinPayload(request), &answer);
}

Flow WarnStatement(Server &server, Args args, int)
{
    return Push(server, TAG_WARN, Sequence(args));
}

Flow BusyStatement(Server &server, Args args, int)
{
    int64_t ms = 1000;
    if (!args.empty())
        SmallInteger(args[0], &ms);
    return server.busy(ms);
}

Flow PrintStatement(Server &server, Args args, int)
{
    Flow flow = GO_ON;
    if (!Evaluate(server, args, &flow))
        return flow;
    return Push(server, TAG_PRINT, Sequence(args));
}

Flow LprintStatement(Server &server, Args args, int)
{
    Flow flow = GO_ON;
    if (!Evaluate(server, args, &flow))
        return flow;
    return Ask(server, "LPRINT", args, false);
}

Flow InterfaceStatement(Server &server, Args args, int option)
{
    Flow flow = GO_ON;
    if (!Evaluate(server, args, &flow))
        return flow;
    bool set = false;
    for (ALGEB a : args)
        set = set || IsNodeOfType(a, EQUATION);
    return Ask(server, set ? "SET" : "GET", args, option == 1);
}

Flow SystemCall(Server &server, const char *kind, Args args, int option)
{
    Flow flow = GO_ON;
    if (!Evaluate(server, args, &flow))
        return flow;
    args.insert(args.begin(), naminstall(kind));
    return Ask(server, "SYSTEM", args, option == 1);
}

Flow SystemStatement(Server &server, Args args, int option)
{
    return SystemCall(server, "system", std::move(args), option);
}

Flow SsystemStatement(Server &server, Args args, int option)
{
    return SystemCall(server, "ssystem", std::move(args), option);
}

/* writeto(terminal) ends a redirection: the request then has no arguments. */
Flow Redirect(Server &server, Args args, int option, int append)
{
    Flow flow = GO_ON;
    if (!Evaluate(server, args, &flow))
        return flow;
    if (args.size() == 1 && IsNodeOfType(args[0], NAME) && std::string(NodeText(args[0])) == "terminal")
        return Ask(server, "REDIRECT", {}, option == 1);
    if (args.size() != 1)
        return Misuse(server, "a redirection expects one file name");
    return Ask(server, "REDIRECT", {args[0], NewInteger(append)}, option == 1);
}

Flow WritetoStatement(Server &server, Args args, int option)
{
    return Redirect(server, std::move(args), option, 0);
}

Flow AppendtoStatement(Server &server, Args args, int option)
{
    return Redirect(server, std::move(args), option, 1);
}

/* The folder of the .m fixtures standin_show sends: TAVIX_STANDIN_FIXTURES,
** else the source tree's tests/layout/fixtures. */
std::string FixtureFolder()
{
    std::string folder = StandinKnob("FIXTURES");
    return folder.empty() ? std::string(TAVIX_STANDIN_FIXTURE_DIR) : folder;
}

/* A fixture is named by a plain file name ending in ".m": no folder, no
** way out of the fixture folder. */
bool FixtureName(const std::string &name)
{
    if (name.size() < 3 || name.compare(name.size() - 2, 2, ".m") != 0 || name[0] == '.')
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.'))
            return false;
    return true;
}

/* standin_show("name.m"): the expression of a .m fixture, exactly as a
** kernel would hold it (normal-form sums, shared parts), sent as PRINT. */
Flow ShowStatement(Server &server, Args args, int)
{
    std::string name;
    if (args.size() != 1 || !TextOf(args[0], &name) || !FixtureName(name))
        return Misuse(server, "standin_show expects the name of a .m fixture");
    std::string path = FixtureFolder() + "/" + name, text;
    FILE *f = fopenUTF8(path.c_str(), "rb");
    if (f == nullptr)
        return Misuse(server, "standin_show: cannot open " + path);
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    fclose(f);
    std::string error;
    ALGEB x = StandinReadDotM(text, &error);
    if (x == 0)
        return Misuse(server, "standin_show: " + name + ": " + error);
    return Push(server, TAG_PRINT, Sequence({x}));
}

/* standin_drop(): the kernel goes away in the middle of an evaluation,
** without an answer, as a crashed kernel would. */
Flow GUIStatement(Server &server, Args args, int)
{
    std::string error;
    Flow flow = StandinGUIRequest(server, args, &error);
    return error.empty() ? flow : Misuse(server, error);
}

Flow DropStatement(Server &server, Args, int)
{
    StandinLog("dropping the connection");
    server.dead = true;
    return END;
}

struct Named {
    const char *name;
    Flow (*run)(Server &, Args, int option);
};

const Named kStatements[] = {
    {"standin_push", PushStatement},   {"standin_stream", StreamStatement},
    {"standin_flood", FloodStatement}, {"standin_warn", WarnStatement},
    {"standin_busy", BusyStatement},   {"print", PrintStatement},
    {"lprint", LprintStatement},       {"interface", InterfaceStatement},
    {"system", SystemStatement},       {"ssystem", SsystemStatement},
    {"writeto", WritetoStatement},     {"appendto", AppendtoStatement},
    {"standin_drop", DropStatement},   {"standin_show", ShowStatement},
    {"standin_pushv", PushValuesStatement}, {"standin_streamv", StreamValuesStatement},
    {"help", HelpStatement},           {"standin_gui", GUIStatement},
    {"standin_atquit", AtQuitStatement},
};

} // namespace

bool StandinStatement(Server &server, ALGEB statement, int option, Flow *flow)
{
    if (IsNodeOfType(statement, ERROR)) {
        // error "format", args...: an EXCEPT of kind 0.
        Args args = ArgumentsOf(DAGElem(statement, 1));
        *flow = GO_ON;
        if (!Evaluate(server, args, flow))
            return true;
        args.insert(args.begin(), NewInteger(0));
        *flow = Ask(server, "EXCEPT", args, false);
        return true;
    }
    if (!IsNodeOfType(statement, FUNCTION) || !IsNodeOfType(DAGElem(statement, 1), NAME))
        return false;
    std::string name = NodeText(DAGElem(statement, 1));
    for (const Named &s : kStatements) {
        if (name == s.name) {
            StandinLog("statement %s", s.name);
            *flow = s.run(server, ArgumentsOf(DAGElem(statement, 2)), option);
            return true;
        }
    }
    return false;
}
