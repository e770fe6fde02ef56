// Module details: the client asks for the members of one kind of a module's
// definition and sends the module over a connection of its own; the answer
// goes back there, and exactly one byte then goes on the main connection,
// with nothing else in between, since the client reads that byte next.
//
// The answer is a sequence of (member = value) pairs: the members of that
// kind that the definition lists, each with the value the module holds for
// it (among the instances in its word 1), or the member itself when the
// module holds none. No list of that kind gives NULL.
#include <cstdlib>
#include <string>
#include <vector>

#include "connection/protocol.h"
#include "core/constants.h"
#include "standin/engine/engine_dotm.h"
#include "standin/engine/engine_state.h"
#include "standin/engine/engine_values.h"

namespace {

/* How long the client has to make its second connection and to start its
   request there (TAVIX_STANDIN_DETAILS_MS). */
const int kConnectWaitMs = 30000;

int KindOf(int request)
{
    switch (request) {
    case OP_MODULE_DETAILS_1:
        return 1;
    case OP_MODULE_DETAILS_3:
        return 3;
    case OP_MODULE_DETAILS_10:
        return 10;
    case OP_MODULE_DETAILS_11:
        return 11;
    default:
        return 0;
    }
}

std::vector<ALGEB> Elements(ALGEB list)
{
    std::vector<ALGEB> out;
    if (IsNodeOfType(list, LIST) || IsNodeOfType(list, SET))
        list = DAGElem(list, 1);
    if (IsNodeOfType(list, EXPSEQ)) {
        for (ALGEB i = 1; i < DAGLength(list); i++)
            out.push_back(DAGElem(list, i));
    } else if (list != 0) {
        out.push_back(list);
    }
    return out;
}

/* The name of a member, which may be name::type. */
ALGEB MemberName(ALGEB member)
{
    return IsNodeOfType(member, DCOLON) ? DAGElem(member, 1) : member;
}

/* The value the module holds for a member: among its instances (word 1) a
   name of the same text that is assigned, or name = value (the form in which
   a value travels, since a name's value is not part of its .m text). */
ALGEB HeldValue(ALGEB module, ALGEB member)
{
    ALGEB name = MemberName(member);
    if (!IsNodeOfType(module, MODULE) || !IsNodeOfType(name, NAME))
        return member;
    const std::string text = NodeText(name);
    for (ALGEB instance : Elements(DAGElem(module, 1))) {
        if (IsNodeOfType(instance, NAME) && text == NodeText(instance) && DAGElem(instance, 1) != 0)
            return DAGElem(instance, 1);
        bool pair = IsNodeOfType(instance, EQUATION) || IsNodeOfType(instance, ASSIGN);
        if (pair && IsNodeOfType(DAGElem(instance, 1), NAME) && text == NodeText(DAGElem(instance, 1)))
            return DAGElem(instance, 2);
    }
    return member;
}

ALGEB Members(ALGEB module, int kind)
{
    ALGEB definition = IsNodeOfType(module, MODULE) ? DAGElem(module, 2) : module;
    if (kind == 0 || !IsNodeOfType(definition, MODDEF) || (ALGEB)kind >= DAGLength(definition))
        return GetNULL();
    std::vector<ALGEB> members = Elements(DAGElem(definition, (size_t)kind));
    if (members.empty())
        return GetNULL();
    ALGEB pairs = newl2((ALGEB)members.size() + 1, HDR(EXPSEQ));
    for (size_t i = 0; i < members.size(); i++)
        DAGWords(pairs)[i + 1] = new3(HDR(EQUATION), members[i], HeldValue(module, members[i]));
    return pairs;
}

} // namespace

Flow StandinModuleDetails(Server &server, int request)
{
    const int waitMs = StandinKnobInt("DETAILS_MS", kConnectWaitMs);
    if (host_socket_wait(g_engine.listener, HOST_WAIT_READ, waitMs) <= 0) {
        StandinLog("no module details connection");
        return END;
    }
    HostSocket c = host_socket_accept(g_engine.listener);
    if (c == HOST_INVALID_SOCKET)
        return END;
    StandinLog("accepted module details");
    unsigned char prefix = 0;
    char *text = nullptr;
    // What connects here need not be the client that asked: a stray or dead
    // connection that never speaks would otherwise hold the kernel for good,
    // even after its main client has gone.
    bool received = RecvBytesWithin(c, &prefix, 1, waitMs) && RecvString(c, &text, nullptr);
    std::string frame = text != nullptr ? text : "";
    std::free(text);
    std::string answer;
    if (received) {
        if (prefix != request)
            StandinLog("module details prefix %d after request %d", prefix, request);
        std::string error;
        ALGEB module = StandinReadDotM(frame, &error);
        answer = StandinPayload(module != 0 ? Members(module, KindOf(request)) : GetNULL());
        std::string m;
        StandinPutString(m, answer);
        if (SendAll(c, m.data(), (int64_t)m.size()) != 0)
            StandinLog("module details answer not sent");
        StandinLog("module details %d %s", KindOf(request), answer.c_str());
    } else {
        StandinLog("module details connection broken");
    }
    host_socket_close(c);
    server.emit(std::string(1, '\0'));
    return GO_ON;
}
