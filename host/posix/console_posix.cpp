/*
** The POSIX console: a terminal on standard output that is sent one SGR
** sequence per attribute, and key records decoded from the terminal's bytes
** on standard input, read in raw mode.
**
** The SGR sequence draws the attribute the way the Windows console would:
** the eight colours and their bright forms (90-97, 100-107) for intensity,
** underline for the underscore. White on black without intensity is the
** console's plain text, drawn in the terminal's own colours, so a session
** in a light terminal keeps its look between coloured pieces.
*/
#include "host/console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "host/keydecoder.h"
#include "host/posix/poll_within.h"

namespace {

// ANSI colour number of the red (4), green (2) and blue (1) bits.
int ansi_colour(unsigned bits)
{
    return ((bits & 4) ? 1 : 0) | ((bits & 2) ? 2 : 0) | ((bits & 1) ? 4 : 0);
}

struct OutputState {
    bool checked = false;
    bool terminal = false;
    uint16_t attribute = HOST_FOREGROUND_RED | HOST_FOREGROUND_GREEN | HOST_FOREGROUND_BLUE;
};
OutputState g_out;

bool output_is_terminal()
{
    if (!g_out.checked) {
        g_out.terminal = isatty(fileno(stdout)) != 0;
        g_out.checked = true;
    }
    return g_out.terminal;
}

int sink_read(void *, uint16_t *attribute)
{
    if (!output_is_terminal())
        return 0;
    *attribute = g_out.attribute;
    return 1;
}

int sink_write(void *, uint16_t a)
{
    if (!output_is_terminal())
        return 0;
    g_out.attribute = a;
    char sgr[40] = "\33[0";
    int n = 3;
    unsigned fg = a & 7, bg = (a >> 4) & 7;
    bool fgBright = (a & HOST_FOREGROUND_INTENSITY) != 0, bgBright = (a & HOST_BACKGROUND_INTENSITY) != 0;
    if (fg != 7 || fgBright) {
        n += snprintf(sgr + n, sizeof sgr - n, ";%d", (fgBright ? 90 : 30) + ansi_colour(fg));
    }
    if (bg != 0 || bgBright) {
        n += snprintf(sgr + n, sizeof sgr - n, ";%d", (bgBright ? 100 : 40) + ansi_colour(bg));
    }
    if (a & HOST_UNDERSCORE)
        n += snprintf(sgr + n, sizeof sgr - n, ";4");
    if (a & HOST_REVERSE_VIDEO)
        n += snprintf(sgr + n, sizeof sgr - n, ";7");
    snprintf(sgr + n, sizeof sgr - n, "m");
    return fputs(sgr, stdout) >= 0;
}

const HostAttributeSink g_sink = {nullptr, sink_read, sink_write};

// --- input ---

struct InputState {
    unsigned char buffer[256];
    int length = 0, next = 0;
    HostKeyDecoder decoder{};
    bool saved = false;  // the terminal's own mode has been read
    volatile sig_atomic_t raw = 0;
    bool exitHookSet = false;
    struct termios own {};
    struct termios rawMode {};  // what raw mode sets, to set again after a stop
};
InputState g_in;

bool input_is_terminal()
{
    return isatty(STDIN_FILENO) != 0;
}

/* Waits at most timeoutMs for input: 1 ready, 0 none, -1 failed. */
int wait_input(int timeoutMs)
{
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r = poll_within(&p, 1, timeoutMs);
    if (r < 0)
        return -1;
    return r > 0 ? 1 : 0;
}

int next_byte(void *, int timeoutMs)
{
    if (g_in.next < g_in.length)
        return g_in.buffer[g_in.next++];
    int ready = wait_input(timeoutMs);
    if (ready == 0)
        return HOST_BYTE_TIMEOUT;
    if (ready < 0)
        return HOST_BYTE_END;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, g_in.buffer, sizeof g_in.buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return HOST_BYTE_END;
        g_in.length = (int)n;
        g_in.next = 1;
        return g_in.buffer[0];
    }
}

void restore_at_exit()
{
    host_console_restore();
}

// A write into a pipe whose reader has gone (standard output into "| head"
// that has its lines) ends the process as the system ends any program, but
// with the terminal put back first: the exit hook does not run then, and
// the shell and what it runs next would be left without echo or lines.
void restore_at_broken_pipe(int number)
{
    host_console_restore();
    signal(number, SIG_DFL);
    raise(number);
}

// A stop and continue (job control) gives the terminal back in the mode the
// shell left it in, with echo and lines: raw mode, when it was on, is set
// again, or the editor would see whole lines, echoed twice, and arrow keys
// as text for the rest of the run.
void raw_again_at_continue(int)
{
    int saved = errno;
    if (g_in.raw)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_in.rawMode);
    errno = saved;
}

// A job started in the background ("tavixterm &") finds the terminal in the
// mode of the shell's own line editor, without echo, lines or CR to NL: that
// is no mode to keep as the terminal's own, to run commands in and to leave
// behind. The job waits for the foreground, as a change of the terminal
// stops it there anyway, by a request that changes no mode (output that
// Ctrl-S held goes on, and raw mode keeps Ctrl-S off); by then the shell has
// put its mode for programs back. A job that ignores SIGTTOU or blocks it,
// or whose shell is gone (the request fails), is not stopped and goes on as
// before.
void wait_for_foreground()
{
    pid_t terminalGroup = tcgetpgrp(STDIN_FILENO);
    if (terminalGroup < 0 || terminalGroup == getpgrp())
        return;
    struct sigaction action;
    sigset_t blocked;
    if (sigaction(SIGTTOU, nullptr, &action) != 0 || action.sa_handler != SIG_DFL ||
        sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGTTOU))
        return;
    while (tcflow(STDIN_FILENO, TCOON) != 0 && errno == EINTR) {
    }
}

// Only where the system's own action stands: a signal ignored, or one a
// program handles itself, stays as it is.
void install_where_default(int number, void (*handler)(int), int flags)
{
    struct sigaction action, previous;
    if (sigaction(number, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL)
        return;
    action = previous;
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(number, &action, nullptr);
}

} // namespace

extern "C" const HostAttributeSink *host_console_output(void)
{
    return &g_sink;
}

extern "C" void host_console_utf8_output(void)
{
}

extern "C" int host_console_present(void)
{
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

extern "C" int host_console_is_terminal(FILE *stream)
{
    return stream != nullptr && isatty(fileno(stream)) != 0;
}

extern "C" int host_console_read_event(HostKeyEvent *event)
{
    // Keys come from a terminal only, as Windows reads records only from a
    // console: redirected input is read as a file by the caller.
    if (!host_key_decoder_holds(&g_in.decoder) && g_in.next >= g_in.length && !input_is_terminal())
        return 0;
    return host_key_decode(&g_in.decoder, next_byte, nullptr, event);
}

extern "C" int host_console_pending_events(unsigned *count)
{
    if (host_key_decoder_holds(&g_in.decoder) || g_in.next < g_in.length) {
        *count = 1;
        return 1;
    }
    if (!input_is_terminal())
        return 0;
    int ready = wait_input(0);
    if (ready < 0)
        return 0;
    *count = (unsigned)ready;
    return 1;
}

extern "C" int host_console_raw_mode(int on)
{
    if (!on) {
        host_console_restore();
        return 1;
    }
    if (g_in.raw)
        return 1;
    if (!g_in.saved) {
        wait_for_foreground();
        if (tcgetattr(STDIN_FILENO, &g_in.own) != 0)
            return 0;
        g_in.saved = true;
    }
    if (!g_in.exitHookSet) {
        atexit(restore_at_exit);
        install_where_default(SIGPIPE, restore_at_broken_pipe, 0);
        install_where_default(SIGCONT, raw_again_at_continue, SA_RESTART);
        g_in.exitHookSet = true;
    }
    struct termios raw = g_in.own;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~(tcflag_t)IXON;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        return 0;
    g_in.rawMode = raw;
    g_in.raw = 1;
    return 1;
}

extern "C" int host_console_in_raw_mode(void)
{
    return g_in.raw;
}

extern "C" void host_console_restore(void)
{
    if (g_in.raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_in.own);
        g_in.raw = 0;
    }
}
