// The test relay as a program, to put between a front end at a console and
// a kernel started with -noclient: tcp_relay KERNELPORT [MAXPIECE [MAXPAUSEMS
// [SEED [MINPAUSEMS]]]] prints the port to connect to and relays until its
// standard input ends.
#include <cstdio>
#include <cstdlib>

#include "tests/connection/relay.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tcp_relay KERNELPORT [MAXPIECE [MAXPAUSEMS [SEED [MINPAUSEMS]]]]\n");
        return 2;
    }
    RelayOptions options;
    if (argc > 2)
        options.maxPiece = std::atoi(argv[2]);
    if (argc > 3)
        options.maxPauseMs = std::atoi(argv[3]);
    if (argc > 4)
        options.seed = (unsigned)std::atoi(argv[4]);
    if (argc > 5)
        options.minPauseMs = std::atoi(argv[5]);
    Relay relay(std::atoi(argv[1]), options);
    if (relay.port() == 0) {
        std::fprintf(stderr, "tcp_relay: cannot listen\n");
        return 1;
    }
    std::printf("Relay on port %d\n", relay.port());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
