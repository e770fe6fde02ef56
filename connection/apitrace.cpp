/*
** The API trace. A line is formatted only when a hook will read it: the
** callbacks it traces sit on every output path, and an embedder without a
** hook must not pay for text nobody sees.
*/
#include "connection/apitrace.h"

#include <cstdarg>
#include <cstdio>

LogAPIHookProc LogAPIHook = nullptr;
int32_t LogAPIState = 0;

namespace {

void Hand(const char *name, const char *format, va_list args)
{
    char line[LOG_API_LINE_MAX + 1];
    if (std::vsnprintf(line, sizeof line, format, args) < 0)
        line[0] = '\0';
    LogAPIHookProc hook = LogAPIHook;
    if (hook != nullptr)
        hook(name, line);
}

} // namespace

int LogAPICall(const char *name, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Hand(name, format, args);
    va_end(args);
    return 1;
}

void TraceAPICall(const char *name, const char *format, ...)
{
    if (LogAPIHook == nullptr) {
        LogAPIState = 0;
        return;
    }
    va_list args;
    va_start(args, format);
    Hand(name, format, args);
    va_end(args);
    LogAPIState = 1;
}
