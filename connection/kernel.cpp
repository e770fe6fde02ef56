/*
** Starting or reaching a kernel, the handshake, quitting and interrupting.
**
** A kernel that this record started is this record's to end: every path
** that gives up on it (a start that fails half way, a handshake that never
** comes, a quit the kernel does not obey in time) ends the process and
** releases its handles, so that no kernel runs on without a client.
*/
#include "connection/kernel.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <vector>

#include "connection/callbackloop.h"
#include "connection/install_root.h"
#include "connection/resulthandler.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/dotm_writer.h"
#include "core/hashtab.h"
#include "core/longstring.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "host/filesys.h"
#include "host/inherited_pipe.h"
#include "host/platform.h"
#include "host/signals.h"
#include "host/utf8.h"
#include "layout/namemap.h"

namespace {

int g_portWaitMs = KERNEL_PORT_WAIT_MS;
int g_replyWaitMs = KERNEL_REPLY_WAIT_MS;
int g_exitWaitMs = KERNEL_EXIT_WAIT_MS;

/* Read by signal handlers: set only once the process record is whole. */
std::atomic<HostProcessInfo *> g_startingProcess{nullptr};

TavixKernel *g_activeKernel;
pthread_key_t g_activeKey;
bool g_activeKeyMade;

/* The records in existence: a kernel still connected through one of them
   may yet end a line the result handler holds. Never torn down, as a record
   may be released while the process exits. The addresses are kept
   disguised, so that a record its owner never freed is still a leak. */
std::mutex g_recordsLock;
std::vector<uintptr_t> &g_records = *new std::vector<uintptr_t>;

uintptr_t Disguised(const TavixKernel *k)
{
    return ~reinterpret_cast<uintptr_t>(k);
}

/* A message for the caller: into errorText (replacing what an earlier step
   wrote), or with a newline to standard error when there is none. */
void Report(char *errorText, const char *format, ...)
{
    char text[KERNEL_ERROR_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (errorText) {
        snprintf(errorText, KERNEL_ERROR_TEXT_SIZE, "%s", text);
    } else {
        size_t n = strlen(text);
        fprintf(stderr, n > 0 && text[n - 1] == '\n' ? "%s" : "%s\n", text);
    }
}

/* Reports a failure around the reason a step below it gave in inner (null
   when the caller gave no errorText: the step has written its reason to
   standard error already): "TEXT: REASON", so that neither hides the other. */
void ReportAround(char *errorText, const char *inner, const char *format, ...)
{
    char text[KERNEL_ERROR_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!errorText || !inner || !*inner) {
        Report(errorText, "%s", text);
        return;
    }
    size_t n = strnlen(inner, KERNEL_ERROR_TEXT_SIZE - 1);
    while (n > 0 && (inner[n - 1] == '\n' || inner[n - 1] == '\r'))
        n--;
    /* a long path may cut the reason short; the buffer's size is the caller's */
    Report(errorText, "%s: %.*s", text, (int)n, inner);
}

bool StartedProcess(const TavixKernel *k)
{
    return k->process.process != 0 || k->process.processId != 0;
}

/* Gives a started kernel the bound to end by itself, then ends it, and
   releases the process either way. */
void EndKernelProcess(TavixKernel *k, int waitMs)
{
    if (!StartedProcess(k)) return;
    if (host_process_wait(&k->process, waitMs, nullptr) != 1)
        host_process_terminate(&k->process, 1);
    host_process_close(&k->process);
}

TavixKernel *NewKernelRecord()
{
    TavixKernel *k = static_cast<TavixKernel *>(calloc(1, sizeof(TavixKernel)));
    if (!k) return nullptr;
    k->socket = HOST_INVALID_SOCKET;
    /* Memory too short to list the record only makes it unseen by a later
       start, which then takes a line it left open for an ended kernel's. */
    try {
        std::lock_guard<std::mutex> hold(g_recordsLock);
        g_records.push_back(Disguised(k));
    } catch (const std::bad_alloc &) {
    }
    return k;
}

/* Everything the record owns except the socket and the process. */
void ReleaseRecord(TavixKernel *k)
{
    if (getLocalActiveKernel() == k) setLocalActiveKernel(nullptr);
    if (k->lineBuffer) DisposeString(k->lineBuffer);
    free(k->partial.buffer);
    free(k->streamName);
    free(k->callbacks);
    {
        std::lock_guard<std::mutex> hold(g_recordsLock);
        std::erase(g_records, Disguised(k));
    }
    free(k);
}

/* Whether a kernel other than k's is still connected. */
bool AnotherKernelConnected(const TavixKernel *k)
{
    std::lock_guard<std::mutex> hold(g_recordsLock);
    for (uintptr_t listed : g_records) {
        const TavixKernel *other = reinterpret_cast<const TavixKernel *>(~listed);
        if (other != k && KernelField(other->state) != KERNEL_DEAD &&
            KernelField(other->socket) != HOST_INVALID_SOCKET)
            return true;
    }
    return false;
}

void CloseSocket(TavixKernel *k)
{
    if (k->socket != HOST_INVALID_SOCKET) host_socket_close(k->socket);
    k->socket = HOST_INVALID_SOCKET;
}

/* A record that could not be made usable: nothing of it survives. */
void DiscardRecord(TavixKernel *k)
{
    CloseSocket(k);
    EndKernelProcess(k, 0);
    ReleaseRecord(k);
}

/* A kernel waiting for the answer to its request gets NULL, and its two
   bytes of acknowledgement are read, before anything else is sent. */
void AnswerPendingRequest(TavixKernel *k)
{
    static const unsigned char prefix[1] = {0};
    if (SendDAGFrame(k->socket, &k->lineBuffer, GetNULL(), prefix, 1) != 0) return;
    unsigned char ack[2];
    RecvBytesWithin(k->socket, ack, 2, g_replyWaitMs);
}

bool IsAbsoluteExecutable(const char *path)
{
    if (path[0] == '/' || path[0] == '\\') return true;
    return ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) && path[1] == ':' &&
           (path[2] == '/' || path[2] == '\\');
}

/* A folder opens for reading on POSIX but not on Windows, and is never a
   program: one that merely carries the kernel's name is not the kernel. */
bool Readable(const std::string &path)
{
    if (host_path_kind(path.c_str()) != HOST_PATH_FILE) return false;
    FILE *f = fopenUTF8(path.c_str(), "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

/* The kernel program: a path as given, else beside the caller's program,
   else in the installation's bin directory. A caller named without a folder
   was found along the search path, not in the working folder, so the folder
   beside it is its program's own: the working folder may be one that
   anybody writes (/tmp), and a file left there under the kernel's name
   would run as this user. */
std::string KernelExecutablePath(const char *argv0, const char *executable)
{
    if (IsAbsoluteExecutable(executable)) return executable;
    std::string self = argv0 ? argv0 : "";
    size_t cut = self.find_last_of("\\/");
    if (cut == std::string::npos) {
        std::unique_ptr<char, decltype(&free)> own(host_executable_path(), &free);
        self = own ? own.get() : "";
        cut = self.find_last_of("\\/");
    }
    if (cut != std::string::npos) {
        std::string beside = self.substr(0, cut + 1) + executable;
        if (Readable(beside)) return beside;
    }
    const char *bin = GetBinDir();
    return std::string(bin ? bin : "") + HOST_DIR_SEPARATOR + executable;
}

/* The port at the start of the announcement, or -1 when it holds none that
   a socket can reach. */
int PortFromAnnouncement(const char (&text)[KERNEL_PORT_TEXT_SIZE])
{
    char copy[KERNEL_PORT_TEXT_SIZE + 1];
    memcpy(copy, text, KERNEL_PORT_TEXT_SIZE);
    copy[KERNEL_PORT_TEXT_SIZE] = '\0';
    char *end;
    long port = strtol(copy, &end, 10);
    if (end == copy || port < 1 || port > 65535) return -1;
    return static_cast<int>(port);
}

/* Reads the announcement until it is whole, the kernel closes the pipe or
   the bound for the whole of it has passed; the bytes read. */
size_t ReadAnnouncement(intptr_t pipe, char (&text)[KERNEL_PORT_TEXT_SIZE])
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_portWaitMs);
    size_t got = 0;
    while (got < sizeof text) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        ptrdiff_t n = host_pipe_read(pipe, text + got, sizeof text - got, static_cast<int>(left.count()));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

/* The kernel's command line: its program, "-kpipe", a slot for the pipe's
   handle, then the caller's arguments after its program. */
std::vector<const char *> KernelArguments(const std::string &exe, int argc, char **argv)
{
    std::vector<const char *> args = {exe.c_str(), "-kpipe", nullptr};
    for (int i = 1; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return args;
}

/* Starts the kernel process with the command line and reads its port;
   false (with the process ended) on any failure. */
bool StartKernelProcess(TavixKernel *k, std::vector<const char *> &args, const char *directory, int *port,
                        char *errorText)
{
    intptr_t pipeRead, pipeWrite;
    if (!host_pipe_create(&pipeRead, &pipeWrite)) {
        Report(errorText, "failed to open pipe");
        return false;
    }
    char handle[24];
    snprintf(handle, sizeof handle, "%llu", static_cast<unsigned long long>(static_cast<uintptr_t>(pipeWrite)));
    args[2] = handle;
    const int keep[] = {static_cast<int>(pipeWrite), -1};
    uint32_t flags = host_own_priority_class() | HOST_CREATE_NEW_PROCESS_GROUP | HOST_DETACHED_PROCESS;
    int started = CreateProcessUTF8(nullptr, args.data(), nullptr, nullptr, 1, flags, nullptr, directory,
                                    nullptr, keep, &k->process);
    host_pipe_close(pipeWrite);
    if (!started) {
        host_pipe_close(pipeRead);
        memset(&k->process, 0, sizeof k->process);
        Report(errorText, "Could not create server process\n");
        return false;
    }
    g_startingProcess.store(&k->process);

    char announcement[KERNEL_PORT_TEXT_SIZE] = {0};
    size_t got = ReadAnnouncement(pipeRead, announcement);
    host_pipe_close(pipeRead);
    *port = got == KERNEL_PORT_TEXT_SIZE ? PortFromAnnouncement(announcement) : -1;
    bool reached = false;
    if (got < KERNEL_PORT_TEXT_SIZE)
        Report(errorText, "the port was not announced");
    else if (*port < 0)
        Report(errorText, "the announced port is not usable");
    else if (!host_socket_startup())
        Report(errorText, "cannot initialize winsock");
    else
        reached = InitSockAddr(&k->address, "localhost", *port, errorText) != 0;
    if (!reached) {
        g_startingProcess.store(nullptr);
        EndKernelProcess(k, 0);
        return false;
    }
    return true;
}

/* The put table a connection starts with, empty. The expression area is
** never collected, so a fresh table per connection would stay behind for
** good each time an embedder starts its kernel again; one table, made in
** the permanent area (which no freeing of the expression area takes away),
** is emptied and serves every connection instead. */
ALGEB EmptyConnectionPutTable()
{
    static const ALGEB table = [] {
        MemArea *before = RedirectDAGAlloc(PermanentArea());
        ALGEB made = newhashtab(UNIQUE_TABLE_BUCKETS);
        RedirectDAGAlloc(before);
        return made;
    }();
    std::memset(DAGWords(table) + 1, 0, (DAGLength(table) - 1) * sizeof(ALGEB));
    return table;
}

} // namespace

extern "C" void SetKernelWaitLimits(int portMs, int replyMs, int exitMs)
{
    g_portWaitMs = portMs > 0 ? portMs : KERNEL_PORT_WAIT_MS;
    g_replyWaitMs = replyMs > 0 ? replyMs : KERNEL_REPLY_WAIT_MS;
    g_exitWaitMs = exitMs > 0 ? exitMs : KERNEL_EXIT_WAIT_MS;
}

extern "C" int KernelReplyWaitMs(void)
{
    return g_replyWaitMs;
}

extern "C" int ConnectKernel(TavixKernel *k, const char *host, int port, const char *info, char *errorText)
{
    k->socket = ConnectSocket(&k->address, errorText);
    if (k->socket == HOST_INVALID_SOCKET) return HOST_INVALID_SOCKET;

    bool sent;
    if (info) {
        sent = SendInt32(k->socket, 1);
        if (!sent) fprintf(stderr, "send init code: error %d\n", host_socket_last_error());
        sent = sent && SendString(k->socket, info, static_cast<int32_t>(strlen(info) + 1));
        if (!sent) fprintf(stderr, "send info: error %d\n", host_socket_last_error());
    } else {
        sent = SendInt32(k->socket, 0);
        if (!sent) fprintf(stderr, "send init code: error %d\n", host_socket_last_error());
    }
    /* The id indexes the kernel's blocks: a kernel that sends none, or one
       below 1, cannot be served. */
    unsigned char reply[8];
    bool answered = sent && RecvBytesWithin(k->socket, reply, sizeof reply, g_replyWaitMs);
    int32_t id = answered ? GetInt32BE(reply) : 0, second = answered ? GetInt32BE(reply + 4) : 0;
    if (!answered || id < 1) {
        Report(errorText, answered ? "kernel sent an unusable id %d" : "kernel did not complete the handshake", id);
        CloseSocket(k);
        SetKernelField(k->state, KERNEL_DEAD);
        return HOST_INVALID_SOCKET;
    }

    snprintf(k->host, sizeof k->host, "%s", host ? host : "localhost");
    snprintf(k->portText, sizeof k->portText, "%d", port);
    SetKernelField(k->socketMode, 1);
    SetKernelField(k->state, KERNEL_IDLE);
    free(k->callbacks);
    k->callbacks = static_cast<CallBackVector *>(calloc(1, sizeof(CallBackVector)));
    /* Tables already in force are kept: a new name table would make a
       second node for every name installed so far. */
    getNametab();
    getStrtab();
    puttab = EmptyConnectionPutTable();
    k->kernelId = id;
    k->secondId = second;
    if (!k->lineBuffer) k->lineBuffer = NewLongString();
    /* The kernel's help lines go to the embedder's textCallBack as help
       text; without the sink they would go to the process's standard output. */
    k->helpOutput = HelpTextLineSink;
    k->helpCompanion = nullptr;
    k->userData = nullptr;
    SetKernelField(k->busy, 0);
    SetKernelField(k->interruptPhase, 0);
    if (!k->callbacks || !k->lineBuffer) {
        Report(errorText, "out of memory");
        CloseSocket(k);
        SetKernelField(k->state, KERNEL_DEAD);
        return HOST_INVALID_SOCKET;
    }
    return k->socket;
}

extern "C" TavixKernel *TavixCreateNewServer(int argc, char **argv, int, int, const char *info, char *errorText,
                                             const char *executable, const char *directory, int connect)
{
    if (!executable || !*executable) {
        Report(errorText, "could not create process, %s", "");
        return nullptr;
    }
    if (argc < 0 || (argc > 0 && !argv)) argc = 0;
    /* The command line is had before anything is made, so that memory
       running out there leaves nothing to undo. */
    std::string exe;
    std::vector<const char *> args;
    try {
        exe = KernelExecutablePath(argc > 0 ? argv[0] : nullptr, executable);
        args = KernelArguments(exe, argc, argv);
    } catch (const std::bad_alloc &) {
        Report(errorText, "could not create kernel (out of memory)");
        return nullptr;
    }

    TavixKernel *k = NewKernelRecord();
    if (!k) {
        Report(errorText, "out of memory");
        return nullptr;
    }
    /* The steps' reasons are kept apart, so that the caller's text stays as
       it was when the start succeeds and the reason goes with the failure. */
    char inner[KERNEL_ERROR_TEXT_SIZE] = "";
    char *innerText = errorText ? inner : nullptr;
    int port = -1;
    bool started = StartKernelProcess(k, args, directory, &port, innerText);
    /* Once connected (or handed to the caller) the kernel ends with its
       connection; until then it is the start's to end. */
    bool connected = started && (!connect || ConnectKernel(k, nullptr, port, info, innerText) != HOST_INVALID_SOCKET);
    g_startingProcess.store(nullptr);
    if (!started) {
        ReportAround(errorText, innerText, "could not create process, %s", exe.c_str());
        ReleaseRecord(k);
        return nullptr;
    }
    if (!connected) {
        if (errorText) Report(errorText, "%s", inner);
        DiscardRecord(k);
        return nullptr;
    }
    return k;
}

extern "C" TavixKernel *TavixClientInitialize(const char *host, int port, int, int, const char *info,
                                              char *errorText, int argc, char **argv, const char *executable,
                                              const char *directory, int)
{
    TavixKernel *k = nullptr;
    if (port == 0) {
        StartWinsock();
        int service = host_service_port("tavix", "tcp");
        port = service > 0 ? service : TAVIX_DEFAULT_PORT;
        if (!host) {
            char inner[KERNEL_ERROR_TEXT_SIZE] = "";
            char *innerText = errorText ? inner : nullptr;
            k = TavixCreateNewServer(argc, argv, 0, 0, info, innerText, executable, directory, 1);
            if (!k) {
                ReportAround(errorText, innerText, "could not start %s", executable ? executable : "");
                return nullptr;
            }
        }
    }
    if (!k) {
        k = NewKernelRecord();
        if (!k) {
            Report(errorText, "out of memory");
            return nullptr;
        }
        if (!InitSockAddr(&k->address, host, port, errorText)) {
            Report(errorText, "cannot initialize sockaddr");
            ReleaseRecord(k);
            return nullptr;
        }
        if (ConnectKernel(k, host, port, info, errorText) == HOST_INVALID_SOCKET) {
            ReleaseRecord(k);
            return nullptr;
        }
    }
    if (k->socket == HOST_INVALID_SOCKET || k->kernelId < 1) {
        DiscardRecord(k);
        return nullptr;
    }
    /* Without a front end's stream table the result handler takes the
       kernel's streams; a kernel id it cannot keep settings for is refused. */
    if (!DefaultStreamTable && InitializeKernelResultHandler(k->kernelId) == nullptr) {
        if (k->kernelId > RESULT_HANDLER_MAX_KERNEL_ID)
            Report(errorText, "kernel id %d cannot be served", (int)k->kernelId);
        else
            Report(errorText, "out of memory");
        DiscardRecord(k);
        return nullptr;
    }
    /* Text an ended kernel printed without its newline belongs to no one
       now; with another record still there, it may be that kernel's. */
    if (!AnotherKernelConnected(k)) DropPendingLines();
    XPPLoadDefaultNameMap();
    struct Sink {
        char *text;
        size_t n, cap;
    } sink = {k->nullText, 0, sizeof k->nullText - 1};
    PrintDotM(
        GetNULL(),
        [](void *user, int c) {
            Sink *s = static_cast<Sink *>(user);
            if (s->n < s->cap) s->text[s->n++] = static_cast<char>(c);
        },
        nullptr, INT32_MAX, 0, 0, 0, 0, &sink);
    k->nullText[sink.n] = '\0';
    return k;
}

/* Frees the record, or leaves it to the outermost loop still using it. */
static void ReleaseUnlessLooping(TavixKernel *k)
{
    if (k->loopDepth > 0) {
        SetKernelField(k->state, KERNEL_DEAD);
        k->quitPending = 1;
        return;
    }
    ReleaseRecord(k);
}

extern "C" void TavixClientQuit(TavixKernel *k)
{
    if (!k || k->quitPending) return;
    if (k->state != KERNEL_DEAD && k->socket != HOST_INVALID_SOCKET) {
        if (k->busy) AnswerPendingRequest(k);
        SendByte(k->socket, MRFOpcode(OP_QUIT));
        EndKernelProcess(k, g_exitWaitMs);
    }
    CloseSocket(k);
    /* A dead kernel of ours sees its connection close and ends by itself. */
    EndKernelProcess(k, g_exitWaitMs);
    ReleaseUnlessLooping(k);
}

extern "C" void TavixClientDisconnect(TavixKernel *k, const char *message)
{
    if (!k) return;
    if (k->socket != HOST_INVALID_SOCKET) {
        if (k->busy) AnswerPendingRequest(k);
        if (message) {
            SendByte(k->socket, MRFOpcode(OP_ANSWER));
            SendString(k->socket, message, static_cast<int32_t>(strlen(message) + 1));
        } else {
            SendByte(k->socket, MRFOpcode(OP_QUIT));
        }
    }
    CloseSocket(k);
}

extern "C" void FreeTavixKernel(TavixKernel *k)
{
    if (!k || k->quitPending) return;
    EndKernelProcess(k, k->socket == HOST_INVALID_SOCKET ? g_exitWaitMs : 0);
    ReleaseUnlessLooping(k);
}

void KernelLoopEnter(TavixKernel *k)
{
    if (k) k->loopDepth++;
}

void KernelLoopLeave(TavixKernel *k)
{
    if (!k || --k->loopDepth > 0) return;
    /* An interrupt asked for while the loop ran was the loop's: left
       standing, the status poll would take the kernel for busy, and drop
       the next asynchronous evaluation's output as interrupted. */
    SetKernelField(k->interruptPhase, 0);
    if (k->quitPending) ReleaseRecord(k);
}

extern "C" void KillKernelProcess(TavixKernel *k)
{
    if (!k) return;
    if (KernelField(k->busy) || (KernelField(k->socketMode) == 0 && KernelField(k->state) != KERNEL_IDLE)) {
        host_process_terminate(&k->process, 1);
    }
}

extern "C" int TavixInterrupt(TavixKernel *k, void (*handler)(int))
{
    if (!k || k->socket == HOST_INVALID_SOCKET) return 0;
    if (!KernelField(k->busy) && (KernelField(k->socketMode) == 1 || KernelField(k->state) == KERNEL_IDLE))
        return 0;
    /* A second interrupt while the byte goes out must not end the client.
       What the caller had is put back whole: its flags and mask, not only
       the handler's address, or a handler the embedder installed for three
       arguments would next be called with one. */
    const int interrupt = host_signal_number(HOST_SIGNAL_INTERRUPT);
    HostSignalKept previous;
    const int kept = host_signal_ignore_keeping(interrupt, &previous);
    /* Asked for on another thread, the interrupt is noted before the byte
       goes out: noted after, it could land once the loop on the main thread
       had seen the kernel stop and ended the interrupt, and stand for the
       next evaluation. */
    if (!handler) SetKernelField(k->interruptPhase, 1);
    static const unsigned char zero = 0;
    int sent = SendOOB(k->socket, &zero, 1);
    if (handler && !(kept && host_signal_kept_handler(&previous) == handler))
        host_signal_install(interrupt, handler);
    else if (kept)
        host_signal_put_back(interrupt, &previous);
    return sent;
}

extern "C" int TavixInterruptClean(TavixKernel *k)
{
    if (!k || k->socket == HOST_INVALID_SOCKET) return -1;
    static const unsigned char zero = 0;
    return SendOOB(k->socket, &zero, 1);
}

/* A record whose connection the caller closed (TavixClientDisconnect) has
   no kernel behind it any more, whatever state it was left in: the status
   poll reports it dead, and so does this. */
extern "C" int IsKernelAlive(TavixKernel *k)
{
    return k != nullptr && k->state != KERNEL_DEAD && k->socket != HOST_INVALID_SOCKET;
}

extern "C" int32_t TavixKernelID(TavixKernel *k)
{
    return k ? k->kernelId : 0;
}

extern "C" int TavixClientRestart(TavixKernel *)
{
    return 1;
}

extern "C" int32_t GetInfoFromKernelStruct(TavixKernel *k, void *address, int32_t *secondId)
{
    if (!k) return 0;
    if (address) memcpy(address, &k->address, sizeof k->address);
    if (secondId) *secondId = k->secondId;
    return k->secondId;
}

extern "C" HostProcessInfo *getTavixKernelProcInfo(TavixKernel *k)
{
    return k ? &k->process : nullptr;
}

extern "C" HostProcessInfo *getStartingKernelProcInfo(void)
{
    return g_startingProcess.load();
}

extern "C" int getTavixKernelPort(TavixKernel *k)
{
    return k ? atoi(k->portText) : 0;
}

extern "C" int getTavixKernelSocket(TavixKernel *k)
{
    return k ? k->socket : HOST_INVALID_SOCKET;
}

extern "C" void SetClientMRFoffset(unsigned char offset)
{
    MRFoffset = offset;
}

extern "C" void initLocalActiveKernel(void)
{
    if (!g_activeKeyMade && pthread_key_create(&g_activeKey, nullptr) == 0) g_activeKeyMade = true;
}

extern "C" TavixKernel *getLocalActiveKernel(void)
{
    return g_activeKeyMade ? static_cast<TavixKernel *>(pthread_getspecific(g_activeKey)) : g_activeKernel;
}

extern "C" void setLocalActiveKernel(TavixKernel *k)
{
    if (g_activeKeyMade)
        pthread_setspecific(g_activeKey, k);
    else
        g_activeKernel = k;
}

extern "C" TextCallBack ReplaceTextHandler(TavixKernel *k, TextCallBack text)
{
    if (!k || !k->callbacks) return nullptr;
    TextCallBack previous = k->callbacks->textCallBack;
    k->callbacks->textCallBack = text;
    return previous;
}
