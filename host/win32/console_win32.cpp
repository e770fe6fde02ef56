/*
** The Windows console: text attributes through the screen buffer of
** standard output, key records from the console input of standard input.
*/
#include "host/console.h"

#include <io.h>
#include <stdlib.h>
#include <windows.h>

namespace {

HANDLE output_handle()
{
    static HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    return h;
}

HANDLE input_handle()
{
    static HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    return h;
}

int sink_read(void *, uint16_t *attribute)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_handle(), &info))
        return 0;
    *attribute = info.wAttributes;
    return 1;
}

int sink_write(void *, uint16_t attribute)
{
    // The text written before the change must be drawn in the old colours.
    fflush(stdout);
    return SetConsoleTextAttribute(output_handle(), attribute) != 0;
}

const HostAttributeSink g_sink = {nullptr, sink_read, sink_write};

} // namespace

extern "C" const HostAttributeSink *host_console_output(void)
{
    output_handle();
    return &g_sink;
}

extern "C" int host_console_present(void)
{
    return GetConsoleWindow() != nullptr;
}

extern "C" int host_console_is_terminal(FILE *stream)
{
    return stream != nullptr && _isatty(_fileno(stream)) != 0;
}

extern "C" int host_console_read_event(HostKeyEvent *event)
{
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputA(input_handle(), &record, 1, &read) || read != 1)
        return 0;
    *event = HostKeyEvent{};
    if (record.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD &key = record.Event.KeyEvent;
        event->keyEvent = 1;
        event->keyDown = key.bKeyDown != 0;
        event->character = (unsigned char)key.uChar.AsciiChar;
        event->virtualKey = key.wVirtualKeyCode;
    }
    return 1;
}

extern "C" int host_console_pending_events(unsigned *count)
{
    DWORD n = 0;
    if (!GetNumberOfConsoleInputEvents(input_handle(), &n))
        return 0;
    *count = n;
    return 1;
}

// Key records need no mode on a console of its own, but a console that
// stands on a terminal (Wine's) reads keys only once line input and echo are
// off; the console's own mode comes back as on POSIX.
struct InputMode {
    bool saved = false;
    volatile LONG raw = 0;
    DWORD own = 0;
};
static InputMode g_mode;

extern "C" int host_console_raw_mode(int on)
{
    if (!on) {
        host_console_restore();
        return 1;
    }
    if (g_mode.raw)
        return 1;
    if (!g_mode.saved) {
        if (!GetConsoleMode(input_handle(), &g_mode.own))
            return 0;
        g_mode.saved = true;
        atexit(host_console_restore);
    }
    if (!SetConsoleMode(input_handle(), g_mode.own & ~(DWORD)(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)))
        return 0;
    g_mode.raw = 1;
    return 1;
}

extern "C" int host_console_in_raw_mode(void)
{
    return g_mode.raw != 0;
}

extern "C" void host_console_restore(void)
{
    if (g_mode.raw) {
        SetConsoleMode(input_handle(), g_mode.own);
        g_mode.raw = 0;
    }
}
