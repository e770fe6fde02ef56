/*
** The kernel host: finds the installation, extends PATH with the toolbox
** folders, loads the engine library and drives its entry points in their
** fixed order, so that the engine announces its port, initialises and then
** serves one client.
*/
#ifndef TAVIX_KERNHOST_KERNHOST_H
#define TAVIX_KERNHOST_KERNHOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Exit statuses. */
enum {
    KERNHOST_OK = 0,
    KERNHOST_NO_ENGINE = 1,       /* the engine library cannot be loaded */
    KERNHOST_START_FAILED = -1,   /* socket set-up, port announcement or accepting the client failed */
    KERNHOST_COMMAND_INIT_FAILED = 2 /* -command and the engine did not initialise */
};

/* Runs kernhost over its UTF-8 arguments (the vector may be reordered). */
int KernelHostMain(int argc, char **argv);

/* The entry point of the loaded engine, or null after a warning naming it. */
void *ResolveEngineEntry(void *library, const char *name);

/* The -command text callback: the text and a newline on standard output. */
void PutsTextCallBack(void *data, int tag, const char *text);

/* Runs the install-root search with argv0 as a hint, and once more without
** one when that search ended at the default. */
void InitInstallRoot(const char *argv0);

#ifdef __cplusplus
}
#endif

#endif
