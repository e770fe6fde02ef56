/*
** The kernel wire protocol's writers, readers and socket set-up.
**
** Sockets may be blocking or not (an asynchronous evaluation switches the
** main connection to non-blocking): every writer and every blocking reader
** therefore loops over short transfers and waits on the socket where the
** Part's primitives would simply have failed or spun.
**
** A reader waits for a value's first byte as long as the kernel takes (it
** may be computing), but once that byte is in, the rest of the value runs
** against a clock: a peer that sends some of a value and stalls fails the
** read instead of holding the client for ever. Nothing is allocated ahead
** of the bytes that pay for it: a string's buffer grows as its body
** arrives, so a claim of a gigabyte followed by silence costs little.
*/
#include "connection/protocol.h"

#include "core/dotm_writer.h"
#include "core/longstring.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

unsigned char MRFoffset = 0;

static int g_valueWaitMs = KERNEL_VALUE_WAIT_MS;

void SetValueWaitLimit(int ms)
{
    g_valueWaitMs = ms > 0 ? ms : KERNEL_VALUE_WAIT_MS;
}

/* The time one value's bytes may take. It starts with the value's first
   byte (or at once, for a wait bounded as a whole), and every KiB that
   arrives earns a millisecond more, so that a large body on a slow link
   still arrives while a peer that trickles or stalls is cut off. */
class ValueClock {
public:
    using Clock = std::chrono::steady_clock;
    ValueClock() = default;
    explicit ValueClock(int boundMs) { start(boundMs); }
    bool running() const { return running_; }
    /* Milliseconds left, 0 once the time is up. */
    int left() const
    {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        return ms <= 0 ? 0 : ms > INT32_MAX ? INT32_MAX : (int)ms;
    }
    void arrived(ptrdiff_t bytes)
    {
        if (!running_)
            start(g_valueWaitMs);
        earned_ += (int64_t)bytes;
        deadline_ += std::chrono::milliseconds(earned_ >> 10);
        earned_ &= 1023;
    }

private:
    void start(int boundMs)
    {
        running_ = true;
        deadline_ = Clock::now() + std::chrono::milliseconds(boundMs);
    }
    bool running_ = false;
    Clock::time_point deadline_{};
    int64_t earned_ = 0;
};

void RTableSettingsDefaults(RTableSettings *block)
{
    std::memset(block, 0, sizeof *block);
    block->storage = 4;
    block->field24 = -1;
    block->field32 = -1;
    block->numDimensions = -1;
    block->indexFunctions = 17;
    block->field96 = 1;
}

/* The socket error of a failed transfer, never 0 (a caller tells success by 0). */
static int failure_number(void)
{
    /* A send that failed without a number must not read as a frame that
       was never sent: the connection may be half written. */
    int e = host_socket_last_error();
    return e != 0 && e != FRAME_NOT_SENT ? e : EIO;
}

/* Sends all n bytes; 0 or the error number. One piece never exceeds the
   Part's bound, so a huge buffer goes out as several sends. */
static int send_fully(HostSocket s, const unsigned char *p, int64_t n)
{
    while (n > 0) {
        size_t piece = n > SEND_PIECE_MAX ? (size_t)SEND_PIECE_MAX : (size_t)n;
        ptrdiff_t r = host_socket_send(s, p, piece, 0);
        if (r == HOST_SOCK_WOULDBLOCK) {
            if (host_socket_wait(s, HOST_WAIT_WRITE, -1) < 0)
                return failure_number();
            continue;
        }
        if (r <= 0)
            return failure_number();
        p += r;
        n -= r;
    }
    return 0;
}

/* Receives exactly n bytes of the value the clock times; 1, or 0 when the
   connection failed or closed or the clock ran out. Once the clock runs, no
   receive is made before the socket has something, as a blocking socket
   would otherwise wait past the bound. */
static int recv_fully(HostSocket s, unsigned char *p, int64_t n, ValueClock &clock)
{
    while (n > 0) {
        if (clock.running() && host_socket_wait(s, HOST_WAIT_READ, clock.left()) <= 0)
            return 0;
        size_t want = n > INT32_MAX ? (size_t)INT32_MAX : (size_t)n;
        ptrdiff_t r = host_socket_recv(s, p, want, 0);
        if (r == HOST_SOCK_WOULDBLOCK) {
            if (!clock.running() && host_socket_wait(s, HOST_WAIT_READ, -1) < 0)
                return 0;
            continue;
        }
        if (r <= 0)
            return 0;
        clock.arrived(r);
        p += r;
        n -= r;
    }
    return 1;
}

/* A value of its own, timed from its first byte. */
static int recv_value(HostSocket s, unsigned char *p, int64_t n)
{
    ValueClock clock;
    return recv_fully(s, p, n, clock);
}

/* Reads and drops n bytes, so that a body that could not be kept does not
   shift everything that follows. */
static int recv_discard(HostSocket s, int64_t n, ValueClock &clock)
{
    unsigned char scrap[4096];
    while (n > 0) {
        int64_t piece = n > (int64_t)sizeof scrap ? (int64_t)sizeof scrap : n;
        if (!recv_fully(s, scrap, piece, clock))
            return 0;
        n -= piece;
    }
    return 1;
}

void PutInt32BE(unsigned char *dest, int32_t value)
{
    uint32_t v = (uint32_t)value;
    dest[0] = (unsigned char)(v >> 24);
    dest[1] = (unsigned char)(v >> 16);
    dest[2] = (unsigned char)(v >> 8);
    dest[3] = (unsigned char)v;
}

int32_t GetInt32BE(const unsigned char *p)
{
    return (int32_t)(((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) |
                     ((uint32_t)p[2] << 8) | (uint32_t)p[3]);
}

/* ---- writers ---- */

int SendByte(HostSocket s, int byte)
{
    unsigned char b = (unsigned char)byte;
    return send_fully(s, &b, 1) == 0;
}

int SendInt32(HostSocket s, int32_t value)
{
    unsigned char b[4];
    PutInt32BE(b, value);
    return send_fully(s, b, 4) == 0;
}

int SendWord(HostSocket s, ALGEB word)
{
    // Little-endian whatever the word size: the 32-bit build's word is
    // zero-extended to the 8 bytes the kernel expects.
    uint64_t w = (uint64_t)word;
    unsigned char b[8];
    for (int i = 0; i < 8; i++)
        b[i] = (unsigned char)(w >> (8 * i));
    return send_fully(s, b, 8) == 0;
}

int SendString(HostSocket s, const char *bytes, int32_t n)
{
    if (!SendInt32(s, n))
        return 0;
    if (n <= 0)
        return 1;
    return send_fully(s, reinterpret_cast<const unsigned char *>(bytes), n) == 0;
}

int SendAll(HostSocket s, const void *bytes, int64_t n)
{
    if (n <= 0)
        return 0;
    return send_fully(s, static_cast<const unsigned char *>(bytes), n);
}

int SendSettingsBlock(HostSocket s, const RTableSettings *block)
{
    if (!SendByte(s, 1))
        return 0;
    return send_fully(s, reinterpret_cast<const unsigned char *>(block), sizeof *block) == 0;
}

int SendOOB(HostSocket s, const void *bytes, int n)
{
    if (n <= 0)
        return 0;
    return (int)host_socket_send(s, bytes, (size_t)n, HOST_SOCK_URGENT);
}

int SendFramedBuffer(HostSocket s, char *buffer, size_t textLength,
                     const unsigned char *prefix, int prefixLen)
{
    if (prefix == nullptr || prefixLen < 0)
        prefixLen = 0;
    if (textLength + 1 > (size_t)KERNEL_STRING_MAX)
        return FRAME_NOT_SENT;
    unsigned char *frame = reinterpret_cast<unsigned char *>(buffer);
    PutInt32BE(frame + prefixLen, (int32_t)(textLength + 1));
    if (prefixLen > 0)
        std::memcpy(frame, prefix, (size_t)prefixLen);
    return send_fully(s, frame, (int64_t)prefixLen + 4 + (int64_t)textLength + 1);
}

static void append_to_frame(void *user, int ch)
{
    char **text = static_cast<char **>(user);
    *text = AppendToString(*text, ch);
}

int SendDAGFrame(HostSocket s, char **buffer, ALGEB expr, const unsigned char *prefix, int prefixLen)
{
    if (prefix == nullptr || prefixLen < 0)
        prefixLen = 0;
    char *text = buffer != nullptr && *buffer != nullptr ? *buffer : NewLongString();
    ClearLongString(text);
    // Room for the prefix and the length, filled in once the length is known.
    for (int i = 0; i < prefixLen + 4; i++)
        text = AppendToString(text, '.');
    int64_t written = PrintDotM(expr, append_to_frame, nullptr, INT32_MAX, DOTM_ATTR_NAMES, 0, 0, 0,
                                &text);
    int result = FRAME_NOT_SENT;
    if (written != DOTM_FAILED)
        result = SendFramedBuffer(s, text, LongStringLength(text) - (size_t)prefixLen - 4, prefix,
                                  prefixLen);
    if (buffer != nullptr)
        *buffer = text;
    else
        DisposeString(text);
    return result;
}

/* ---- readers ---- */

int RecvBytes(HostSocket s, void *buffer, int64_t n)
{
    if (n <= 0)
        return 1;
    return recv_value(s, static_cast<unsigned char *>(buffer), n);
}

int RecvBytesWithin(HostSocket s, void *buffer, int64_t n, int timeoutMs)
{
    ValueClock clock(timeoutMs < 0 ? 0 : timeoutMs);
    return n <= 0 || recv_fully(s, static_cast<unsigned char *>(buffer), n, clock);
}

int RecvByte(HostSocket s)
{
    unsigned char b;
    if (!recv_value(s, &b, 1))
        return -1;
    return (int)(signed char)b;
}

int RecvInt32(HostSocket s, int32_t *value)
{
    unsigned char b[4];
    if (!recv_value(s, b, 4))
        return 0;
    *value = GetInt32BE(b);
    return 1;
}

int RecvWord(HostSocket s, ALGEB *word)
{
    unsigned char b[8];
    if (!recv_value(s, b, 8))
        return 0;
    uint64_t w = 0;
    for (int i = 7; i >= 0; i--)
        w = (w << 8) | b[i];
    *word = (ALGEB)w;
    return 1;
}

/* The room a string body gets before any of it has arrived; beyond it the
   buffer doubles as the bytes come. */
static const int32_t STRING_FIRST_ROOM = 64 * 1024;

/* The next room for a body of n bytes of which `room` have arrived. */
static int32_t next_room(int32_t room, int32_t n)
{
    if (room == 0)
        return n < STRING_FIRST_ROOM ? n : STRING_FIRST_ROOM;
    return room > n / 2 ? n : room * 2;
}

int RecvString(HostSocket s, char **text, int32_t *length)
{
    *text = nullptr;
    if (length)
        *length = 0;
    ValueClock clock;
    unsigned char head[4];
    if (!recv_fully(s, head, 4, clock))
        return 0;
    int32_t n = GetInt32BE(head);
    if (n <= 0)
        return 1;
    if (n > KERNEL_STRING_MAX)
        return 0;
    // One byte more than the peer sends, always NUL: the peer's own final
    // byte is its promise, not something to rely on.
    char *buffer = nullptr;
    int32_t got = 0;
    while (got < n) {
        int32_t room = next_room(got, n);
        char *grown = static_cast<char *>(std::realloc(buffer, (size_t)room + 1));
        if (grown == nullptr) {
            std::free(buffer);
            return recv_discard(s, n - got, clock);
        }
        buffer = grown;
        if (!recv_fully(s, reinterpret_cast<unsigned char *>(buffer) + got, room - got, clock)) {
            std::free(buffer);
            return 0;
        }
        got = room;
    }
    buffer[n] = 0;
    *text = buffer;
    if (length)
        *length = n;
    return 1;
}

int RecvSettingsBlock(HostSocket s, RTableSettings *block)
{
    ValueClock clock;
    unsigned char dropped;
    if (!recv_fully(s, &dropped, 1, clock))
        return 0;
    return recv_fully(s, reinterpret_cast<unsigned char *>(block), sizeof *block, clock);
}

int PollByte(HostSocket s, int *byte)
{
    unsigned char b;
    ptrdiff_t r = host_socket_recv(s, &b, 1, 0);
    if (r == HOST_SOCK_WOULDBLOCK)
        return POLL_NOTHING;
    if (r <= 0)
        return POLL_FAILED;
    *byte = (int)(signed char)b;
    return POLL_BYTE;
}

static void reset_partial(FramePartial *state)
{
    std::free(state->buffer);
    state->buffer = nullptr;
    state->phase = 0;
    state->count = 0;
    state->size = 0;
    state->room = 0;
}

/* One receive into [p, p + want): 1 progress, 0 nothing yet, -1 failure. */
static int recv_some(HostSocket s, FramePartial *state, unsigned char *p, int32_t want)
{
    ptrdiff_t r = host_socket_recv(s, p, (size_t)want, 0);
    if (r == HOST_SOCK_WOULDBLOCK)
        return 0;
    if (r <= 0)
        return -1;
    state->count += (int32_t)r;
    return 1;
}

int RecvFramePartial(HostSocket s, FramePartial *state, char **frame, int32_t *size)
{
    *frame = nullptr;
    if (state->phase != 1 && state->phase != 2) {
        reset_partial(state);
        state->phase = 1;
    }
    if (state->phase == 1) {
        int r = recv_some(s, state, state->lengthBytes + state->count, 4 - state->count);
        if (r < 0) {
            reset_partial(state);
            return FRAME_FAILED;
        }
        if (state->count < 4)
            return FRAME_PENDING;
        int32_t n = GetInt32BE(state->lengthBytes);
        if (n < 0 || n > KERNEL_STRING_MAX) {
            reset_partial(state);
            return FRAME_FAILED;
        }
        state->size = n;
        state->count = 0;
        state->room = 0;
        state->phase = 2;
    }
    if (state->buffer == nullptr || (state->count == state->room && state->room < state->size)) {
        int32_t room = next_room(state->room, state->size);
        char *grown = static_cast<char *>(std::realloc(state->buffer, (size_t)room + 1));
        if (grown == nullptr) {
            reset_partial(state);
            return FRAME_FAILED;
        }
        state->buffer = grown;
        state->room = room;
    }
    if (state->count < state->size) {
        int r = recv_some(s, state, reinterpret_cast<unsigned char *>(state->buffer) + state->count,
                          state->room - state->count);
        if (r < 0) {
            reset_partial(state);
            return FRAME_FAILED;
        }
        if (state->count < state->size)
            return FRAME_PENDING;
    }
    state->buffer[state->size] = 0;
    *frame = state->buffer;
    if (size)
        *size = state->size;
    state->buffer = nullptr;
    reset_partial(state);
    return FRAME_DONE;
}

/* ---- socket set-up ---- */

int SetSocketBlocking(HostSocket s)
{
    return host_socket_set_blocking(s, 1);
}

int SetSocketNonBlocking(HostSocket s)
{
    return host_socket_set_blocking(s, 0);
}

int StartWinsock(void)
{
    return host_socket_startup();
}

static void put_error(char *errorText, const char *format, ...)
{
    if (errorText == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(errorText, KERNEL_ERROR_TEXT_SIZE, format, args);
    va_end(args);
}

int InitSockAddr(HostSockAddr *addr, const char *host, int port, char *errorText)
{
    if (!host_socket_startup()) {
        put_error(errorText, "%s", "cannot initialize winsock");
        return 0;
    }
    // The address keeps 16 bits of the port: one beyond them would reach
    // whatever listens on what is left of it.
    if (port < 0 || port > 65535) {
        put_error(errorText, "port %d is out of range", port);
        return 0;
    }
    char local[256];
    const char *name = host;
    if (host == nullptr || std::strcmp(host, "localhost") == 0) {
        if (host_resolve_ipv4("localhost", port, addr))
            return 1;
        host_local_hostname(local, sizeof local);
        name = local[0] != 0 ? local : "127.0.0.1";
    }
    if (host_resolve_ipv4(name, port, addr))
        return 1;
    put_error(errorText, "unable to get address of host, %.200s", name);
    return 0;
}

static const char *creation_error_text(enum HostSockErrorKind kind)
{
    switch (kind) {
    case HOST_SOCKERR_NO_DESCRIPTORS:
        return "No more socket descriptors are available.\n";
    case HOST_SOCKERR_IN_PROGRESS:
        return "A blocking Windows Sockets 1.1 call is in progress,or the service provider is "
               "still processing a callback function.\n";
    case HOST_SOCKERR_WRONG_PROTOCOL_TYPE:
        return "The specified protocol is the wrong type for this socket.\n";
    case HOST_SOCKERR_PROTOCOL_UNSUPPORTED:
        return "The specified protocol is not supported.\n";
    case HOST_SOCKERR_TYPE_UNSUPPORTED:
        return "The specified socket type is not supported in this address family.\n";
    case HOST_SOCKERR_FAMILY_UNSUPPORTED:
        return "The specified address family is not supported.\n";
    case HOST_SOCKERR_NETWORK_DOWN:
        return "The network subsystem or the associated service provider has failed.\n";
    case HOST_SOCKERR_NO_BUFFERS:
        return "No buffer space is available. The socket cannot be created.\n";
    case HOST_SOCKERR_NOT_INITIALISED:
        return "A successful WSAStartup call must occur before using this function.\n";
    case HOST_SOCKERR_OTHER:
        break;
    }
    return nullptr;
}

HostSocket CreateTCPSocket(char *errorText)
{
    HostSocket s = host_socket_tcp();
    if (s == HOST_INVALID_SOCKET) {
        const char *text = creation_error_text(host_socket_error_kind(host_socket_last_error()));
        if (text != nullptr)
            put_error(errorText, "%s", text);
    }
    return s;
}

HostSocket ConnectSocket(const HostSockAddr *addr, char *errorText)
{
    HostSocket s = CreateTCPSocket(errorText);
    if (s == HOST_INVALID_SOCKET)
        return HOST_INVALID_SOCKET;
    if (host_socket_connect(s, addr) != 0) {
        int err = host_socket_last_error();
        host_socket_close(s);
        put_error(errorText, "could not connect socket to port %d: err = %d",
                  host_sockaddr_port(addr), err);
        return HOST_INVALID_SOCKET;
    }
    host_socket_set_nodelay(s, 1);
    host_socket_set_linger(s, 1, 2);
    return s;
}
