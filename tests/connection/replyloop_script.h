// A kernel's side of the reply loop for scripted peers: messages built as
// bytes, answers read back, and a connection record over a socket of the
// test's own (no handshake, no process).
#ifndef TAVIX_TESTS_CONNECTION_REPLYLOOP_SCRIPT_H
#define TAVIX_TESTS_CONNECTION_REPLYLOOP_SCRIPT_H

#include <cstdlib>
#include <cstring>
#include <string>

#include "connection/interface_version.h"
#include "connection/kernel.h"
#include "core/constants.h"
#include "core/dotm_writer.h"
#include "core/hashtab.h"
#include "core/longstring.h"
#include "core/memarea.h"

namespace replyscript {

/* A string on the wire: its length with the NUL, the bytes, the NUL. */
inline std::string String(const std::string &text)
{
    unsigned char n[4];
    PutInt32BE(n, (int32_t)text.size() + 1);
    return std::string(reinterpret_cast<char *>(n), 4) + text + std::string(1, '\0');
}

inline std::string Bare(int tag) { return std::string(1, (char)tag); }
inline std::string Msg(int tag, const std::string &payload) { return Bare(tag) + String(payload); }
inline std::string Text(int tag, const std::string &text) { return Msg(tag, text); }
/* A tag whose string is "no string" (length 0). */
inline std::string NoString(int tag) { return Bare(tag) + std::string(4, '\0'); }
inline std::string Request(const std::string &name, const std::string &payload)
{
    return Bare(9) + String(name) + String(payload);
}

inline std::string DotM(ALGEB x)
{
    std::string out;
    PrintDotM(
        x, [](void *user, int c) { static_cast<std::string *>(user)->push_back((char)c); }, nullptr, INT32_MAX,
        DOTM_ATTR_NAMES, 0, 0, 0, &out);
    return out;
}

/* A string the client sent, without its NUL; "(broken)" when none came. */
inline std::string ReadString(HostSocket s)
{
    char *text = nullptr;
    if (!RecvString(s, &text, nullptr))
        return "(broken)";
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

/* The payload of an answer frame (prefix byte 0); "(broken)" otherwise. */
inline std::string ReadAnswer(HostSocket s)
{
    unsigned char prefix = 1;
    if (!RecvBytes(s, &prefix, 1) || prefix != 0)
        return "(broken)";
    return ReadString(s);
}

/* A front end's expressions as it starts them, announcing itself as version;
   and everything of them gone again, with no interface version and no
   tables in force, as before the test. */
inline void StartFrontEnd(const char *version)
{
    CreateDAGArea();
    InitializeOpenTavixAPI();
    SetInterfaceVersion(version);
    ForgetShouldFreeDisplayedDAGS();
}

inline void EndFrontEnd()
{
    SetInterfaceVersion(nullptr);
    ForgetShouldFreeDisplayedDAGS();
    FreeDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    puttab = 0;
}

/* A record as the handshake leaves it, on the caller's socket; free it with
   FreeTavixKernel (the socket stays the caller's). */
inline TavixKernel *NewScriptedKernel(HostSocket s)
{
    TavixKernel *k = static_cast<TavixKernel *>(std::calloc(1, sizeof(TavixKernel)));
    k->kernelId = 1;
    k->socket = s;
    k->socketMode = 1;
    k->state = KERNEL_IDLE;
    k->callbacks = static_cast<CallBackVector *>(std::calloc(1, sizeof(CallBackVector)));
    k->lineBuffer = NewLongString();
    std::strcpy(k->nullText, "6\"");
    return k;
}

} // namespace replyscript

#endif
