/*
 * Writes a warning to standard error as title, colon and text.
 */
#include "host/notice.h"

#include <cstdio>

extern "C" void host_warning_notice(const char *title, const char *text)
{
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
}
