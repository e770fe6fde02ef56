// The console window's size from the terminal driver; streams have one mode.
#include "host/console_info.h"

#include <sys/ioctl.h>
#include <unistd.h>

int host_console_window_size(int *columns, int *rows)
{
    struct winsize size = {};
    if (ioctl(fileno(stdout), TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return 0;
    *columns = size.ws_col;
    *rows = size.ws_row;
    return 1;
}

int host_stream_text_mode(FILE *)
{
    return 0;
}

void host_stream_binary_mode(FILE *)
{
}
