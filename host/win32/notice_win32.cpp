/*
 * Shows a warning in a message box when the process has no usable standard error and its window
 * station is visible, and otherwise prints it to stderr.
 */
#include "host/notice.h"

#include <windows.h>

#include <cstdio>

#include "host/win32/wide.h"

namespace {

bool has_standard_error()
{
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool session_is_interactive()
{
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    return station != nullptr &&
           GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

}

extern "C" void host_warning_notice(const char *title, const char *text)
{
    if (!has_standard_error() && session_is_interactive()) {
        WideText t(utf8_to_wide(title)), m(utf8_to_wide(text));
        // If either conversion yields nothing, control drops through to the stderr output below,
        // so a box never appears with one of its texts absent.
        if (t && m) {
            MessageBoxW(nullptr, m.get(), t.get(), MB_OK | MB_ICONWARNING);
            return;
        }
    }
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
}
