/*
** Starting a process with UTF-8 texts.
**
** The command is an argument vector on both hosts, so that what the child
** receives never depends on quoting: Windows builds the command line with
** the quoting that the child's C runtime reads back into the same vector,
** POSIX hands the vector to exec without a shell.
*/
#ifndef TAVIX_HOST_SPAWN_H
#define TAVIX_HOST_SPAWN_H

#include <stddef.h>
#include <stdint.h>

#include "host/api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creation flags, with the values Windows gives them. On POSIX a new process
** group, or a detached process, becomes a new session, so that the terminal's
** interrupt does not reach the child; the rest mean nothing there. */
#define HOST_DETACHED_PROCESS 0x00000008u
#define HOST_CREATE_NEW_CONSOLE 0x00000010u
#define HOST_NORMAL_PRIORITY_CLASS 0x00000020u
#define HOST_CREATE_NEW_PROCESS_GROUP 0x00000200u
#define HOST_CREATE_NO_WINDOW 0x08000000u

/* The narrow start-up information: the members of the Windows record, with
** the reserved, desktop and title texts in UTF-8. POSIX does not use it. */
typedef struct HostStartupInfo {
    uint32_t cb;
    char *reserved;
    char *desktop;
    char *title;
    uint32_t x, y, xSize, ySize, xCountChars, yCountChars, fillAttribute, flags;
    uint16_t showWindow, cbReserved2;
    uint8_t *reserved2;
    void *stdInput, *stdOutput, *stdError;
} HostStartupInfo;

/* The started process: Windows handles of the process and its first thread
** (the caller closes them), or on POSIX the process id in both process and
** processId (the caller waits for it). */
typedef struct HostProcessInfo {
    intptr_t process;
    intptr_t thread;
    uint32_t processId;
    uint32_t threadId;
} HostProcessInfo;

/*
** Starts argv[0] (or application, when not null) with the arguments of argv
** (null-terminated) in directory (null: the caller's). processAttributes and
** threadAttributes are Windows security attributes or null. environment is
** null (the caller's) or a block of NAME=value texts ending in an empty one.
** With inheritHandles the child gets the standard streams and what keep
** lists (ended by -1; descriptors on POSIX, inheritable handles on Windows)
** and nothing else; with a null keep, Windows passes every inheritable
** handle on, and POSIX the standard streams only. startup may be null.
** Returns non-zero with *info filled, or 0 when the process could not be
** started (a text that is not UTF-8 included) - the platform's error code
** (GetLastError, errno) then says why. Windows also refuses what it could not
** carry out whole: a program name holding a quote, a command line or working
** directory longer than the system takes, and a batch file (which cmd.exe
** reads) with an argument holding one of " % ! ^ & | < > ( ) or a line break.
*/
TVX_SHARED_API int CreateProcessUTF8(const char *application, const char *const *argv,
                                     void *processAttributes, void *threadAttributes,
                                     int inheritHandles, uint32_t creationFlags,
                                     void *environment, const char *directory,
                                     const HostStartupInfo *startup, const int *keep,
                                     HostProcessInfo *info);

/* The calling process's priority class (Windows); POSIX: the normal one. */
uint32_t host_own_priority_class(void);

/*
** Waits at most timeoutMs (negative: without limit) for a started process
** to end: 1 when it ended (*exitCode, when asked for, gets its status; on
** POSIX a child killed by a signal gives 128 + the signal), 0 when the time
** ran out, -1 on error. POSIX reaps the child and then sets info->process to
** 0, so that no later call can reach another process that reuses the id; it
** does so too when the system reaped the child already (SIGCHLD ignored),
** which gives -1 as the status is lost.
*/
int host_process_wait(HostProcessInfo *info, int timeoutMs, int *exitCode);

/* Ends a started process at once (Windows with exitCode; POSIX with
** SIGKILL, and reaps it). 1 when it was ended or had already ended. */
int host_process_terminate(HostProcessInfo *info, int exitCode);

/* Releases what the caller holds of a started process (Windows: its two
** handles) and clears info; the process itself is not touched. */
void host_process_close(HostProcessInfo *info);

/* Non-zero while a process with this id exists and has not ended. */
int host_process_exists(uint32_t processId);

/* The calling process's id. */
uint32_t host_own_process_id(void);

#ifdef __cplusplus
}
#endif

#endif
