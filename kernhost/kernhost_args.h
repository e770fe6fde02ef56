/*
** kernhost's own options, taken out of its command line; everything else
** goes on to the engine in order.
*/
#ifndef TAVIX_KERNHOST_ARGS_H
#define TAVIX_KERNHOST_ARGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KernhostOptions {
    int pipeHandle;        /* -kpipe N; -1 when absent */
    int clientPort;        /* -kport N; -1 when absent */
    const char *statement; /* -command S; null when absent */
    int noClient;          /* -noclient */
    uint32_t guiFlags;     /* ENGINE_GUI_KPORT, ENGINE_GUI_JGUI */
    int engineArgc;
    char **engineArgv;     /* argv[0], then what the engine receives; null-terminated */
} KernhostOptions;

/* Scans argv (argc texts) into *out. engineArgv is a new array of pointers
** into argv (and to a constant "-?"), freed with free(). 1, or 0 when memory
** runs out. */
int ScanKernhostArguments(int argc, char **argv, KernhostOptions *out);

#ifdef __cplusplus
}
#endif

#endif
