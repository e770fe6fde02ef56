/*
** The longest command line Windows starts a program with. The system takes
** at most 32,767 UTF-16 units, the terminating NUL included, and refuses a
** longer line (ERROR_FILENAME_EXCED_RANGE); Wine instead cuts it short and
** starts the program with its last arguments lost or changed. The line is
** measured here first, so that no host starts a program with less than was
** asked for.
*/
#ifndef TAVIX_HOST_WIN32_COMMAND_LINE_H
#define TAVIX_HOST_WIN32_COMMAND_LINE_H

#include <cwchar>
#include <windows.h>

/* Whether the system takes the line whole; when it does not, the last error
** says so as Windows itself would. */
inline bool command_line_fits(const wchar_t *line)
{
    const size_t kLongest = 32767 - 1;
    if (std::wcslen(line) <= kLongest)
        return true;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

#endif
