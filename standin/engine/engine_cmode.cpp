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
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection/protocol.h"
#include "core/dotm_writer.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/uniquetab.h"
#include "standin/engine/engine_eval.h"
#include "standin/engine/engine_server.h"
#include "standin/engine/engine_state.h"
#include "standin/engine/engine_values.h"

namespace {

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

/* The help page of ZadoDadiz:-Display("topic", ...): a text of its own. */
bool IsHelpDisplay(ALGEB x)
{
    return IsNodeOfType(x, FUNCTION) && !IsNodeOfType(DAGElem(x, 1), NAME) &&
           std::strstr(StandinPayload(DAGElem(x, 1)).c_str(), "Display") != nullptr;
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
    if (IsNodeOfType(x, FUNCTION) && IsNodeOfType(DAGElem(x, 1), NAME)) {
        std::string name = NodeText(DAGElem(x, 1));
        if (name == "standin_push" || name == "standin_stream") {
            Flow flow = name == "standin_push" ? Push(server, Arguments(x), error) : Stream(server, Arguments(x), error);
            *value = error->empty() ? GetNULL() : 0;
            return flow;
        }
    }
    if (IsHelpDisplay(x)) {
        std::vector<ALGEB> args = Arguments(x);
        std::string topic = args.empty() ? "" : TextArg(args[0]);
        *value = strinstall(("Help page of " + topic + "\n").c_str());
        return GO_ON;
    }
    *value = StandinEvaluate(x, error);
    return GO_ON;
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

bool StandinClientOpcode(Server &server, int op, Flow *flow)
{
    switch (op) {
    case OP_CLIENT_EVALUATE:
        *flow = ClientEvaluate(server);
        return true;
    case OP_EVAL_PROCEDURE:
        *flow = ClientProcedure(server);
        return true;
    default:
        return false;
    }
}
