/*
** Module details: the line printer asks the kernel for the members of a
** module's definition over a connection of its own, made for the one
** request, because the main connection may be in the middle of a reply.
**
** The kernel answers on the second connection and then sends one byte on
** the main one. That byte is read whenever the request reached the kernel,
** even when the second connection broke, so that it is never taken for the
** next reply; only when no second connection can be made at all (the kernel
** then waits for one that never comes) is the main stream given up.
*/
#include "connection/client_api.h"

#include <cstdlib>

#include "connection/client_request.h"
#include "connection/kernel.h"
#include "connection/replyloop.h"
#include "core/constants.h"
#include "host/socket.h"

using clientapi::Request;

namespace {

int RequestByte(int element)
{
    switch (element) {
    case 1:
        return OP_MODULE_DETAILS_1;
    case 3:
        return OP_MODULE_DETAILS_3;
    case 10:
        return OP_MODULE_DETAILS_10;
    case 11:
        return OP_MODULE_DETAILS_11;
    default:
        return OP_MODULE_DETAILS_OTHER;
    }
}

/* The kernel's answer over a new connection: its .m text (null for none or
   after a failure). It is due promptly: anyone on the machine may connect
   to the kernel's port, and a kernel that took such a connection in place of
   this one never answers here. */
char *AskOverSecondConnection(HostSocket second, ALGEB module, unsigned char request)
{
    char *text = nullptr;
    if (SendDAGFrame(second, nullptr, module, &request, 1) != 0 ||
        host_socket_wait(second, HOST_WAIT_READ, KernelReplyWaitMs()) <= 0 || !RecvString(second, &text, nullptr))
        return nullptr;
    return text;
}

} // namespace

ALGEB GetModuleDetails(TavixKernel *k, ALGEB module, int element)
{
    const unsigned char request = static_cast<unsigned char>(RequestByte(element));
    Request r(k, request, false);
    if (!r.Send())
        return GetNULL();
    HostSocket second = ConnectSocket(&k->address, nullptr);
    if (second == HOST_INVALID_SOCKET) {
        clientapi::Broken(k);
        return GetNULL();
    }
    char *text = AskOverSecondConnection(second, module, request);
    host_socket_close(second);
    int dropped = 0;
    bool inStep = r.ReplyByte(&dropped);
    ALGEB details = inStep && text != nullptr ? ParseStreamPayload(k, text) : GetNULL();
    std::free(text);
    return details;
}
