// The console window's size and the C runtime's text and binary modes.
//
// The size is that of the visible window (srWindow): the largest window the
// buffer would allow (dwMaximumWindowSize) can be far taller and wider than
// what the user sees, and pages laid out for it would run off the screen.
#include "host/console_info.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

int host_console_window_size(int *columns, int *rows)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    *columns = info.srWindow.Right - info.srWindow.Left + 1;
    *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return 1;
}

int host_stream_text_mode(FILE *stream)
{
    fflush(stream);
    int previous = _setmode(_fileno(stream), _O_TEXT);
    return previous != -1 && (previous & _O_BINARY) != 0;
}

void host_stream_binary_mode(FILE *stream)
{
    fflush(stream);
    _setmode(_fileno(stream), _O_BINARY);
}
