/*
** The console of the command-line front end: text attributes of standard
** output, key events of standard input, and the terminal's input mode.
**
** Windows has a console with 16-colour text attributes and an input queue of
** key records; a POSIX terminal has neither, so the POSIX side makes them:
** an attribute sink keeps the current attribute and sends the terminal one
** SGR sequence that draws it, and a key decoder turns the escape sequences of
** navigation keys into the key records Windows would give (see
** host/keydecoder.h). Attribute values are the Windows bit values on both
** hosts, so that everything above this layer is written once.
**
** On POSIX keys are read with the terminal in raw mode (no line editing, no
** echo, Ctrl-Z a plain key; Ctrl-C still interrupts and output is still
** processed). The layer puts the terminal's own mode back at exit and offers
** that restore to signal handlers and to callers that run commands.
*/
#ifndef TAVIX_HOST_CONSOLE_H
#define TAVIX_HOST_CONSOLE_H

#include <stdint.h>
#include <stdio.h>

/* Bits of a text attribute, as the Windows console defines them. */
enum {
    HOST_FOREGROUND_BLUE = 0x0001,
    HOST_FOREGROUND_GREEN = 0x0002,
    HOST_FOREGROUND_RED = 0x0004,
    HOST_FOREGROUND_INTENSITY = 0x0008,
    HOST_BACKGROUND_BLUE = 0x0010,
    HOST_BACKGROUND_GREEN = 0x0020,
    HOST_BACKGROUND_RED = 0x0040,
    HOST_BACKGROUND_INTENSITY = 0x0080,
    HOST_REVERSE_VIDEO = 0x4000,
    HOST_UNDERSCORE = 0x8000
};

/* Virtual-key codes of the navigation keys (the Windows values). */
enum {
    HOST_VK_END = 35,
    HOST_VK_HOME = 36,
    HOST_VK_LEFT = 37,
    HOST_VK_UP = 38,
    HOST_VK_RIGHT = 39,
    HOST_VK_DOWN = 40,
    HOST_VK_INSERT = 45,
    HOST_VK_DELETE = 46
};

/* Where text attributes go. read gives the attribute in force (0 when the
** output is no console: redirected to a file or a pipe); write sets it for
** the text that follows (0 when it cannot). A table, so that a test driver
** can watch what its caller asks for. */
typedef struct HostAttributeSink {
    void *data;
    int (*read)(void *data, uint16_t *attribute);
    int (*write)(void *data, uint16_t attribute);
} HostAttributeSink;

/* One input record: a key going down or up with its character (0 when the
** key has none) and its virtual-key code, or another event (keyEvent 0).
** A character beyond ASCII comes as its UTF-8 bytes, one record each, on
** both hosts. */
typedef struct HostKeyEvent {
    int keyEvent;
    int keyDown;
    int character;  /* 0..255 */
    int virtualKey; /* 0 when unknown */
} HostKeyEvent;

/* Writes one byte to a stream without taking the stream's lock: for the
** front end's output, written character by character from its one thread,
** where the lock would cost as much as the rest of the work. */
static inline int host_putc_unlocked(int c, FILE *stream)
{
#if defined(_WIN32)
    return _fputc_nolock(c, stream);
#else
    return putc_unlocked(c, stream);
#endif
}

#ifdef __cplusplus
extern "C" {
#endif

/* The attribute sink of standard output. Windows: GetStdHandle, taken at
** the first call. POSIX: the terminal on standard output; characters go
** through the C stream stdout, which the sink shares to keep the order. */
const HostAttributeSink *host_console_output(void);

/* Windows: the console shows what the program writes as UTF-8, the
** system's own text (results, echoed keys, which the console hands over as
** UTF-16 and the program passes on as UTF-8), for the rest of the run; the
** code page it had comes back at exit. POSIX: nothing, a terminal takes the
** bytes as they come. */
void host_console_utf8_output(void);

/* Whether the stream is a terminal (a console on Windows). */
int host_console_is_terminal(FILE *stream);

/* Whether the process has a console: Windows, a console window; POSIX,
** standard input and output are both terminals. */
int host_console_present(void);

/* Reads one input record from standard input's console, waiting for it:
** 1, or 0 when it cannot be read (no console, end of input, an error). */
int host_console_read_event(HostKeyEvent *event);

/* How many input records can be read without waiting: 1 with *count, or 0
** when that cannot be told. POSIX counts 1 while input is waiting. */
int host_console_pending_events(unsigned *count);

/* POSIX: puts the terminal of standard input in raw mode (on) or back into
** its own mode (off); 1 when the terminal is in the mode asked for, 0 when
** standard input is no terminal. Its own mode comes back at exit by itself.
** Windows: line input and echo of the console off, which a console that
** stands on a terminal (Wine's) needs to hand out single keys, and
** virtual-terminal input off, so that keys come as keys. */
int host_console_raw_mode(int on);

/* Whether raw mode is in force (what a caller restores after a command). */
int host_console_in_raw_mode(void);

/* Puts the terminal's own mode back (Windows: the console's code page too);
** safe inside a signal handler, for the exits that skip the run-time
** library's exit handlers. */
void host_console_restore(void);

#ifdef __cplusplus
}
#endif

#endif
