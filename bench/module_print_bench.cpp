// Printing 100 modules from the stand-in (kernhost and the stand-in engine
// beside this program): print(standin_module()) evaluated 100 times, each
// PRINT line-printed by its handler, which asks the kernel for the four
// kinds of members over connections of their own. Beside it, in the same
// run, four plain connect-send-receive-close cycles over loopback against a
// thread that answers each, which is what the four requests cost at least.
// The time per module is that of the handler's print, the four requests
// included; the stand-in's wait for a quiet client after such a PRINT (its
// own way of serving requests, shortened here) is not part of it.
// Usage: module_print_bench [KERNHOST]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/kernhost_start.h"
#include "bench/loopback_link.h"
#include "connection/evaluate.h"
#include "connection/ifvars.h"
#include "connection/interface_version.h"
#include "core/constants.h"
#include "core/lineprinter.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "host/filesys.h"
#include "host/platform.h"
#include "host/testing.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kModules = 100;
const int kRounds = 3;
/* About what a module-details request and its answer carry. */
const size_t kRequestBytes = 120, kAnswerBytes = 60;

struct Printed {
    int modules = 0;
    Clock::duration printing{};
    size_t bytes = 0;
    bool failed = false;
};

void count(void *user, int) { static_cast<Printed *>(user)->bytes++; }
void failed(void *user, const char *) { static_cast<Printed *>(user)->failed = true; }

ALGEB PrintModule(void *data, ALGEB payload)
{
    Printed *p = static_cast<Printed *>(data);
    Clock::time_point t0 = Clock::now();
    PrintTavix(payload, count, failed, 79, 0, 0, p);
    p->printing += Clock::now() - t0;
    p->modules++;
    return GetNULL();
}

ALGEB Statement()
{
    ALGEB module = new3(HDR(FUNCTION), naminstall("standin_module"), new1(HDR(EXPSEQ)));
    return new3(HDR(FUNCTION), naminstall("print"), new2(HDR(EXPSEQ), module));
}

/* n cycles of connect, send kRequestBytes, receive kAnswerBytes, close,
   against a thread that accepts and answers each; the time they took. */
Clock::duration RawCycles(int n)
{
    host_socket_startup();
    HostSockAddr addr;
    host_resolve_ipv4("127.0.0.1", 0, &addr);
    HostSocket listener = host_socket_listen(&addr, 8);
    host_resolve_ipv4("127.0.0.1", host_socket_local_port(listener), &addr);
    std::thread peer([listener, n] {
        std::string request(kRequestBytes, 'q'), answer(kAnswerBytes, 'a');
        for (int i = 0; i < n; i++) {
            HostSocket s = host_socket_accept(listener);
            raw_recv(s, &request[0], request.size());
            raw_send(s, answer.data(), answer.size());
            host_socket_close(s);
        }
    });
    std::string request(kRequestBytes, 'r'), answer(kAnswerBytes, ' ');
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < n; i++) {
        HostSocket s = host_socket_tcp();
        host_socket_set_nodelay(s, 1);
        host_socket_connect(s, &addr);
        raw_send(s, request.data(), request.size());
        raw_recv(s, &answer[0], answer.size());
        host_socket_close(s);
    }
    Clock::duration d = Clock::now() - t0;
    peer.join();
    host_socket_close(listener);
    return d;
}

double Micro(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

} // namespace

int main(int argc, char **argv)
{
    hosttest_set_env("TAVIX_STANDIN_SETTLE_MS", "10");
    TavixKernel *k = StartKernhostForBenchmark(argc, argv);
    if (!k)
        return 1;
    StreamTable *table = NewStreamTable(16);
    AddStreamHandler(table, "PRINT", PrintModule);
    Printed startup;
    TavixEvaluateDAG(k, GetNULL(), 1, 1, table, &startup, nullptr);

    double bestModule = 1e300, bestRaw = 1e300;
    size_t bytes = 0;
    for (int round = 0; round < kRounds; round++) {
        Printed p;
        for (int i = 0; i < kModules; i++)
            TavixEvaluateDAG(k, Statement(), 1, 1, table, &p, nullptr);
        Clock::duration modules = p.printing;
        if (p.modules != kModules || p.failed) {
            std::fprintf(stderr, "round %d: %d modules printed of %d%s\n", round, p.modules, kModules,
                         p.failed ? ", with an error" : "");
            return 1;
        }
        bytes = p.bytes / kModules;
        bestModule = std::min(bestModule, Micro(modules) / kModules);
        bestRaw = std::min(bestRaw, Micro(RawCycles(4 * kModules)) / kModules);
    }
    TavixClientQuit(k);
    DeleteStreamTable(table);
    std::printf("module printed from the stand-in     %10.1f us per module  (best of %d, %d modules, %zu bytes each)\n",
                bestModule, kRounds, kModules, bytes);
    std::printf("four raw connect-send-receive cycles %10.1f us\n", bestRaw);
    std::printf("module / four raw cycles             %10.2f\n", bestModule / bestRaw);
    return 0;
}
