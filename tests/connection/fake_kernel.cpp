// A scripted kernel for the connection tests: it takes -kpipe N as kernhost
// does, announces its port, shakes hands and writes everything it receives
// to a log, so that tests see the client's bytes as a kernel sees them.
// Arguments after -kpipe N: log=PATH, and mode=M that injects a fault:
//   short   announces 23 bytes, closes the pipe and then hangs
//   stall23 announces 23 bytes and hangs with the pipe open
//   minus1  announces the port -1 and then hangs
//   silent  never announces
//   noid    answers the handshake with kernel id 0
//   hs3     sends 3 of the handshake's 8 bytes and then hangs
//   hs7     sends 7 of them and then hangs
//   ack1    acknowledges an answer with 1 of its 2 bytes and then hangs
//   linger  does not end after quit
//   exit    ends at once (a program start and nothing else)
// Without -kpipe it writes "port N" to the log and waits for a client.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/inherited_pipe.h"
#include "host/socket.h"
#include "host/spawn.h"
#include "host/testing.h"
#include "host/utf8.h"

namespace {

FILE *g_log;

void Log(const char *format, const std::string &text)
{
    if (!g_log) return;
    fprintf(g_log, format, text.c_str());
    fflush(g_log);
}

[[noreturn]] void Hang()
{
    std::this_thread::sleep_for(std::chrono::seconds(120));
    exit(3);
}

bool RecvAll(HostSocket s, void *buffer, size_t n)
{
    for (size_t got = 0; got < n;) {
        ptrdiff_t k = host_socket_recv(s, static_cast<char *>(buffer) + got, n - got, 0);
        if (k <= 0) return false;
        got += static_cast<size_t>(k);
    }
    return true;
}

int32_t RecvInt(HostSocket s)
{
    unsigned char b[4] = {0};
    if (!RecvAll(s, b, 4)) exit(4);
    return static_cast<int32_t>((uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]);
}

void SendInt(HostSocket s, int32_t v)
{
    unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                          (unsigned char)v};
    host_socket_send(s, b, 4, 0);
}

std::string Hex(const unsigned char *b, size_t n)
{
    std::string out;
    char h[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(h, sizeof h, "%s%02x", out.empty() ? "" : " ", b[i]);
        out += h;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args = hosttest_arguments(argc, argv);
    long long pipe = -1;
    std::string mode;
    for (size_t i = 1; i < args.size(); i++) {
        if (args[i] == "-kpipe" && i + 1 < args.size())
            pipe = atoll(args[++i].c_str());
        else if (args[i].rfind("log=", 0) == 0)
            g_log = fopenUTF8(args[i].c_str() + 4, "ab");
        else if (args[i].rfind("mode=", 0) == 0)
            mode = args[i].substr(5);
    }
    if (mode == "exit") return 0;
    Log("pid %s\n", std::to_string(host_own_process_id()));
    for (const std::string &a : args)
        Log("arg [%s]\n", a);

    if (!host_socket_startup()) return 5;
    HostSockAddr any;
    if (!host_resolve_ipv4("127.0.0.1", 0, &any)) return 5;
    HostSocket listener = host_socket_listen(&any, 4);
    if (listener == HOST_INVALID_SOCKET) return 5;
    int port = host_socket_local_port(listener);

    if (pipe >= 0) {
        if (mode == "silent") Hang();
        char text[24] = {0};
        snprintf(text, sizeof text, "%d", mode == "minus1" ? -1 : port);
        host_pipe_write_all((intptr_t)pipe, text, mode == "short" || mode == "stall23" ? 23 : 24);
        if (mode == "stall23") Hang();
        host_pipe_close((intptr_t)pipe);
        if (mode == "short" || mode == "minus1") Hang();
    } else {
        Log("port %s\n", std::to_string(port));
    }

    if (host_socket_wait(listener, HOST_WAIT_READ, 60000) <= 0) return 6;
    HostSocket s = host_socket_accept(listener);
    if (s == HOST_INVALID_SOCKET) return 6;
    int32_t flag = RecvInt(s);
    std::string info;
    if (flag == 1) {
        int32_t n = RecvInt(s);
        if (n > 0 && n < 4096) {
            info.resize(static_cast<size_t>(n));
            if (!RecvAll(s, info.data(), info.size())) return 4;
        }
    }
    Log("handshake %s\n", std::to_string(flag) + (flag == 1 ? " " + Hex((const unsigned char *)info.data(), info.size()) : ""));
    if (mode == "hs3" || mode == "hs7") {
        const unsigned char reply[8] = {0, 0, 0, 1, 0, 0, 0x10, 0x92};
        host_socket_send(s, reply, mode == "hs3" ? 3 : 7, 0);
        Hang();
    }
    SendInt(s, mode == "noid" ? 0 : 1);
    SendInt(s, 4242);

    // Every byte in one line per arrival; an urgent byte on a line of its own.
    // A frame answering a request (prefix 0) is acknowledged with two bytes.
    for (;;) {
        int ready = host_socket_wait(s, HOST_WAIT_READ | HOST_WAIT_URGENT, 60000);
        if (ready <= 0) return 7;
        if (ready & HOST_WAIT_URGENT) {
            unsigned char b;
            if (host_socket_recv(s, &b, 1, HOST_SOCK_URGENT) == 1) {
                Log("oob %s\n", Hex(&b, 1));
                continue;
            }
        }
        unsigned char b;
        ptrdiff_t k = host_socket_recv(s, &b, 1, 0);
        if (k <= 0) {
            Log("%s\n", "eof");
            return 0;
        }
        if (b == 0) {
            unsigned char len[4];
            if (!RecvAll(s, len, 4)) return 4;
            int32_t n = (int32_t)((uint32_t)len[0] << 24 | (uint32_t)len[1] << 16 | (uint32_t)len[2] << 8 | len[3]);
            std::string body(n > 0 && n < 4096 ? static_cast<size_t>(n) : 0, '\0');
            if (!RecvAll(s, body.data(), body.size())) return 4;
            std::string all = std::string(1, '\0') + std::string((char *)len, 4) + body;
            Log("answer %s\n", Hex((const unsigned char *)all.data(), all.size()));
            host_socket_send(s, "\x13\x13", mode == "ack1" ? 1 : 2, 0);
            if (mode == "ack1") Hang();
            continue;
        }
        Log("byte %s\n", Hex(&b, 1));
        if (b == 34) {
            int32_t n = RecvInt(s);
            std::string text(n > 0 && n < 4096 ? static_cast<size_t>(n) : 0, '\0');
            if (!RecvAll(s, text.data(), text.size())) return 4;
            Log("message %s\n", text.empty() ? std::string() : std::string(text.c_str()));
            return 0;
        }
        if (b == 9) {
            if (mode == "linger") Hang();
            return 0;
        }
    }
}
