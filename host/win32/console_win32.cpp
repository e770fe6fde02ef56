/*
** The Windows console: text attributes through the screen buffer of
** standard output, key records from the console input of standard input.
*/
#include "host/console.h"

#include <io.h>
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

extern "C" int host_console_raw_mode(int on)
{
    DWORD mode;
    return GetConsoleMode(input_handle(), &mode) != 0;
}

extern "C" int host_console_in_raw_mode(void)
{
    return 0;
}

extern "C" void host_console_restore(void)
{
}
