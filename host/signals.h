/*
** The few process-level calls of the console front end's spine: fatal
** signals and console events, leaving at once without running exit
** handlers, switching standard output to bare line feeds and reopening
** standard input on the console.
**
** The front end names signals by their portable numbers below; each host
** maps them to its own (SIGABRT is 22 on Windows and 6 on POSIX).
*/
#ifndef TAVIX_HOST_SIGNALS_H
#define TAVIX_HOST_SIGNALS_H

#include <stdint.h>
#include <stdio.h>

/* The front end's signals: interrupt, terminate, abort. */
enum { HOST_SIGNAL_INTERRUPT = 0, HOST_SIGNAL_TERMINATE = 1, HOST_SIGNAL_ABORT = 2 };

/* Console events as Windows numbers them; POSIX delivers SIGHUP as the
   close event and SIGQUIT as the break event. */
enum { HOST_CONSOLE_BREAK = 1, HOST_CONSOLE_CLOSE = 2, HOST_CONSOLE_LOGOFF = 5, HOST_CONSOLE_SHUTDOWN = 6 };

typedef void (*HostSignalProc)(int signal);
/* A signal's disposition as a whole, kept to be put back as it was: on
   POSIX the handler with its flags and mask, which a handler's address
   alone would lose (a handler installed for three arguments would then be
   called with one). */
typedef struct HostSignalKept {
    uint64_t words[32];
} HostSignalKept;
/* Answers non-zero when it handled the event; zero lets the system go on. */
typedef int (*HostConsoleEventProc)(int event);

#ifdef __cplusplus
extern "C" {
#endif

/* The platform's number of a portable signal. */
int host_signal_number(int which);
/* Installs a handler for a platform signal number; the one it replaces. */
HostSignalProc host_signal_install(int number, HostSignalProc handler);
/* Whether the handler host_signal_install returned is "ignore". */
int host_signal_is_ignored(HostSignalProc previous);
/* Sets a platform signal back to "ignore". */
void host_signal_ignore(int number);
/* Sets a platform signal to "ignore", keeping what it replaces in *kept;
   0 when the signal could not be changed. Safe inside a signal handler. */
int host_signal_ignore_keeping(int number, HostSignalKept *kept);
/* The handler of a kept disposition. */
HostSignalProc host_signal_kept_handler(const HostSignalKept *kept);
/* Puts a kept disposition back as it was. Safe inside a signal handler. */
void host_signal_put_back(int number, const HostSignalKept *kept);
/* Makes the exit statuses of this process's children its own to collect
   (the system and ! commands, the kernel's end): a "discard them" that the
   program inherited from whatever started it is put back to the default, or
   every status reads as a failure and a shell as missing. */
void host_keep_child_statuses(void);
/* A write that would pass the file-size limit fails with EFBIG, which the
   writer reports as any failed write, instead of ending the process on the
   spot (SIGXFSZ on POSIX: the console left raw, the session's history
   unsaved; Windows has no such signal). The signal is caught rather than
   ignored, so the programs this one starts get the default again; a
   process started ignoring it, or catching it already, is left so. */
void host_file_limit_as_error(void);
/* Installs the console-event handler. */
void host_console_events_install(HostConsoleEventProc handler);
/* Ends the process now with status, without exit handlers or stdio
   flushing (safe inside a signal handler). */
[[noreturn]] void host_exit_now(int status);
/* Standard output writes line feeds as they are (no carriage returns). */
void host_stdout_binary(void);
/* Reopens standard input on the console ("CONIN$" or /dev/tty); 0 and the
   error number in *error on failure. The console's name for messages. */
int host_reopen_console_input(int *error);
const char *host_console_input_name(void);

#ifdef __cplusplus
}
#endif

#endif
